"""Fake engines for the end-to-end tests.

Each test writes its own small engine: `write_engine(path, log, **behaviour)` puts an
executable `orvel-backend` script at `path` that imports this module and runs `main()` with
that behaviour. The engine appends what happens to it to `log` as JSON lines (its start, each
HTTP request its server sees, the end of its standard input), with CLOCK_MONOTONIC times that
the test can compare with its own.
"""
import http.server
import json
import os
import signal
import socket
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def write_engine(path, log, **behaviour):
    """Writes an engine script; see main() for the behaviour keys."""
    path = Path(path)
    path.write_text(
        "#!/usr/bin/python3\n"
        f"import sys\nsys.path.insert(0, {str(HERE)!r})\n"
        "import fakeengine\n"
        f"fakeengine.main({str(log)!r}, {json.dumps(behaviour)!r})\n")
    path.chmod(0o755)
    return path


def read_log(log):
    try:
        lines = Path(log).read_text().splitlines()
    except FileNotFoundError:
        return []
    return [json.loads(line) for line in lines if line.strip()]


class _Log:
    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def __call__(self, event, **fields):
        fields.update(event=event, t=time.monotonic(), pid=os.getpid())
        with self._lock, open(self._path, "a") as f:
            f.write(json.dumps(fields) + "\n")


def _serve(log, port, pages):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            log("request", method="GET", path=self.path, host=self.headers.get("Host"),
                cookie=self.headers.get("Cookie"),
                language=self.headers.get("Accept-Language"))
            path = self.path.split("?")[0]
            if EXIT_ON_REQUEST and path == "/":
                status, delay = EXIT_ON_REQUEST
                if delay:
                    self.connection.shutdown(socket.SHUT_RDWR)
                    time.sleep(delay)
                log("exit", status=status)
                os._exit(status)  # the request is never answered
            if path in REDIRECTS:
                self.send_response(302)
                self.send_header("Location", REDIRECTS[path].replace("{port}", str(port)))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            probe = self.path.startswith("/report?")
            body = b"ok" if probe else PAGES.get(path, b"")
            if body and not probe and path not in DOWNLOADS:
                # First, so that it runs even where the page's own script navigates away.
                doctype = b"<!DOCTYPE html>"
                body = (doctype + KEY_REPORTER + body[len(doctype):]
                        if body.startswith(doctype) else KEY_REPORTER + body)
            if path in SLOW_DOWNLOADS:
                self.send_response(200)
                self.send_header("Content-Disposition",
                                 f'attachment; filename="{SLOW_DOWNLOADS[path]}"')
                self.send_header("Content-Length", str(1 << 30))
                self.end_headers()
                self.wfile.write(b"x" * 65536)
                self.wfile.flush()
                time.sleep(3600)  # the rest never comes
                return
            self.send_response(200 if body else 404)
            if path in DOWNLOADS:
                self.send_header("Content-Disposition", f'attachment; filename="{DOWNLOADS[path]}"')
            self.send_header("Content-Type", "application/octet-stream" if path in DOWNLOADS
                             else "text/html; charset=utf-8")
            for name, value in HEADERS.get(path, []):
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    port = server.server_address[1]
    for path, html in pages.items():
        PAGES[path] = html.replace("{port}", str(port)).encode()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


# Every page reports the keys it gets, so a test can see that the page has come past a given
# moment: a key typed then is seen after everything that came before it.
KEY_REPORTER = (b"<script>addEventListener('keydown', e => "
                b"fetch('/report?key=' + encodeURIComponent(e.key)), true);</script>")
REDIRECTS = {}
EXIT_ON_REQUEST = []  # [status, delay]: exit with it at the first request for /
HEADERS = {}  # path: [(name, value), ...] sent with it
DOWNLOADS = {}  # path: the file name it is offered as
SLOW_DOWNLOADS = {}  # path: the file name of a download that never ends
PAGES = {
    "/": b"<!DOCTYPE html><title>Fake chat</title><h1 id='page'>fake chat page</h1>",
    "/setup": b"<!DOCTYPE html><title>Fake setup</title><h1 id='page'>fake setup page</h1>",
}


def _flood(out, total, line_length):
    """Writes `total` bytes: lines of `line_length` bytes, or one line without a line feed
    when `line_length` is 0."""
    if line_length:
        chunk = (b"x" * (line_length - 1) + b"\n") * max(1, 65536 // line_length)
    else:
        chunk = b"y" * 65536
    written = 0
    while written < total:
        piece = chunk[: total - written]
        out.write(piece)
        written += len(piece)
    out.flush()


def main(log_path, behaviour_json):
    """Behaviour keys (all optional):
    serve: run the HTTP server (default true); port: its port (default any free one)
    script_page: HTML served at / instead of the default chat page
    pages: {path: HTML} served besides; "{port}" in them is the server's port
    redirects: {path: location}, answered with 302; "{port}" is the server's port
    downloads: {path: [file name, content]} served as attachments
    slow_downloads: {path: file name} served as attachments that never end
    before / after: text written before / after the readiness line
    flood_before / flood_after: [bytes, line length (0: one unterminated line)]
    flood_when: a file whose appearance lets flood_before out (after `before`)
    ready: readiness text, "{port}" replaced (default the standard line); null: none
    ready_delay: seconds to wait before the readiness line
    ready_when: a file whose appearance lets the readiness line out (after ready_delay)
    flood_delay: seconds to wait after the readiness line before flood_after
    exit_after_ready: leave right after writing the readiness line
    exit_when: [file, status]: after the readiness line, exit with that status once the file
        appears
    exit_on_request: status: exit with it at the first request for /, unanswered
    exit_delay: seconds: with exit_on_request, drop the connection first and exit that much later
    close_stdout_after_ready: close standard output after it, keep serving until end-of-file
    on_eof: "exit" (default) or "ignore" (keep running until killed)
    ignore_signals: ignore SIGTERM, SIGINT and SIGHUP
    """
    b = json.loads(behaviour_json)
    if b.get("ignore_signals"):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
    log = _Log(log_path)
    fds = {}
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        except OSError:
            continue  # the descriptor listdir itself used, closed by now
        if not target.startswith("/proc/"):
            fds[fd] = target
    env = {k: v for k, v in os.environ.items()
           if k in ("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "DESKTOP_AUTOSTART_ID",
                    "GIO_EXTRA_MODULES")
           or k.lower().endswith("_proxy")}
    log("start", argv=sys.argv, cwd=os.getcwd(), fds=fds, env=env, pgid=os.getpgrp())
    if b.get("script_page"):
        PAGES["/"] = b["script_page"].encode()
    REDIRECTS.update(b.get("redirects", {}))
    if b.get("exit_on_request") is not None:
        EXIT_ON_REQUEST.extend([b["exit_on_request"], b.get("exit_delay", 0)])
    HEADERS.update(b.get("headers", {}))
    SLOW_DOWNLOADS.update(b.get("slow_downloads", {}))
    for path, (name, content) in b.get("downloads", {}).items():
        DOWNLOADS[path] = name
        PAGES[path] = content.encode()
    port = _serve(log, b.get("port", 0), b.get("pages", {})) if b.get("serve", True) else 0
    out = sys.stdout.buffer
    sys.stderr.write("engine noise on standard error\n")
    out.write(b.get("before", "").encode())
    out.flush()
    while b.get("flood_when") and not Path(b["flood_when"]).exists():
        time.sleep(0.01)
    if b.get("flood_before"):
        _flood(out, *b["flood_before"])
        out.write(b"\n")  # the readiness line starts a line of its own
    time.sleep(b.get("ready_delay", 0))
    while b.get("ready_when") and not Path(b["ready_when"]).exists():
        time.sleep(0.01)
    ready = b.get("ready", 'ORVELVT_READY {"url":"http://127.0.0.1:{port}/"}\n')
    if ready is not None:
        out.write(ready.replace("{port}", str(port)).encode("utf-8", "surrogateescape"))
        out.flush()
        log("ready", port=port)
    if b.get("close_stdout_after_ready"):
        out.close()
        os.close(1)
        log("output done")
        while sys.stdin.buffer.read(65536):
            pass
        log("eof")
        return
    out.write(b.get("after", "").encode())
    out.flush()
    time.sleep(b.get("flood_delay", 0))
    if b.get("flood_after"):
        log("flood start")
        _flood(out, *b["flood_after"])
    out.flush()
    log("output done")
    if b.get("exit_after_ready"):
        return
    if b.get("exit_when"):
        while not Path(b["exit_when"][0]).exists():
            time.sleep(0.01)
        log("exit", status=b["exit_when"][1])
        os._exit(b["exit_when"][1])
    while sys.stdin.buffer.read(65536):
        pass
    log("eof")
    if b.get("on_eof", "exit") == "ignore":
        while True:
            time.sleep(3600)
