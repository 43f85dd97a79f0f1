#pragma once

namespace platform {

// Serves the embedded content to every web view under the application's own scheme.
void register_app_scheme();

} // namespace platform
