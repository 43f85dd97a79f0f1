// Which of WebKit's two ways of drawing pages the windows use on this machine, decided without
// GTK so that the rule can be tested on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RenderingPath {
    webkit_default, // accelerated compositing, as WebKit chooses it
    cpu,            // drawn on the CPU, without compositing
};

struct RenderingFacts {
    bool user_chose = false;      // a WEBKIT_* variable of the user's says how to draw
    bool has_render_node = false; // a GPU serves /dev/dri/renderD*
    bool blank_before = false;    // a page drew nothing on this graphics stack before
};

// Without a GPU, compositing runs on the CPU too, at more memory and a later first frame
// (docs/performance.md); where it left a page blank, drawing on the CPU is what works.
RenderingPath choose_rendering_path(const RenderingFacts& facts);

// Whether the environment holds a WEBKIT_* variable that decides how pages are drawn.
bool user_chose_rendering(const std::vector<std::string_view>& environment);

// The remembered stacks, one per line, with `stack` added; no duplicates, the newest kept
// last, at most a handful (an upgraded machine leaves its old key behind).
std::string remember_stack(const std::string& remembered, const std::string& stack);
bool stack_remembered(const std::string& remembered, const std::string& stack);

} // namespace platform
