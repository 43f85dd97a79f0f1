// Files chosen for an upload carry their own dates. The web process cannot see the user's
// files from its sandbox, so WebKit gives a chosen file's `lastModified` as the moment it was
// picked; the shell runs the file chooser itself, looks the files' modification times up off the
// UI thread, and its own script world gives the app's page those files again with their dates.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

void choose_uploads_with_their_dates(WebKitWebView* view);

} // namespace platform
