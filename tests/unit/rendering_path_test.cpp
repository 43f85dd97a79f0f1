/*
 * Checks the functions that decide how WebKit draws: one picks a path from three booleans, one
 * looks for the user's own drawing variables in a list of environment entries, and a pair writes
 * and searches a text memo of stacks. The tests pass each input in as a value, so the outcome does
 * not depend on the machine or environment they run on. The memo is a plain string that the caller
 * keeps and hands back on the next call.
 */
#include "platform/rendering_path.h"

#include <algorithm>
#include <gtest/gtest.h>

using platform::RenderingPath;

TEST(RenderingPath, TheMachineDecidesUnlessTheUserDidAndABlankPageAlwaysWins) {
    struct Case {
        bool user_chose, has_render_node, blank_before;
        RenderingPath expected;
    };
    constexpr auto gpu = RenderingPath::webkit_default;
    constexpr auto cpu = RenderingPath::cpu;
    for (const auto& c : std::initializer_list<Case>{
             {false, true, false, gpu},  // a GPU: WebKit's own choice
             {false, false, false, cpu}, // compositing would run on the CPU anyway
             {false, true, true, cpu},   // it drew nothing here before
             {true, false, false, gpu},  // the user's variables decide
             {true, true, false, gpu},
             {true, false, true, cpu}, // ... but a blank window helps nobody
         }) {
        // A failure prints the row's three inputs as digits, such as 011 for the row with a render
        // node and an earlier blank page.
        EXPECT_EQ(
            platform::choose_rendering_path({c.user_chose, c.has_render_node, c.blank_before}),
            c.expected)
            << c.user_chose << c.has_render_node << c.blank_before;
    }
}

TEST(RenderingPath, OnlyWebKitsDrawingVariablesAreTheUsersChoice) {
    EXPECT_TRUE(platform::user_chose_rendering({"HOME=/h", "WEBKIT_DISABLE_COMPOSITING_MODE=1"}));
    EXPECT_TRUE(platform::user_chose_rendering({"WEBKIT_FORCE_DMABUF_RENDERER=1"}));
    // The variable counts even with an empty value, because its presence is the choice.
    EXPECT_TRUE(platform::user_chose_rendering({"WEBKIT_DISABLE_DMABUF_RENDERER="}));
    EXPECT_FALSE(platform::user_chose_rendering({"WEBKIT_INSPECTOR_SERVER=1", "DISPLAY=:1"}));
    // The name has to match from the start of the entry, so a longer name that merely contains it
    // does not count.
    EXPECT_FALSE(platform::user_chose_rendering({"XWEBKIT_DISABLE_COMPOSITING_MODE=1"}));
    EXPECT_FALSE(platform::user_chose_rendering({}));
}

TEST(RenderingPath, RememberedStacksStayFewAndDistinct) {
    std::string memo;
    // Twenty calls over ten names leave eight lines, "stack 2" to "stack 9". Remembering "stack 3"
    // once more moves it to the end without adding a ninth line.
    for (int i = 0; i < 20; ++i)
        memo = platform::remember_stack(memo, "stack " + std::to_string(i % 10));
    memo = platform::remember_stack(memo, "stack 3");
    EXPECT_TRUE(platform::stack_remembered(memo, "stack 3"));
    EXPECT_TRUE(platform::stack_remembered(memo, "stack 9"));
    EXPECT_FALSE(platform::stack_remembered(memo, "stack 1")); // the oldest went
    // Whole lines are compared, so a prefix shared by all the entries is not a match.
    EXPECT_FALSE(platform::stack_remembered(memo, "stack"));
    EXPECT_EQ(std::count(memo.begin(), memo.end(), '\n'), 8);
    EXPECT_TRUE(memo.ends_with("stack 3\n"));
    // A file cut short or written by hand still reads.
    EXPECT_TRUE(platform::stack_remembered("\n\nstack 3", "stack 3"));
}
