// Downloads that pages start ask where to save, in a native (portal-aware) save dialog.
#pragma once

namespace platform {

// Once, before the first page loads.
void ask_where_to_save_downloads();

} // namespace platform
