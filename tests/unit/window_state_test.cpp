/*
 * Covers the saved window state from text to disk. Parsing and serialising work on the text of a
 * key file with one section per window, clamping fits a parsed state to the limits it is given,
 * and the state file functions read and replace the file itself. The last test uses a fixture that
 * gives it a temporary folder of its own, so the others touch no files.
 */
#include "platform/state_file.h"
#include "platform/window_state.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::WindowState;

namespace {

// A complete section for one window; the parsing and file tests share it, and the cut-off case
// depends on its exact length.
const std::string good = "[main]\nwidth=900\nheight=700\nmaximized=false\nzoom=1.2\n";

} // namespace

// Parsing is all or nothing: one missing, malformed or out-of-range key gives an empty result,
// never a state with some fields filled in.
TEST(WindowState, ParsesWhatItWroteAndRejectsWhatItCannotTrust) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<WindowState> expected;
    };
    // The binary case passes its length because the text starts with a zero byte, at which a plain
    // C string would end and repeat the empty case. The first 20 characters of `good` stop at
    // "hei", inside the second key.
    const Case cases[] = {
        {"a good file", good, WindowState{900, 700, false, 1.2}},
        {"maximised", "[main]\nwidth=1180\nheight=820\nmaximized=true\nzoom=1\n",
         WindowState{1180, 820, true, 1.0}},
        {"empty", "", std::nullopt},
        {"another window only", "[other]\nwidth=900\nheight=700\nmaximized=false\nzoom=1\n",
         std::nullopt},
        {"not a key file", "width=900\n", std::nullopt},
        {"binary", std::string("\0\xff\xfe[main]\n", 9), std::nullopt},
        {"a key missing", "[main]\nwidth=900\nheight=700\nzoom=1\n", std::nullopt},
        {"not a number", "[main]\nwidth=wide\nheight=700\nmaximized=false\nzoom=1\n", std::nullopt},
        {"negative", "[main]\nwidth=-5\nheight=700\nmaximized=false\nzoom=1\n", std::nullopt},
        {"absurdly large", "[main]\nwidth=99999999\nheight=700\nmaximized=false\nzoom=1\n",
         std::nullopt},
        {"zoom not finite", "[main]\nwidth=900\nheight=700\nmaximized=false\nzoom=nan\n",
         std::nullopt},
        {"zoom zero", "[main]\nwidth=900\nheight=700\nmaximized=false\nzoom=0\n", std::nullopt},
        {"cut off halfway", good.substr(0, 20), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::parse_window_state(c.text, "main"), c.expected) << c.what;
}

TEST(WindowState, ClampsToTheMinimumTheScreenAndTheZoomSteps) {
    // The order is minimum width and height, then screen width and height: 100 by 100 grows to 380
    // by 560, and 5000 by 3000 shrinks to 1920 by 1040.
    const platform::WindowLimits limits{380, 560, 1920, 1040};
    struct Case {
        const char* what;
        WindowState saved;
        WindowState expected;
        platform::WindowLimits limits;
    };
    // A screen size of zero means no upper bound. When the screen is smaller than the minimum, the
    // minimum wins: 900 by 700 on a 300 by 400 screen gives 380 by 560. Zoom moves to a nearby
    // step, 1.24 to 1.2, and stops at 0.3 and 3.0.
    const Case cases[] = {
        {"within", {900, 700, false, 1.2}, {900, 700, false, 1.2}, limits},
        {"below the minimum", {100, 100, false, 1.0}, {380, 560, false, 1.0}, limits},
        {"larger than the screen", {5000, 3000, true, 1.0}, {1920, 1040, true, 1.0}, limits},
        {"no screen known", {5000, 3000, false, 1.0}, {5000, 3000, false, 1.0}, {380, 560, 0, 0}},
        {"screen below the minimum",
         {900, 700, false, 1.0},
         {380, 560, false, 1.0},
         {380, 560, 300, 400}},
        {"zoom between steps", {900, 700, false, 1.24}, {900, 700, false, 1.2}, limits},
        {"zoom beyond the last step", {900, 700, false, 40.0}, {900, 700, false, 3.0}, limits},
        {"zoom below the first step", {900, 700, false, 0.01}, {900, 700, false, 0.3}, limits},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::clamp_window_state(c.saved, c.limits), c.expected) << c.what;
}

TEST(WindowState, SerialisingKeepsOtherWindowsAndReplacesCorruptFiles) {
    const WindowState state{1000, 650, true, 1.5};
    // The existing text is passed in so that sections of other windows survive; only the named
    // window's section is set.
    const std::string written = platform::serialise_window_state(
        "[other]\nwidth=400\nheight=600\nmaximized=false\nzoom=1\n", "main", state);
    EXPECT_EQ(platform::parse_window_state(written, "main"), state);
    EXPECT_EQ(platform::parse_window_state(written, "other"), (WindowState{400, 600, false, 1.0}));

    // Text that cannot be read as a key file must not block saving: it is dropped and a new file
    // is started.
    const std::string fresh = platform::serialise_window_state("\xff garbage [", "main", state);
    EXPECT_EQ(platform::parse_window_state(fresh, "main"), state);
}

class WindowStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        // g_mkdtemp fills in the X's in place, so this must be a writable array, and it holds the
        // real path only after the call.
        char pattern[] = "/tmp/window-state-XXXXXX";
        ASSERT_TRUE(g_mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(WindowStateFile, WritesWholeFilesAndLeavesTheOldOneWhenItCannot) {
    const std::string path = dir_ / "ai.orvel.vt" / "window-state.ini";
    // A missing file reads as empty text, which parsing in turn reports as no saved state.
    EXPECT_EQ(platform::read_state_file(path), "") << "none yet";
    ASSERT_TRUE(platform::write_state_file(path, good)) << "creates its folder";
    EXPECT_EQ(platform::read_state_file(path), good);
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A new file takes the old one's place whole: the old one, still reachable through another
    // link, is never written into, so a crash or a full disk mid-write cannot cost what it held.
    const std::string earlier = dir_ / "earlier.ini";
    ASSERT_EQ(::link(path.c_str(), earlier.c_str()), 0);
    const std::string newer = std::string(good) + "\n[other]\nwidth=900\n";
    ASSERT_TRUE(platform::write_state_file(path, newer));
    EXPECT_EQ(platform::read_state_file(path), newer);
    EXPECT_EQ(platform::read_state_file(earlier), good) << "the old file was written into";
    struct stat replaced = {};
    ASSERT_EQ(stat(path.c_str(), &replaced), 0);
    // The second link keeps the old inode in use, so its number cannot be given to the new file
    // and the comparison is reliable.
    EXPECT_NE(replaced.st_ino, info.st_ino);
    std::filesystem::remove(earlier);
    // Puts the first content back, which the check after the failed writes compares against.
    ASSERT_TRUE(platform::write_state_file(path, good));

    // Where nothing can be written (run as root here, so not by permissions): a folder that is
    // a file, and a file that is a folder. Nothing is changed and no temporary file is left.
    const std::string blocked = dir_ / "blocked";
    // The unnamed stream is closed at the end of this statement, so the file exists before the
    // write below tries to use it as a folder.
    std::ofstream(blocked) << "a file";
    EXPECT_FALSE(platform::write_state_file(blocked + "/window-state.ini", good));
    const std::string folder = dir_ / "ai.orvel.vt" / "taken";
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(platform::write_state_file(folder, good));
    EXPECT_EQ(platform::read_state_file(path), good) << "the good file is left as it was";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir_ / "ai.orvel.vt"))
        ++entries;
    // A temporary file left beside the target would make this three.
    EXPECT_EQ(entries, 2u) << "the file and the folder in its way, nothing half-written";
}
