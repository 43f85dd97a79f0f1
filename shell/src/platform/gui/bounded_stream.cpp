/*
 * Wraps an input stream so that readers see its end after a given number of bytes, even if the
 * underlying stream has more. Reads and the close pass through to that stream, starting from
 * wherever it stands.
 */
#include "bounded_stream.h"

#include <algorithm>

namespace platform {
namespace {

struct BoundedStream {
    GInputStream parent;
    GInputStream* base;
    goffset left;
};

struct BoundedStreamClass {
    GInputStreamClass parent;
};

G_DEFINE_TYPE(BoundedStream, bounded_stream, G_TYPE_INPUT_STREAM)

BoundedStream* bounded(gpointer stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, bounded_stream_get_type(), BoundedStream);
}

gssize bounded_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
    BoundedStream* self = bounded(stream);
    // With 10 bytes left, reads of 8 return at most 8, then 2, then 0, which readers take as the
    // end.
    count = gsize(std::min<goffset>(goffset(count), self->left));
    if (count == 0)
        return 0;
    const gssize read = g_input_stream_read(self->base, buffer, count, cancellable, error);
    // An error (-1) or an early end (0) uses up none of the allowance.
    if (read > 0)
        self->left -= read;
    return read;
}

gboolean bounded_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
    return g_input_stream_close(bounded(stream)->base, cancellable, error);
}

void bounded_stream_finalize(GObject* object) {
    // Released here and not in dispose, because GInputStream's dispose closes a stream still open,
    // and that close needs the base.
    g_clear_object(&bounded(object)->base);
    G_OBJECT_CLASS(bounded_stream_parent_class)->finalize(object);
}

void bounded_stream_class_init(BoundedStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = bounded_stream_finalize;
    // GInputStream's own asynchronous reads run these in GIO's worker threads.
    G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = bounded_close;
}

void bounded_stream_init(BoundedStream*) {
}

} // namespace

GInputStream* bounded_stream_new(GInputStream* base, goffset limit) {
    auto* stream = bounded(g_object_new(bounded_stream_get_type(), nullptr));
    stream->base = G_INPUT_STREAM(g_object_ref(base));
    // A negative allowance would turn into a huge count in the read's cast to gsize.
    stream->left = std::max<goffset>(limit, 0);
    return G_INPUT_STREAM(stream);
}

} // namespace platform
