// Files dropped on a page, served to the shell's own script world: each dropped file gets a URL
// on a loopback server of the shell's (a random token in its path), which the shell hands only to
// its world's drop script. The world asks for the file a few MiB at a time, in order, each byte
// once; the token is spent with the last. The shell never holds a file whole: it reads a piece
// once the last has gone out, off the UI thread. (WebKit's custom schemes carry 8 KiB a
// message, five times slower.)
#pragma once

#include <gio/gio.h>
#include <string>

namespace platform {

// The URL under which the regular file `file`, of `size` bytes, is served (`URL?from=N`, N the
// end of the last answer; no more than `size` bytes in all, whatever the file does meanwhile);
// empty if no server could listen.
std::string offer_dropped_file(GFile* file, goffset size);

// Forgets the files offered and not yet asked for (a new drag, or a drop the page did not take).
void withdraw_dropped_files();

} // namespace platform
