// The machine's GPUs as the kernel shows them, for telling one graphics stack from another.
#pragma once

#include <string>

namespace platform {

// The render nodes with their kernel drivers, sorted: " renderD128=i915 renderD129=nvidia",
// or " none".
std::string gpu_drivers();

} // namespace platform
