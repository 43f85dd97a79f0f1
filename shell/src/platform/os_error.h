// The text of an operating-system error as users see it:
// "<C library description> (os error <number>)".
#pragma once

#include <string>

namespace platform {

std::string os_error_text(int error_number);

} // namespace platform
