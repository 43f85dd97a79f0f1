// Files dropped on a page, served to the shell's own script world one read at a time: each
// dropped file gets a URL of the `orvel-drop:` scheme naming a random one-time token, which the
// shell hands only to its world's drop script. The UI process never holds a file whole: WebKit
// reads it off a stream, in GIO's worker threads, only as the page's File is built.
#pragma once

#include <gio/gio.h>
#include <string>

namespace platform {

// Registers the scheme on the shell's web context, once.
void serve_dropped_files();

// The one-time URL under which the regular file `file`, of `size` bytes, is served. Only that
// many bytes are ever served.
std::string offer_dropped_file(GFile* file, goffset size);

// Forgets the files offered and not yet read (a new drag, or a drop the page did not take).
void withdraw_dropped_files();

} // namespace platform
