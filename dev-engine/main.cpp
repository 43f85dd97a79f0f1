// Development stand-in for the Orvel VT engine. It does just what the shell expects of the
// real one: serves a chat page at / and a setup page at /setup on 127.0.0.1, prints
// ORVELVT_READY {"url":"http://127.0.0.1:PORT/"} once it serves, and leaves when its standard
// input ends. It logs requests to <user data dir>/OrvelVT/logs/orvel.log.
#include <gio/gio.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr guint preferred_port = 8788;

// Shared by both pages; `nav a.on` marks the link of the page being shown. The raw string ends at
// the first closing parenthesis followed by a double quote, so the CSS must not contain that pair.
const char* const style = R"(<style>
*{box-sizing:border-box}
body{margin:0;font:15px system-ui,-apple-system,"Segoe UI",sans-serif;background:#03141c;color:#e8f6fb}
header{display:flex;gap:24px;align-items:center;padding:14px 24px;background:#062530;border-bottom:1px solid #0d3a47}
header b{color:#25b6d2;letter-spacing:.5px}
nav a{color:#9fd3e0;text-decoration:none;margin-right:16px}
nav a.on{color:#fff;border-bottom:2px solid #25b6d2;padding-bottom:4px}
main{max-width:760px;margin:32px auto;padding:0 24px}
.msg{background:#082d39;border-radius:10px;padding:12px 16px;margin:10px 0;max-width:80%}
.me{background:#0f4b5c;margin-left:auto}
form{display:flex;gap:8px;margin-top:24px}
input{flex:1;padding:10px;border-radius:8px;border:1px solid #0d3a47;background:#021016;color:#e8f6fb}
button{padding:10px 16px;border:0;border-radius:8px;background:#25b6d2;color:#03141c;font-weight:600}
table{width:100%;border-collapse:collapse}td{padding:10px;border-bottom:1px solid #0d3a47}
.note{color:#7fa7b3;font-size:13px}
</style>)";

// Wraps `body` in the shared header, with `chat` choosing which of the two links is marked as
// current. `title` and `body` go in unescaped, so they must already be valid HTML. The
// conditionals need their parentheses because + binds tighter than ?:.
std::string page(const char* title, bool chat, const char* body) {
    return std::string("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>") +
           title + "</title>" + style + "</head><body><header><b>Orvel VT</b><nav>" +
           "<a href=\"/\"" + (chat ? " class=\"on\"" : "") + ">Chat</a>" + "<a href=\"/setup\"" +
           (chat ? "" : " class=\"on\"") + ">Setup and downloads</a>" + "</nav></header><main>" +
           body + "</main></body></html>";
}

// Built once before main runs and unchanged after, so `serve` can hand out its bytes without
// copying. The script reaches the form through its id, `send`, and cancels the submit, so a
// message is only added to the page and never reaches the server. It is set as textContent, so
// typed markup shows as plain text.
const std::string chat_page = page("Chat", true, R"(
<h2 id="title">Chat</h2>
<div class="msg">Hello! This is the development engine. Ask me anything.</div>
<div class="msg me">What can you do?</div>
<div class="msg">I serve two pages so the shell has somewhere to go.</div>
<form id="send"><input placeholder="Type a message" aria-label="Message"><button>Send</button></form>
<p class="note">Development engine: not the product's engine; it only shows what you send.</p>
<script>
send.addEventListener("submit", event => {
  event.preventDefault();
  const text = send.elements[0].value.trim();
  if (!text) return;
  const message = document.createElement("div");
  message.className = "msg me";
  message.textContent = text;
  send.before(message);
  send.reset();
});
</script>)");

const std::string setup_page = page("Setup and downloads", false, R"(
<h2 id="title">Setup and downloads</h2>
<table>
<tr><td>Base model</td><td>installed</td></tr>
<tr><td>Voice pack</td><td><button>Download</button></td></tr>
<tr><td>Offline dictionary</td><td><button>Download</button></td></tr>
</table>
<p class="note">Development engine: downloads are not real.</p>)");

// Stays null when the log cannot be opened; the engine then runs without logging.
FILE* log_file = nullptr;

void log_line(const std::string& line) {
    if (!log_file)
        return;
    GDateTime* now = g_date_time_new_now_local();
    gchar* stamp = g_date_time_format_iso8601(now);
    std::fprintf(log_file, "%s %s\n", stamp, line.c_str());
    // Flushed line by line, so the log is current while the engine runs and keeps its last lines
    // if the process is killed.
    std::fflush(log_file);
    g_free(stamp);
    g_date_time_unref(now);
}

void open_log() {
    gchar* dir = g_build_filename(g_get_user_data_dir(), "OrvelVT", "logs", nullptr);
    // Also 0 when the directory already exists. On failure `log_file` stays null and start-up goes
    // on.
    if (g_mkdir_with_parents(dir, 0700) == 0) {
        gchar* path = g_build_filename(dir, "orvel.log", nullptr);
        log_file = g_fopen(path, "a");
        g_free(path);
    }
    g_free(dir);
}

// Answers each request from memory by exact path: "/setup" finds its page, "/setup/" gets a 404.
// libsoup passes the query separately, so "/setup?x=1" still matches. The method is logged but
// does not affect the answer.
void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    const char* method = soup_server_message_get_method(message);
    log_line(std::string(method) + " " + path);
    const std::string* body = nullptr;
    if (std::string_view(path) == "/")
        body = &chat_page;
    else if (std::string_view(path) == "/setup")
        body = &setup_page;
    if (!body) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        // 9 is the length of "Not Found" without its terminating null.
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, "Not Found", 9);
        return;
    }
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    // SOUP_MEMORY_STATIC makes libsoup keep the pointer instead of copying, so the body must
    // outlive the response; the two page strings last as long as the process.
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC,
                                     body->data(), body->size());
}

// Asks the server which port it really has, since after a bind to port 0 only the system's choice
// is known. Gives 0 if the server is not listening. The caller owns the list and its URIs, so the
// port is read before both are freed.
guint listen_port(SoupServer* server) {
    GSList* uris = soup_server_get_uris(server);
    const guint port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
}

} // namespace

int main() {
    // Comes first so that a failure to listen can be logged.
    open_log();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    SoupServer* server = soup_server_new("server-header", "orvel-dev-engine", nullptr);
    // A null path registers `serve` for every path, which is why it produces the 404 itself.
    soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);

    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GError* error = nullptr;
    bool listening = false;
    for (guint port : {preferred_port, 0u}) { // 0: any free port when 8788 is taken
        GSocketAddress* address = g_inet_socket_address_new(loopback, port);
        // On success the loop stops with `listening` true. If both ports fail, main returns 1
        // without having printed a readiness line.
        listening = soup_server_listen(server, address, SoupServerListenOptions(0), &error);
        g_object_unref(address);
        if (listening)
            break;
        log_line(std::string("cannot listen on port ") + std::to_string(port) + ": " +
                 error->message);
        // A GError must be null again before it is passed to another call, so it is cleared before
        // the second attempt.
        g_clear_error(&error);
    }
    g_object_unref(loopback);
    if (!listening)
        return 1;

    const guint port = listen_port(server);
    log_line("serving on http://127.0.0.1:" + std::to_string(port) + "/");
    std::printf("ORVELVT_READY {\"url\":\"http://127.0.0.1:%u/\"}\n", port);
    // On a pipe stdout is fully buffered; without the flush the line would stay here while the
    // reader waits for it. The socket already listens, so a connection made before the main loop
    // runs waits in its queue.
    std::fflush(stdout);

    // The shell closes our standard input when it exits: leave cleanly then.
    g_unix_fd_add(
        STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint fd, GIOCondition, gpointer loop) -> gboolean {
            char buffer[256];
            // What arrives is thrown away; only the end matters. Zero (end of file) and -1 (an
            // error) both quit the loop. Input beyond 256 bytes makes the source fire again.
            if (::read(fd, buffer, sizeof buffer) > 0)
                return G_SOURCE_CONTINUE;
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    log_line("standard input closed; leaving");
    g_object_unref(server);
    g_main_loop_unref(loop);
    if (log_file)
        std::fclose(log_file);
    return 0;
}
