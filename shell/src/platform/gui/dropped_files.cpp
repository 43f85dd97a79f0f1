#define G_LOG_DOMAIN "orvel-dropped-files"

#include "dropped_files.h"

#include "../gobject_ptr.h"
#include "bounded_stream.h"
#include "web_data.h"

#include <map>
#include <memory>
#include <webkit2/webkit2.h>

namespace platform {
namespace {

constexpr const char* scheme = "orvel-drop";

struct Offered {
    GObjectPtr<GFile> file;
    goffset size = 0;
};

// Token -> file, on the UI thread only.
std::map<std::string, Offered>& offered() {
    static std::map<std::string, Offered> files;
    return files;
}

void refuse(WebKitURISchemeRequest* request) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such dropped file"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Served to the page's own origin only by its token, which never reaches the page's world.
void respond(WebKitURISchemeRequest* request, GInputStream* stream, goffset size) {
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, size));
    webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct Opening {
    GObjectPtr<WebKitURISchemeRequest> request;
    goffset size;
};

void on_opened(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
    GErrorPtr error;
    GObjectPtr<GFileInputStream> stream(g_file_read_finish(G_FILE(file), result, out(error)));
    if (!stream) {
        g_debug("a dropped file could not be opened: %s", error->message);
        webkit_uri_scheme_request_finish_error(opening->request.get(), error.get());
        return;
    }
    GObjectPtr<GInputStream> bounded(
        bounded_stream_new(G_INPUT_STREAM(stream.get()), opening->size));
    // WebKit reads 8 KiB at a time: from a buffer, most reads need no worker thread.
    GObjectPtr<GInputStream> buffered(g_buffered_input_stream_new_sized(bounded.get(), 1 << 20));
    respond(opening->request.get(), buffered.get(), opening->size);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto found = path ? offered().find(path[0] == '/' ? path + 1 : path) : offered().end();
    if (found == offered().end()) {
        refuse(request);
        return;
    }
    Offered file = std::move(found->second);
    offered().erase(found); // one read per token
    if (file.size == 0) {
        // Nothing to open: a file that says it is empty is served so, however it reads.
        GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
        respond(request, empty.get(), 0);
        return;
    }
    g_file_read_async(file.file.get(), G_PRIORITY_DEFAULT, nullptr, on_opened,
                      new Opening{GObjectPtr<WebKitURISchemeRequest>(
                                      WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
                                  file.size});
}

} // namespace

void serve_dropped_files() {
    WebKitWebContext* context = web_context();
    webkit_web_context_register_uri_scheme(context, scheme, serve, nullptr, nullptr);
    // Fetched from the page's origin by the shell's own script world.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        webkit_web_context_get_security_manager(context), scheme);
}

std::string offer_dropped_file(GFile* file, goffset size) {
    GCharPtr token(g_uuid_string_random());
    offered()[token.get()] = Offered{GObjectPtr<GFile>(G_FILE(g_object_ref(file))), size};
    return std::string(scheme) + "://file/" + token.get();
}

void withdraw_dropped_files() {
    offered().clear();
}

} // namespace platform
