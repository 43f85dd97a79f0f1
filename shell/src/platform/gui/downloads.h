// Downloads that pages start ask where to save, in a native (portal-aware) save dialog, and
// say so when they fail.
#pragma once

namespace platform {

// Once, before the first page loads.
void ask_where_to_save_downloads();

// When the shell ends: the files of downloads still under way are removed, so that none is
// left half-written (or empty) under a name the user chose.
void discard_unfinished_downloads();

} // namespace platform
