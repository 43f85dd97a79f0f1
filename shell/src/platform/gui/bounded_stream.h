// A stream that ends after a given number of bytes of another: a dropped file is served as
// large as it said it was when dropped, whatever it does meanwhile (a file in /proc that says 0
// bytes and never ends, a log that grows).
#pragma once

#include <gio/gio.h>

namespace platform {

// A new stream over `base` (which it holds) giving at most `limit` bytes.
GInputStream* bounded_stream_new(GInputStream* base, goffset limit);

} // namespace platform
