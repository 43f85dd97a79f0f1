/*
 * Answers requests under the application's scheme from memory: the registered handler looks the
 * path up among the embedded assets and finishes the request at once, with the asset or with a
 * plain-text 404.
 */
#include "app_scheme.h"

#include "../embedded_content.h"
#include "../gobject_ptr.h"
#include "web_data.h"

#include <webkit2/webkit2.h>

namespace platform {
namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string body,
             const char* content_type) {
    // WebKit may still read the stream after this function returns, so the text moves to the heap.
    // The GBytes points into it without copying and deletes it with its last reference, which the
    // stream shares.
    auto* owned = new std::string(std::move(body));
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); },
        owned));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto length = gint64(g_bytes_get_size(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    // Only the path selects the asset; a query string changes nothing.
    if (auto asset = find_asset(webkit_uri_scheme_request_get_path(request)))
        respond(request, 200, std::move(asset->bytes), asset->content_type.c_str());
    else
        respond(request, 404, "Not Found", "text/plain");
}

} // namespace

void register_app_scheme() {
    webkit_web_context_register_uri_scheme(web_context(), app_scheme, serve, nullptr, nullptr);
}

} // namespace platform
