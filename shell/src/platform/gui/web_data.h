// The web view's own data (cookies, local storage, IndexedDB, cache), kept between runs as a
// browser keeps it.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

// The context of every web view of the shell, chosen at the first call (after the program's
// name is set). Normally WebKit's default, its data in the user's data folder under the
// program's name, with persistent cookies in an SQLite file beside the rest. Where that folder
// cannot be written (a read-only home), an ephemeral context: pages keep working, their data
// lasts as long as the run, and nothing is written.
// Pages' languages (navigator.languages, Accept-Language) follow the user's locale.
WebKitWebContext* web_context();

} // namespace platform
