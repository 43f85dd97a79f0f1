#define G_LOG_DOMAIN "orvel-dropped-files"

#include "dropped_files.h"

#include "../gobject_ptr.h"
#include "connections.h"

#include <algorithm>
#include <libsoup/soup.h>
#include <map>
#include <memory>

namespace platform {
namespace {

// A file reaches the page's File in responses of this size, asked for one after the other: the
// web process holds one at a time. Each is read and sent a smaller piece at a time, so a file in
// flight costs the shell one such piece at most.
constexpr goffset response_bytes = goffset{4} << 20;
constexpr goffset piece_bytes = goffset{1} << 20;

struct Offered {
    GObjectPtr<GFile> file;
    goffset size = 0;
    goffset next = 0;                // where the next response starts: each byte is served once
    GObjectPtr<GInputStream> stream; // open from the first response on
};

// One response on its way to the page. It lives as long as its message.
struct Sending {
    GObjectPtr<SoupServerMessage> message;
    GObjectPtr<GInputStream> stream;
    goffset left;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    bool reading = false;
    bool done = false;
    Connections connections{this};
};

struct Server {
    GObjectPtr<SoupServer> soup;
    std::string base;                       // "http://127.0.0.1:PORT/"
    std::map<std::string, Offered> offered; // token -> file, on the UI thread only
};

// Lives as long as the process: it is still serving when static objects would go.
Server& server() {
    static auto* instance = new Server;
    return *instance;
}

void on_piece(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    sending->reading = false;
    GErrorPtr error;
    GBytesPtr piece(g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, out(error)));
    if (sending->done) { // the message went while the read was under way
        delete sending;
        return;
    }
    if (!piece || g_bytes_get_size(piece.get()) == 0) {
        if (!piece)
            g_debug("a dropped file could not be read: %s", error->message);
        // A file shorter than it said: the connection is cut, so the page's read fails now
        // instead of waiting for bytes that will not come.
        const GObjectPtr<SoupServerMessage> message = ref(sending->message.get());
        delete sending;
        GObjectPtr<GIOStream> connection(soup_server_message_steal_connection(message.get()));
        g_io_stream_close(connection.get(), nullptr, nullptr);
        return;
    }
    sending->left -= goffset(g_bytes_get_size(piece.get()));
    soup_message_body_append_bytes(soup_server_message_get_response_body(sending->message.get()),
                                   piece.get());
    soup_server_message_unpause(sending->message.get());
}

void read_piece(Sending* sending) {
    sending->reading = true;
    soup_server_message_pause(sending->message.get());
    g_input_stream_read_bytes_async(sending->stream.get(),
                                    gsize(std::min(piece_bytes, sending->left)), G_PRIORITY_DEFAULT,
                                    sending->cancellable.get(), on_piece, sending);
}

// The previous piece is on the socket: the next is read (so at most one is held).
void on_wrote_chunk(SoupServerMessage* message, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    if (sending->reading || sending->done)
        return;
    if (sending->left > 0)
        read_piece(sending);
    else
        soup_message_body_complete(soup_server_message_get_response_body(message));
}

void on_finished(SoupServerMessage*, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    sending->done = true;
    sending->connections.disconnect(sending->message.get());
    g_cancellable_cancel(sending->cancellable.get());
    if (!sending->reading)
        delete sending;
}

void send(SoupServerMessage* message, GInputStream* stream, goffset length) {
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_length(headers, length);
    soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
    // Asked for by the shell's script world, from the page's origin; the token is the key.
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    if (length == 0) {
        soup_message_body_complete(body);
        return;
    }
    auto* sending = new Sending{ref(message), ref(stream), length};
    sending->connections.connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk));
    sending->connections.connect(message, "finished", G_CALLBACK(on_finished));
    read_piece(sending);
}

struct Opening {
    GObjectPtr<SoupServerMessage> message;
    std::string token;
    goffset length;
};

void on_opened(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
    GErrorPtr error;
    GObjectPtr<GFileInputStream> stream(g_file_read_finish(G_FILE(file), result, out(error)));
    soup_server_message_unpause(opening->message.get());
    if (!stream) {
        g_debug("a dropped file could not be opened: %s", error->message);
        soup_server_message_set_status(opening->message.get(), SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    // The file's later responses go on reading where this one ends.
    auto& offered = server().offered;
    if (auto found = offered.find(opening->token); found != offered.end())
        found->second.stream = ref(G_INPUT_STREAM(stream.get()));
    send(opening->message.get(), G_INPUT_STREAM(stream.get()), opening->length);
}

// GET /TOKEN?from=N answers the file's bytes from N on, up to a response's size; N must be
// where the last response ended.
void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer) {
    auto& offered = server().offered;
    const std::string token = path[0] == '/' ? path + 1 : path;
    auto found = offered.find(token);
    const char* from =
        query ? static_cast<const char*>(g_hash_table_lookup(query, "from")) : nullptr;
    gint64 start = -1;
    if (found == offered.end() || std::string(soup_server_message_get_method(message)) != "GET" ||
        !g_ascii_string_to_signed(from ? from : "0", 10, 0, G_MAXINT64, &start, nullptr) ||
        start != found->second.next) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    Offered& file = found->second;
    const goffset length = std::min(response_bytes, file.size - start);
    file.next += length;
    const GObjectPtr<GFile> opened_from = ref(file.file.get());
    const GObjectPtr<GInputStream> stream(file.stream ? ref(file.stream.get()).release() : nullptr);
    if (file.next >= file.size)
        offered.erase(found); // the last response: the token is spent
    if (stream || length == 0) {
        // A file that says it is empty is served so, however it reads: it is never opened.
        send(message, stream.get(), length);
        return;
    }
    soup_server_message_pause(message);
    g_file_read_async(opened_from.get(), G_PRIORITY_DEFAULT, nullptr, on_opened,
                      new Opening{ref(message), token, length});
}

// Listens on loopback, on a port of the system's choosing, at the first drop.
bool listening() {
    Server& self = server();
    if (self.soup)
        return true;
    GObjectPtr<SoupServer> soup(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)));
    GErrorPtr error;
    GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
    if (!soup_server_listen(soup.get(), address.get(), SoupServerListenOptions(0), out(error))) {
        g_debug("dropped files cannot be served: %s", error->message);
        return false;
    }
    GSList* uris = soup_server_get_uris(soup.get());
    if (!uris) {
        g_debug("dropped files cannot be served: no address");
        return false;
    }
    GCharPtr base(g_uri_to_string(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    soup_server_add_handler(soup.get(), nullptr, serve, nullptr, nullptr);
    self.base = base.get();
    self.soup = std::move(soup);
    return true;
}

} // namespace

std::string offer_dropped_file(GFile* file, goffset size) {
    if (!listening())
        return {};
    GCharPtr token(g_uuid_string_random());
    server().offered[token.get()] = Offered{ref(file), size, 0, nullptr};
    return server().base + token.get();
}

void withdraw_dropped_files() {
    server().offered.clear();
}

} // namespace platform
