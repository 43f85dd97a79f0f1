"""Engine pages behave like a desktop app's: navigation stays on the app's origins, the web and
mail go to the user's default browser, no page opens a window, downloads ask, permissions are
denied, the web process is sandboxed, and the window has its keys. Clicks and keys are sent as
a user's would be (xdotool); a fake default browser records what it is handed."""
import http.server
import os
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import PROBE, PYTHON, process_alive, processes_running, wait_for

# One link filling the page, so a click anywhere in the web view follows it.
FULL_PAGE = ("position:fixed;left:0;top:0;width:100%;height:100%;display:block;"
             "font-size:40px")


def link_page(href, target=""):
    target = f' target="{target}"' if target else ""
    return (f"<!DOCTYPE html><title>Links</title><a id='go' href='{href}'{target} "
            f"style='{FULL_PAGE}'>go</a>")


def button_page(script):
    return (f"<!DOCTYPE html><title>Script</title><button id='go' onclick=\"{script}\" "
            f"style='{FULL_PAGE}'>go</button>")


def serve(handle):
    """A loopback HTTP server that calls `handle(request)` for each GET, on a thread of its own;
    returns the server and its address (without the final slash)."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            handle(self)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def reply(request, status, body=b"", headers=()):
    """Answers `request` with `status`, `headers` and `body`, its length told."""
    request.send_response(status)
    for name, value in headers:
        request.send_header(name, value)
    request.send_header("Content-Length", str(len(body)))
    request.end_headers()
    request.wfile.write(body)


def in_window(desktop, shell, *action):
    """Brings the shell's window to the front, then has xdotool do `action` there (a key, some
    typing), as the user would."""
    desktop.x("xdotool", "windowactivate", "--sync", str(shell.window()))
    desktop.x("xdotool", *action)


class OtherSite:
    """A second loopback server standing in for another site; logs the paths it is asked for."""

    def __init__(self):
        self.requests = []

        def handle(request):
            self.requests.append(request.path)
            reply(request, 200, b"<!DOCTYPE html><title>Elsewhere</title><p>another site")

        self.server, address = serve(handle)
        self.url = address + "/"

    def close(self):
        self.server.shutdown()


@pytest.fixture
def other_site():
    site = OtherSite()
    yield site
    site.close()


@pytest.fixture
def browser(desktop):
    """A fake default browser and mail client: records each URL it is started with."""
    log = desktop.tmp / "browser.log"
    program = desktop.tmp / "fake-browser"
    program.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> {log}\n")
    program.chmod(0o755)
    applications = Path(desktop.env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    schemes = ["http", "https", "mailto"]
    (applications / "fake-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Fake browser\n"
        f"Exec={program} %u\nMimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes)
        + "\n")
    (Path(desktop.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
        "[Default Applications]\n"
        + "".join(f"x-scheme-handler/{s}=fake-browser.desktop\n" for s in schemes))
    return lambda: log.read_text().splitlines() if log.exists() else []


def engine_with(desktop, page, **behaviour):
    """The shell on an engine whose chat page is `page`; waits until that page is shown."""
    desktop.install_shell()
    desktop.engine(script_page=page, **behaviour)
    shell = desktop.launch()
    desktop.wait_request("/")
    wait_for(lambda: any(n.get("attributes", {}).get("id") == "go" for n in shell.tree()), 30,
             0.2, "the engine's page")
    return shell


def click(desktop, shell, x=400, y=400, button=1):
    window = shell.window()
    desktop.x("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click",
              str(button))


def key_reports(desktop):
    return [e for e in desktop.engine_events("request") if e["path"].startswith("/report?key=")]


def page_comes_past(desktop, shell):
    """A key typed now reaches the engine's page (every page it serves reports its keys): the
    page has dealt with whatever came before, in the order it came."""
    before = len(key_reports(desktop))
    in_window(desktop, shell, "key", "k")
    wait_for(lambda: len(key_reports(desktop)) > before, 20, 0.1,
             f"the page to see a key {[e['path'] for e in desktop.engine_events('request')]}")


def still_on_the_engine_page(desktop, shell):
    page_comes_past(desktop, shell)
    assert any(n.get("attributes", {}).get("id") == "go" for n in shell.tree()), \
        "the window still shows the engine's page"
    assert len(desktop.visible_windows()) == 1, "still one window"


@pytest.mark.parametrize("case", ["link", "target _blank", "window.open", "redirect"])
def test_other_sites_go_to_the_default_browser(desktop, browser, other_site, case):
    target = other_site.url + "page?from=" + case.replace(" ", "-").replace(".", "-")
    page, behaviour = {
        "link": (link_page(target), {}),
        "target _blank": (link_page(target, "_blank"), {}),
        "window.open": (button_page(f"window.open('{target}')"), {}),
        "redirect": (link_page("/away"), {"redirects": {"/away": target}}),
    }[case]
    shell = engine_with(desktop, page, **behaviour)
    click(desktop, shell)
    wait_for(lambda: browser(), 20, 0.1, "the default browser to be started")
    assert browser() == [target]
    still_on_the_engine_page(desktop, shell)
    assert other_site.requests == [], "the window itself never went there"


@pytest.mark.parametrize("href", ["file:///etc/hostname", "x-custom-scheme:do-something"])
def test_other_schemes_go_nowhere(desktop, browser, href):
    shell = engine_with(desktop, link_page(href))
    click(desktop, shell)
    still_on_the_engine_page(desktop, shell)
    assert browser() == []


def test_mail_links_go_to_the_mail_handler(desktop, browser):
    shell = engine_with(desktop, link_page("mailto:someone@example.com?subject=hi"))
    click(desktop, shell)
    wait_for(lambda: browser(), 20, 0.1, "the mail handler")
    assert browser() == ["mailto:someone@example.com?subject=hi"]
    still_on_the_engine_page(desktop, shell)


@pytest.mark.parametrize("target", ["", "_blank"])
def test_links_within_the_app_open_in_the_window(desktop, browser, target):
    shell = engine_with(desktop, link_page("/next", target),
                        pages={"/next": "<!DOCTYPE html><title>Next</title><h1>next page</h1>"})
    click(desktop, shell)
    desktop.wait_request("/next")
    wait_for(lambda: any(n.get("text") == "next page" for n in shell.tree()), 30, 0.2,
             "the next page in the window")
    assert len(desktop.visible_windows()) == 1
    assert browser() == []


def context_menu(shell):
    return [n.get("name") for n in shell.tree() if n.get("role") in ("menu item", "check menu item")
            and n.get("name") not in ("Chat", "Setup and downloads")]


def test_a_links_context_menu_goes_where_a_click_goes(desktop, browser, other_site):
    # Another site: both items hand it to the browser, and the window never goes there.
    target = other_site.url + "page?from=menu"
    shell = engine_with(desktop, link_page(target))
    for item in ("Open Link", "Open Link in New Window"):
        before = len(browser())
        click(desktop, shell, button=3)
        items = wait_for(lambda: context_menu(shell), 20, 0.2, "the link's context menu")
        print(f"context menu on another site's link: {items}")
        shell.activate_menu_item(item)
        wait_for(lambda: len(browser()) > before, 20, 0.1, f"the browser after {item}")
    assert browser() == [target, target]
    still_on_the_engine_page(desktop, shell)
    assert other_site.requests == []
    shell.close()
    assert shell.wait_exit() == 0


def test_an_app_links_context_menu_opens_it_in_the_window_and_no_other(desktop, browser):
    shell = engine_with(desktop, link_page("/next"),
                        pages={"/next": "<!DOCTYPE html><title>Next</title><h1>next page</h1>"})
    click(desktop, shell, button=3)
    items = wait_for(lambda: context_menu(shell), 20, 0.2, "the page's context menu")
    print(f"context menu on the app's link: {items}")
    assert "Open Link" in items
    assert not [i for i in items if "New Window" in (i or "")], items
    shell.activate_menu_item("Open Link")
    wait_for(lambda: any(n.get("text") == "next page" for n in shell.tree()), 30, 0.2,
             "the next page in the window")
    assert browser() == []
    shell.close()
    assert shell.wait_exit() == 0


def permission_report(desktop, key):
    hits = [e["path"] for e in desktop.engine_events("request")
            if e["path"].startswith(f"/report?{key}=")]
    return hits[0].split("=", 1)[1] if hits else None


def test_permission_requests_other_than_notifications_are_denied(desktop):
    page = ("<!DOCTYPE html><title>Ask</title><p id='go'>asking</p><script>"
            "navigator.geolocation.getCurrentPosition("
            "  p => fetch('/report?geolocation=granted'),"
            "  e => fetch('/report?geolocation=denied-' + e.code));"
            "</script>")
    engine_with(desktop, page)
    wait_for(lambda: permission_report(desktop, "geolocation"), 20, 0.1, "the location answer")
    assert permission_report(desktop, "geolocation") == "denied-1"  # PERMISSION_DENIED


def web_processes(shell_pid):
    """The shell's web processes (inside bubblewrap, so grandchildren or further down)."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and \
                    (entry / "comm").read_text().strip() == "WebKitWebProces":
                found.append(int(entry.name))
        except OSError:
            continue
    return [pid for pid in found if descends_from(pid, shell_pid)]


def descends_from(pid, ancestor):
    while pid > 1:
        try:
            pid = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError):
            return False
        if pid == ancestor:
            return True
    return False


def test_the_web_process_is_sandboxed_away_from_the_users_files(desktop):
    canary = Path(desktop.env["HOME"]) / "canary.txt"
    canary.write_text("private")
    shell = desktop.running_shell()
    processes = wait_for(lambda: web_processes(shell.pid), 10, 0.1, "the web process")
    shell_namespace = os.readlink(f"/proc/{shell.pid}/ns/mnt")
    for pid in processes:
        assert os.readlink(f"/proc/{pid}/ns/mnt") != shell_namespace
        assert not Path(f"/proc/{pid}/root{canary}").exists(), "the canary is out of reach"
        assert Path(f"/proc/{shell.pid}/root{canary}").exists()


def test_ctrl_q_stops_the_engine_as_closing_the_window_does(desktop):
    desktop.install_shell()
    desktop.engine(on_eof="ignore", ignore_signals=True)
    shell = desktop.launch()
    desktop.wait_request("/")
    engine = desktop.engine_events("start")[0]["pid"]
    window = shell.window()
    desktop.x("xdotool", "windowactivate", "--sync", str(window))
    asked = time.monotonic()
    desktop.x("xdotool", "key", "ctrl+q")
    wait_for(lambda: desktop.engine_events("eof"), 10, what="end-of-file at the engine")
    wait_for(lambda: not process_alive(engine), 10, 0.002, "the engine to be killed")
    assert time.monotonic() - asked >= 0.3
    assert shell.wait_exit() == 0


def test_ctrl_plus_minus_and_zero_zoom_the_page(desktop):
    page = ("<!DOCTYPE html><title>Zoom</title><p id='go'>zoom</p><script>"
            "let n = 0; const report = () => fetch('/report?width' + (n++) + '=' + innerWidth);"
            "report(); addEventListener('resize', report);</script>")
    shell = engine_with(desktop, page)
    window = shell.window()
    desktop.x("xdotool", "windowactivate", "--sync", str(window))

    def widths():
        return [int(e["path"].rsplit("=", 1)[1]) for e in desktop.engine_events("request")
                if e["path"].startswith("/report?width")]

    wait_for(lambda: widths(), 20, 0.1, "the page's first width")
    steps = (["key", "ctrl+plus"], ["key", "ctrl+0"], ["key", "ctrl+minus"],
             ["mousemove", "--window", str(window), "400", "400", "keydown", "ctrl", "click", "4",
              "keyup", "ctrl"])  # Ctrl+scroll up
    for step in steps:
        before = len(widths())
        desktop.x("xdotool", *step)
        wait_for(lambda: len(widths()) > before, 20, 0.1, f"the width after {step}")
    first, zoomed_in, reset, zoomed_out, scrolled_in = widths()[:5]
    print(f"CSS widths: {first} -> ctrl+plus {zoomed_in} -> ctrl+0 {reset} -> ctrl+minus "
          f"{zoomed_out} -> ctrl+scroll up {scrolled_in}")
    assert zoomed_in < first and reset == first and zoomed_out > first
    assert scrolled_in == first, "one step in from 0.9 is 1.0"


@pytest.fixture
def downloads(desktop):
    """The user's Downloads folder, configured as GLib reads it."""
    folder = Path(desktop.env["HOME"]) / "Downloads"
    folder.mkdir()
    (Path(desktop.env["XDG_CONFIG_HOME"]) / "user-dirs.dirs").write_text(
        f'XDG_DOWNLOAD_DIR="{folder}"\n')
    return folder


def download_page():
    return link_page("/report.txt")


def wait_save_dialog(shell, name):
    """The save dialog, on the Downloads folder with `name` suggested."""
    wait_for(lambda: any(n.get("role") == "text" and n.get("text") == name
                         for n in shell.tree()), 20, 0.2, f"the save dialog with {name!r}")


def start_download(desktop):
    shell = engine_with(desktop, download_page(),
                        downloads={"/report.txt": ["report.txt", "the report"]})
    click(desktop, shell)
    wait_save_dialog(shell, "report.txt")
    return shell


def test_a_download_asks_where_to_save_and_saves_there(desktop, downloads):
    shell = start_download(desktop)
    assert not (downloads / "report.txt").exists(), "nothing is written before the answer"
    assert shell.press("Save")
    wait_for(lambda: (downloads / "report.txt").exists() and
             (downloads / "report.txt").read_text() == "the report", 20, 0.1, "the saved file")
    still_on_the_engine_page(desktop, shell)


def test_a_cancelled_download_writes_nothing(desktop, downloads):
    shell = start_download(desktop)
    assert shell.press("Cancel")
    time.sleep(2)
    assert list(downloads.iterdir()) == []
    still_on_the_engine_page(desktop, shell)


def test_an_existing_file_is_replaced_only_once_confirmed(desktop, downloads):
    (downloads / "report.txt").write_text("older")
    shell = start_download(desktop)
    assert shell.press("Save")
    # GTK asks before replacing; until then the file is untouched.
    wait_for(lambda: any(n.get("role") == "push button" and n.get("name") == "Replace"
                         for n in shell.tree()), 20, 0.2, "the replace confirmation")
    desktop.screenshot(shell.window(), "replace-confirmation.png")
    assert (downloads / "report.txt").read_text() == "older"
    assert shell.press("Replace")
    wait_for(lambda: (downloads / "report.txt").read_text() == "the report", 20, 0.1,
             "the replaced file")


def choose_file(desktop, shell, path):
    """Picks `path` in the file chooser a click has opened, as a user would: Ctrl+L opens the
    location field, the path goes in, then "Open"."""
    wait_for(lambda: any(n.get("role") == "push button" and n.get("name") == "Open"
                         for n in shell.tree()), 20, 0.2, "the file chooser")

    def location_field():
        return any(n.get("role") == "text" and {"editable", "showing"} <= set(n.get("states", []))
                   for n in shell.tree())
    wait_for(lambda: location_field() or desktop.x("xdotool", "key", "ctrl+l") and False, 20,
             0.5, "the location field")
    wait_for(lambda: shell.fill(str(path)), 20, 0.2, "the path in the location field")
    wait_for(lambda: any(n.get("text") == str(path) for n in shell.tree()), 20, 0.2,
             "the path shown")
    assert shell.press("Open")


def test_a_file_input_reads_the_file_the_user_picks_with_its_date(desktop):
    picked = desktop.tmp / "picked.txt"
    picked.write_text("picked content")
    os.utime(picked, (1609590896.25, 1609590896.25))  # 2021-01-02, a quarter second in
    page = ("<!DOCTYPE html><title>Pick</title><input id='go' type='file' "
            f"style='{FULL_PAGE}'><script>"
            "document.getElementById('go').onchange = e => { const f = e.target.files[0];"
            "  f.text().then(t => fetch('/report?file=' + encodeURIComponent("
            "    [f.name, t, f.lastModified].join(':')))); };"
            "</script>")
    shell = engine_with(desktop, page)
    click(desktop, shell)
    choose_file(desktop, shell, picked)
    report = wait_for(lambda: permission_report(desktop, "file"), 20, 0.1, "the page's report")
    assert report == "picked.txt%3Apicked%20content%3A1609590896250", "name, content and date"


def test_a_file_chooser_left_open_holds_nothing_back_at_the_end(desktop):
    # GTK, as every GNOME app, keeps the window's close while its modal chooser is open; a
    # signal or a logout still ends the run, with the chooser and its request let go.
    page = ("<!DOCTYPE html><title>Pick</title><input id='go' type='file' "
            f"style='{FULL_PAGE}'>")
    shell = engine_with(desktop, page)
    click(desktop, shell)
    wait_for(lambda: any(n.get("role") == "push button" and n.get("name") == "Open"
                         for n in shell.tree()), 20, 0.2, "the file chooser")
    shell.process.send_signal(signal.SIGTERM)
    assert shell.wait_exit() == 0
    _, err = shell.output()
    assert "CRITICAL" not in err and "WARNING" not in err, err


def frames_page(other):
    return ("<!DOCTYPE html><title>Frames</title><p id='go'>frames</p>"
            f"<iframe src='{other}frame'></iframe>"
            "<iframe srcdoc='<p>written by srcdoc</p>'></iframe>"
            "<iframe src='data:text/html,<p>written by data</p>'></iframe>"
            "<iframe src='about:blank'></iframe>")


def test_frames_load_in_place_and_start_nothing(desktop, browser, other_site):
    shell = engine_with(desktop, frames_page(other_site.url))
    texts = lambda: {n.get("text") for n in shell.tree()}  # noqa: E731
    wait_for(lambda: {"another site", "written by srcdoc", "written by data"} <= texts(), 30, 0.2,
             "the frames' content")
    assert other_site.requests == ["/frame"], "the frame loaded from the other site, once"
    still_on_the_engine_page(desktop, shell)
    assert browser() == [], "nothing went to the browser"


def test_a_script_sending_the_window_away_starts_nothing_and_the_app_stays(desktop, browser,
                                                                          other_site):
    page = ("<!DOCTYPE html><title>Away</title><p id='go'>staying</p><script>"
            f"for (let i = 0; i < 20; i++) location.href = '{other_site.url}away?n=' + i;"
            "setTimeout(() => fetch('/report?done=1'), 1000);</script>")
    shell = engine_with(desktop, page)
    wait_for(lambda: permission_report(desktop, "done"), 20, 0.1, "the page's script to end")
    still_on_the_engine_page(desktop, shell)
    assert browser() == []
    assert not [n for n in shell.tree() if n.get("text") == "another site"]


def test_mail_links_lose_attachments_and_unknown_fields(desktop, browser):
    shell = engine_with(desktop, link_page(
        "mailto:someone@example.com?subject=hi&attach=/etc/passwd&body=text"))
    click(desktop, shell)
    wait_for(lambda: browser(), 20, 0.1, "the mail handler")
    assert browser() == ["mailto:someone@example.com?subject=hi&body=text"]


def test_a_page_made_blob_downloads_through_the_save_dialog(desktop, downloads):
    page = ("<!DOCTYPE html><title>Export</title>"
            f"<a id='go' download='made.txt' style='{FULL_PAGE}'>export</a><script>"
            "document.getElementById('go').href = URL.createObjectURL("
            "new Blob(['made by the page \\u2713'], {type: 'text/plain'}));</script>")
    shell = engine_with(desktop, page)
    click(desktop, shell)
    wait_save_dialog(shell, "made.txt")
    assert shell.press("Save")
    saved = downloads / "made.txt"
    wait_for(lambda: saved.exists() and saved.read_bytes() == "made by the page \u2713".encode(),
             20, 0.1, "the saved file")
    still_on_the_engine_page(desktop, shell)


def test_the_context_menu_has_no_browser_commands(desktop):
    shell = engine_with(desktop, "<!DOCTYPE html><title>Menu</title>"
                                 f"<p id='go' style='{FULL_PAGE}'>plain text</p>")
    click(desktop, shell, button=3)
    # On plain text WebKit offers Back, Forward, Stop and Reload and nothing else: without them
    # there is no menu. A menu on screen would take the next key; the page seeing it shows the
    # right-click was dealt with and no menu came.
    page_comes_past(desktop, shell)
    items = [n.get("name") for n in shell.tree() if n.get("role") in ("menu item", "check menu item")
             and n.get("name") not in ("Chat", "Setup and downloads")]
    print(f"context menu on text: {items}")
    assert not {"Back", "Forward", "Stop", "Reload"} & set(items), items


@pytest.fixture
def read_only_downloads(downloads):
    """The Downloads folder mounted read-only: even root cannot write there."""
    subprocess.run(["mount", "--bind", str(downloads), str(downloads)], check=True)
    try:
        subprocess.run(["mount", "-o", "remount,ro,bind", str(downloads)], check=True)
        yield downloads
    finally:
        subprocess.run(["umount", str(downloads)], check=True)


def test_a_download_that_cannot_be_written_is_reported(desktop, read_only_downloads):
    shell = start_download(desktop)
    assert shell.press("Save")
    dialog = wait_for(lambda: [n for n in shell.tree() if n.get("role") == "alert"], 20, 0.2,
                      "the failure dialog")[0]
    texts = [n.get("name") or n.get("text") for n in shell.tree() if n.get("role") == "label"]
    print(f"failure dialog {dialog.get('name')!r}: {texts}")
    assert any("Could not save \u201creport.txt\u201d" in (t or "") for t in texts), texts
    assert list(read_only_downloads.iterdir()) == []
    assert shell.press("Close")
    still_on_the_engine_page(desktop, shell)


def test_a_name_too_long_for_the_file_system_is_shortened(desktop, downloads):
    name = "r" * 300 + ".csv"
    shell = engine_with(desktop, download_page(),
                        downloads={"/report.txt": [name, "a,b"]})
    click(desktop, shell)
    shortened = "r" * 240 + ".csv"  # room for the ".wkdownload" of the file while it is written
    wait_save_dialog(shell, shortened)
    assert shell.press("Save")
    saved = downloads / shortened
    wait_for(lambda: saved.exists() and saved.read_text() == "a,b", 20, 0.1, "the saved file")


def test_closing_the_window_during_a_download_leaves_no_file(desktop, downloads):
    shell = engine_with(desktop, download_page(), slow_downloads={"/report.txt": "big.iso"})
    click(desktop, shell)
    wait_save_dialog(shell, "big.iso")
    assert shell.press("Save")
    partial = downloads / "big.iso.wkdownload"
    wait_for(lambda: partial.exists() and partial.stat().st_size > 0, 20, 0.1,
             "the download under way")
    shell.close()
    assert shell.wait_exit() == 0
    assert list(downloads.iterdir()) == []
