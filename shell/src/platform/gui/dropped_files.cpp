#define G_LOG_DOMAIN "orvel-dropped-files"

#include "dropped_files.h"

#include "../gobject_ptr.h"
#include "bounded_stream.h"

#include <libsoup/soup.h>
#include <map>
#include <memory>

namespace platform {
namespace {

// Read and sent a piece at a time: a file in flight costs the shell this much at most.
constexpr gsize piece_bytes = gsize{1} << 20;

struct Offered {
    GObjectPtr<GFile> file;
    goffset size = 0;
};

// One file on its way to the page. It lives as long as its message.
struct Sending {
    GObjectPtr<SoupServerMessage> message;
    GObjectPtr<GInputStream> stream;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    bool reading = false;
    bool done = false;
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

void read_piece(Sending* sending);

void on_piece(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    sending->reading = false;
    GErrorPtr error;
    GBytesPtr piece(g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, out(error)));
    if (sending->done) { // the message went while the read was under way
        delete sending;
        return;
    }
    SoupMessageBody* body = soup_server_message_get_response_body(sending->message.get());
    if (!piece || g_bytes_get_size(piece.get()) == 0) {
        if (!piece)
            g_debug("a dropped file could not be read: %s", error->message);
        // A file shorter than it said ends the response early: the page's read fails.
        soup_message_body_complete(body);
    } else {
        soup_message_body_append_bytes(body, piece.get());
    }
    soup_server_message_unpause(sending->message.get());
}

void read_piece(Sending* sending) {
    if (sending->reading || sending->done)
        return;
    sending->reading = true;
    g_input_stream_read_bytes_async(sending->stream.get(), piece_bytes, G_PRIORITY_DEFAULT,
                                    sending->cancellable.get(), on_piece, sending);
}

// The previous piece is on the socket: the next is read (so at most one is held).
void on_wrote_chunk(SoupServerMessage* message, gpointer data) {
    soup_server_message_pause(message);
    read_piece(static_cast<Sending*>(data));
}

void on_finished(SoupServerMessage*, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    sending->done = true;
    g_signal_handlers_disconnect_by_data(sending->message.get(), sending);
    g_cancellable_cancel(sending->cancellable.get());
    if (!sending->reading)
        delete sending;
}

void send(SoupServerMessage* message, GInputStream* stream, goffset size) {
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_length(headers, size);
    soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
    // Asked for by the shell's script world, from the page's origin; the token is the key.
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    if (size == 0) {
        soup_message_body_complete(body);
        return;
    }
    auto* sending = new Sending{ref(message), ref(stream)};
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), sending);
    g_signal_connect(message, "finished", G_CALLBACK(on_finished), sending);
    soup_server_message_pause(message);
    read_piece(sending);
}

struct Opening {
    GObjectPtr<SoupServerMessage> message;
    goffset size;
};

void on_opened(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
    GErrorPtr error;
    GObjectPtr<GFileInputStream> stream(g_file_read_finish(G_FILE(file), result, out(error)));
    if (!stream) {
        g_debug("a dropped file could not be opened: %s", error->message);
        soup_server_message_set_status(opening->message.get(), SOUP_STATUS_NOT_FOUND, nullptr);
    } else {
        GObjectPtr<GInputStream> bounded(
            bounded_stream_new(G_INPUT_STREAM(stream.get()), opening->size));
        send(opening->message.get(), bounded.get(), opening->size); // goes on as pieces come
        return;
    }
    soup_server_message_unpause(opening->message.get());
}

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    auto& offered = server().offered;
    auto found = offered.find(path[0] == '/' ? path + 1 : path);
    if (found == offered.end() || std::string(soup_server_message_get_method(message)) != "GET") {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    Offered file = std::move(found->second);
    offered.erase(found); // one read per token
    if (file.size == 0) {
        // Nothing to open: a file that says it is empty is served so, however it reads.
        GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
        send(message, empty.get(), 0);
        return;
    }
    soup_server_message_pause(message);
    g_file_read_async(file.file.get(), G_PRIORITY_DEFAULT, nullptr, on_opened,
                      new Opening{ref(message), file.size});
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
    server().offered[token.get()] = Offered{ref(file), size};
    return server().base + token.get();
}

void withdraw_dropped_files() {
    server().offered.clear();
}

} // namespace platform
