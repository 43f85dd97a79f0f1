// Downloads that pages start ask where to save, in a native (portal-aware) save dialog, and
// say so when they fail.
#pragma once

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace platform {

// Whether `uri`, downloaded in `view`, comes from the app's own origins.
using IsAppsOwn = std::function<bool(WebKitWebView* view, const std::string& uri)>;

// Once, before the first page loads. The app's own downloads ask where to save, clicked or not;
// one from elsewhere (a frame of another site) only when its own request was the user's, once
// per action. One save dialog at a time: a download asked for while one is open is dropped.
void ask_where_to_save_downloads(IsAppsOwn is_apps_own);

// When the shell ends: the files of downloads still under way are removed, so that none is
// left half-written (or empty) under a name the user chose.
void discard_unfinished_downloads();

} // namespace platform
