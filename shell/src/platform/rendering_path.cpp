/*
 * Decides between WebKit's own choice and drawing on the CPU, and edits the text that lists
 * remembered graphics stacks. `remember_stack` and `stack_remembered` both read that text through
 * `lines_of`, which skips empty lines, so a stack must be one non-empty line to be found again.
 */
#include "rendering_path.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace platform {
namespace {

constexpr size_t stacks_kept = 8;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace

RenderingPath choose_rendering_path(const RenderingFacts& facts) {
    // The user's choice outweighs a missing render node, but not an earlier blank page.
    if (facts.user_chose)
        return facts.blank_before ? RenderingPath::cpu : RenderingPath::webkit_default;
    if (facts.blank_before || !facts.has_render_node)
        return RenderingPath::cpu;
    return RenderingPath::webkit_default;
}

// Each name ends in "=", so a longer variable name does not match; the value is not looked at.
bool user_chose_rendering(const std::vector<std::string_view>& environment) {
    constexpr std::array<std::string_view, 4> names{
        "WEBKIT_DISABLE_COMPOSITING_MODE=", "WEBKIT_FORCE_COMPOSITING_MODE=",
        "WEBKIT_DISABLE_DMABUF_RENDERER=", "WEBKIT_FORCE_DMABUF_RENDERER="};
    return std::any_of(environment.begin(), environment.end(), [&](std::string_view entry) {
        return std::any_of(names.begin(), names.end(),
                           [&](std::string_view name) { return entry.starts_with(name); });
    });
}

std::string remember_stack(const std::string& remembered, const std::string& stack) {
    auto lines = lines_of(remembered);
    // Removed first, so a stack seen again moves to the end and is dropped last. With eight others
    // remembered, adding a ninth drops the first line.
    std::erase(lines, stack);
    lines.push_back(stack);
    if (lines.size() > stacks_kept)
        lines.erase(lines.begin(), lines.end() - stacks_kept);
    std::string text;
    for (const auto& line : lines)
        text += line + '\n';
    return text;
}

bool stack_remembered(const std::string& remembered, const std::string& stack) {
    const auto lines = lines_of(remembered);
    return std::find(lines.begin(), lines.end(), stack) != lines.end();
}

} // namespace platform
