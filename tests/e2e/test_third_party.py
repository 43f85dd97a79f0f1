"""Third-party content in the engine's pages cannot act for the user. The engine's page embeds
a frame from another site (another loopback port); clicks and keys are a user's (xdotool), a
fake default browser records what it is handed, a fake notification server what it is sent.
That something did not happen is shown by a later sign that did: the third-party site seeing
the request that comes after, a second, allowed action arriving, a key reaching the page."""
import contextlib
import json
import os
import time
from urllib.parse import unquote

import pytest

from conftest import wait_for
from test_desktop import NotificationServer, page_reports
from test_pages import (FULL_PAGE, browser, click, downloads, engine_with, reply,  # noqa: F401
                        choose_file, in_window, link_page, page_comes_past, serve,
                        wait_save_dialog, web_processes)
from test_daily import PASTE_PAGE, drag_files, own_clipboard
from test_engine import port_8788


class ThirdParty:
    """Another site: pages set per test, a slow redirect chain, attachments; logs each path."""

    def __init__(self):
        self.requests = []
        self.pages = {}

        def handle(request):
            self.requests.append(request.path)
            path, _, query = request.path.partition("?")
            if path == "/hop" and int(query) < 3:
                time.sleep(0.3)  # slow, so a click elsewhere can come in between
                reply(request, 302, headers=[("Location", f"/hop?{int(query) + 1}")])
                return
            body = self.pages.get(path, "<!DOCTYPE html><p>third party").encode()
            if path.startswith("/attachment"):
                headers = [("Content-Disposition", f'attachment; filename="{path[1:]}.txt"'),
                           ("Content-Type", "application/octet-stream")]
            else:
                headers = [("Content-Type", "text/html; charset=utf-8")]
            reply(request, 200, body, headers)

        self.server, self.url = serve(handle)

    def saw(self, path):
        return path in self.requests

    def close(self):
        self.server.shutdown()


@pytest.fixture
def third_party():
    site = ThirdParty()
    yield site
    site.close()


def framed(third_party, body, frame_path="/frame", frame_style="width:300px;height:200px"):
    """An app page holding `body` and a frame of the third party's `frame_path`."""
    return (f"<!DOCTYPE html><title>App</title>{body}<iframe id='third' "
            f"src='{third_party.url}{frame_path}' style='position:fixed;right:0;bottom:0;"
            f"{frame_style};border:0'></iframe>")


def test_a_click_in_the_app_lets_no_frame_hand_a_url_to_the_system(desktop, browser, third_party):
    third_party.pages["/frame"] = ("<!DOCTYPE html><script>"
                                   "setTimeout(() => location.href = '/hop?1', 300);</script>")
    shell = engine_with(desktop, framed(third_party, "<a id='go' href='#top' "
                                        "style='position:fixed;left:0;top:0;width:600px;"
                                        "height:400px;display:block'>top</a>"))
    click(desktop, shell, 100, 100)  # the app's own in-page link, while the frame redirects
    wait_for(lambda: third_party.saw("/hop?3"), 20, 0.1, "the frame's redirect chain to end")
    page_comes_past(desktop, shell)
    assert browser() == [], "the frame's redirects were the frame's, not the click's"


def test_one_click_hands_one_url_to_the_system(desktop, browser, third_party):
    target = f"{third_party.url}/opened"
    page = (f"<!DOCTYPE html><title>Many</title><button id='go' style='{FULL_PAGE}' "
            f"onclick=\"for (let i = 0; i < 25; i++) window.open('{target}?n=' + i); "
            f"location.href = '{target}?n=location';\">go</button>")
    shell = engine_with(desktop, page)
    click(desktop, shell)
    wait_for(lambda: browser(), 20, 0.1, "the browser")
    click(desktop, shell)  # a second action: one more, and only one
    wait_for(lambda: len(browser()) >= 2, 20, 0.1, "the second click's URL")
    page_comes_past(desktop, shell)
    # Which of the click's window.open and location comes first is WebKit's; one goes.
    assert len(browser()) == 2, browser()
    assert all(url in (f"{target}?n=0", f"{target}?n=location") for url in browser())
    assert not third_party.requests, "the window itself went nowhere"


@pytest.mark.parametrize("where", ["about:blank", "data:text/html,<p>replaced",
                                   "javascript:'<p>replaced'", "another site"])
def test_a_frame_cannot_replace_the_app(desktop, browser, third_party, where):
    target = f"{third_party.url}/elsewhere" if where == "another site" else where
    # Once clicked inside, the frame waits, sends the top window away, then tells its site.
    third_party.pages["/frame"] = (
        "<!DOCTYPE html><button id='b' style='position:fixed;left:0;top:0;width:100%;height:100%'>"
        f"frame</button><script>document.getElementById('b').onclick = () => "
        "fetch('/clicked') && setTimeout(() => "
        f"{{ try {{ top.location = {json.dumps(target)}; }} catch (e) {{}} "
        "fetch('/sent-away'); }, 500);</script>")
    shell = engine_with(desktop, framed(third_party, "<p id='go'>the app</p>"))
    wait_for(lambda: third_party.saw("/frame"), 20, 0.1, "the frame")
    window = shell.window()
    x, y = [int(v) for v in desktop.geometry(window)]
    click(desktop, shell, x - 150, y - 100)  # inside the frame
    wait_for(lambda: third_party.saw("/sent-away"), 20, 0.1, "the frame's attempt")
    click(desktop, shell, 100, 100)  # back in the app, whose page then sees a key
    page_comes_past(desktop, shell)
    assert any(n.get("attributes", {}).get("id") == "go" for n in shell.tree()), \
        "the app's page is still shown"
    assert not third_party.saw("/elsewhere"), "the window never went there"
    # The user's click in the frame may hand its one URL to the browser, as a clicked link.
    assert browser() == ([target] if where == "another site" else [])


def test_a_frame_starts_no_download_without_the_user_and_the_app_still_does(desktop, downloads,
                                                                             third_party):
    third_party.pages["/frame"] = (
        "<!DOCTYPE html><body><script>for (let i = 1; i <= 5; i++) {"
        "  const f = document.createElement('iframe'); f.style.display = 'none';"
        "  f.src = '/attachment' + i; document.body.appendChild(f); }"
        "setTimeout(() => fetch('/all-asked'), 1000);</script>")
    # The app's own export, from script and without a click, once the frame has tried.
    page = framed(third_party, "<p id='go'>app</p><script>"
                  "addEventListener('keydown', e => { if (e.key === 'e') {"
                  "  const a = document.createElement('a'); a.download = 'export.txt';"
                  "  a.href = URL.createObjectURL(new Blob(['exported']));"
                  "  document.body.appendChild(a); a.click(); } });</script>")
    shell = engine_with(desktop, page)
    wait_for(lambda: third_party.saw("/all-asked"), 20, 0.1, "the frame's five downloads")
    assert all(third_party.saw(f"/attachment{i}") for i in range(1, 6))
    desktop.x("xdotool", "windowactivate", "--sync", str(shell.window()))
    page_comes_past(desktop, shell)  # the page has the keys: a busy machine may be slower
    desktop.x("xdotool", "key", "e")
    wait_save_dialog(shell, "export.txt")
    dialogs = [n for n in shell.tree()
               if n.get("attributes", {}).get("window-type") == "dialog"]
    assert len(dialogs) == 1, dialogs
    assert shell.press("Save")
    wait_for(lambda: (downloads / "export.txt").exists(), 20, 0.1, "the app's export")
    assert sorted(p.name for p in downloads.iterdir()) == ["export.txt"]


def test_a_click_in_the_app_starts_no_download_a_frame_asks_for(desktop, downloads,
                                                                third_party):
    """Whether a download is the user's is its own request's: a frame asking every 300 ms
    cannot ride a click on the app's own page."""
    third_party.pages["/frame"] = (
        "<!DOCTYPE html><body><script>let i = 0; setInterval(() => {"
        "  const f = document.createElement('iframe'); f.style.display = 'none';"
        "  f.src = '/attachment-ride' + (++i); document.body.appendChild(f); }, 300);</script>")
    shell = engine_with(desktop, framed(third_party, f"<p id='go' style='{FULL_PAGE}'>app</p>"))
    asked = lambda: [p for p in third_party.requests if p.startswith("/attachment-ride")]  # noqa
    wait_for(asked, 20, 0.1, "the frame's first download")
    click(desktop, shell, 100, 100)  # the app's own page
    after_click = len(asked())
    wait_for(lambda: len(asked()) >= after_click + 4, 20, 0.1, "four more of the frame's")
    dialogs = lambda: [n for n in shell.tree()  # noqa: E731
                       if n.get("attributes", {}).get("window-type") == "dialog"]
    assert dialogs() == [], "no save dialog for the frame's file"
    page_comes_past(desktop, shell)
    assert dialogs() == [] and list(downloads.iterdir()) == []


def test_a_click_on_a_frames_attachment_link_hands_it_to_the_browser(desktop, browser,
                                                                     third_party):
    """The control: the user's own click in the frame still gets its file, from the browser
    (another site's link goes there), and the app's window asks nothing."""
    third_party.pages["/frame"] = (
        f"<!DOCTYPE html><a href='/attachment-clicked' style='{FULL_PAGE}'>get</a>")
    shell = engine_with(desktop, framed(third_party, "<p id='go'>app</p>"))
    wait_for(lambda: third_party.saw("/frame"), 20, 0.1, "the frame")
    x, y = [int(v) for v in desktop.geometry(shell.window())]
    click(desktop, shell, x - 150, y - 100)  # on the frame's link
    wait_for(lambda: browser() == [f"{third_party.url}/attachment-clicked"], 20, 0.1,
             "the link in the browser")
    click(desktop, shell, 100, 100)  # back in the app, whose page then sees a key
    page_comes_past(desktop, shell)
    assert not [n for n in shell.tree() if n.get("attributes", {}).get("window-type") == "dialog"]


def test_files_a_frame_chose_lend_their_dates_to_nothing_of_the_app(desktop, third_party):
    """A file picked in a frame's input keeps to the frame: the app's page is told nothing of
    it, and a file dropped later on the app's own input does not get its date."""
    picked, dropped = desktop.tmp / "picked.txt", desktop.tmp / "dropped.txt"
    picked.write_text("the frame's")
    dropped.write_text("the app's!!")  # the same size as the frame's file
    os.utime(picked, (1609590896, 1609590896))  # 2021-01-02
    third_party.pages["/frame"] = (
        f"<!DOCTYPE html><input type='file' style='{FULL_PAGE}'><script>"
        "document.querySelector('input').onchange = () => fetch('/frame-chose');</script>")
    page = framed(third_party, (
        f"<input id='go' type='file' style='position:fixed;left:0;top:0;width:60%;"
        "height:100%'><script>"
        "document.getElementById('go').onchange = e => fetch('/report?dropped=' + "
        "  e.target.files[0].name + ':' + e.target.files[0].lastModified);"
        "addEventListener('dragover', () => fetch('/report?over=1'));</script>"),
        frame_style="width:300px;height:200px")
    shell = engine_with(desktop, page)
    wait_for(lambda: third_party.saw("/frame"), 20, 0.1, "the frame")
    x, y = [int(v) for v in desktop.geometry(shell.window())]
    click(desktop, shell, x - 150, y - 100)  # the frame's input
    choose_file(desktop, shell, picked)
    wait_for(lambda: third_party.saw("/frame-chose"), 20, 0.1, "the frame's chosen file")
    drag_files(desktop, shell, [dropped])  # onto the app's input
    said = wait_for(lambda: page_reports(desktop, "dropped"), 20, 0.1, "the app's input")[0]
    name, modified = said.split(":")
    assert name == "dropped.txt" and int(modified) != 1609590896000, said


def test_an_image_pasted_in_a_frame_stays_the_frames(desktop, third_party):
    """With a frame's field focused, a paste is the frame's (WebKit's own, with no image): the
    app's page gets nothing of the clipboard."""
    third_party.pages["/frame"] = (
        "<!DOCTYPE html><textarea style='position:fixed;left:0;top:0;width:100%;height:100%'>"
        "</textarea><script>addEventListener('paste', () => fetch('/frame-pasted'));</script>")
    shell = engine_with(desktop, framed(third_party, PASTE_PAGE))
    wait_for(lambda: third_party.saw("/frame"), 20, 0.1, "the frame")
    own_clipboard(desktop, "image")
    x, y = [int(v) for v in desktop.geometry(shell.window())]
    click(desktop, shell, x - 150, y - 100)  # into the frame's field
    desktop.x("xdotool", "key", "ctrl+v")
    wait_for(lambda: third_party.saw("/frame-pasted"), 20, 0.1, "the frame's paste")
    click(desktop, shell, 100, 100)  # back in the app, whose page then sees a key
    page_comes_past(desktop, shell)
    assert page_reports(desktop, "pasted") == []


def save_dialog_for(shell, names):
    """The name a save dialog has open, among `names`."""
    def shown():
        texts = {n.get("text") for n in shell.tree() if n.get("role") == "text"}
        return [name for name in names if name in texts]
    return wait_for(shown, 20, 0.2, f"a save dialog for one of {names}")


def test_one_save_dialog_at_a_time(desktop, downloads):
    names = ["one.txt", "two.txt", "three.txt"]
    # The app's own attachments, three at once, in hidden frames.
    page = ("<!DOCTYPE html><title>Exports</title><p id='go'>app</p><script>"
            "addEventListener('keydown', e => { if (e.key !== 'e') return;"
            f"  for (const name of {json.dumps(names)}) {{"
            "    const f = document.createElement('iframe'); f.style.display = 'none';"
            "    f.src = '/files/' + name + '?' + Math.random(); document.body.appendChild(f); }"
            "});</script>")
    shell = engine_with(desktop, page, downloads={f"/files/{name}": [name, name] for name in names})
    desktop.x("xdotool", "windowactivate", "--sync", str(shell.window()))
    desktop.x("xdotool", "key", "e")
    shown = save_dialog_for(shell, names)
    assert len(shown) == 1, shown
    assert shell.press("Save")
    wait_for(lambda: (downloads / shown[0]).exists(), 20, 0.1, "the export")
    # The others were dropped while that dialog was open: when the next request's dialog
    # shows, it is the only one.
    desktop.x("xdotool", "key", "e")
    save_dialog_for(shell, names)
    dialogs = [n for n in shell.tree() if n.get("attributes", {}).get("window-type") == "dialog"]
    assert len(dialogs) == 1, dialogs
    assert shell.press("Cancel")
    page_comes_past(desktop, shell)
    assert [p.name for p in downloads.iterdir()] == shown


NOTIFY_AT_LOAD = ("<!DOCTYPE html><title>Notify</title><p id='go'>notify</p><script>"
                  "fetch('/report?permission=' + Notification.permission);"
                  "new Notification('Markup', {body: \"<b>bold</b> &amp; <a href='x'>y</a>\"});"
                  "</script>")


@pytest.mark.parametrize("capabilities, body", [
    ((), "<b>bold</b> &amp; <a href='x'>y</a>"),
    (("body-markup",), "&lt;b&gt;bold&lt;/b&gt; &amp;amp; &lt;a href=&apos;x&apos;&gt;y&lt;/a&gt;"),
], ids=["plain server", "markup server"])
def test_the_apps_pages_notify_from_the_start_and_their_text_stays_text(desktop, capabilities,
                                                                        body):
    server = NotificationServer(desktop, capabilities)
    engine_with(desktop, NOTIFY_AT_LOAD)
    wait_for(lambda: server.calls("Notify"), 20, 0.1, "the notification")
    assert page_reports(desktop, "permission") == ["granted"]
    assert server.calls("Notify")[0]["body"] == body


@pytest.mark.parametrize("usual_port", [True, False], ids=["usual port", "another port"])
def test_the_engines_page_notifies_from_its_first_load_in_a_fresh_process_only_off_its_port(
        desktop, usual_port):
    """Its origin known only at readiness, after the start page's process started: on the
    engine's usual port that process already holds the permission; on another a fresh one does."""
    server = NotificationServer(desktop)
    desktop.install_shell()
    go = desktop.tmp / "ready"
    with port_8788() if usual_port else contextlib.nullcontext():
        desktop.engine(script_page=NOTIFY_AT_LOAD, ready_when=str(go),
                       **({"port": 8788} if usual_port else {}))
        shell = desktop.launch()
        wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()),
                 30, 0.2, "the start page")
        start_page_process = wait_for(lambda: web_processes(shell.pid), 10, 0.1,
                                      "the start page's web process")
        go.touch()
        wait_for(lambda: server.calls("Notify"), 30, 0.1, "the notification")
        assert page_reports(desktop, "permission") == ["granted"]
        assert (web_processes(shell.pid) == start_page_process) == usual_port
        shell.close()
        assert shell.wait_exit() == 0


NOTIFY_ON_N = ("<!DOCTYPE html><title>Notify</title><p id='go'>notify</p><script>"
               "addEventListener('keydown', e => { if (e.key === 'n') "
               "  new Notification('Markup', {body: '<b>bold</b>'}); });</script>")


def test_a_notification_server_that_starts_later_gets_bodies_it_can_read(desktop):
    """No server at the first notification: what it renders is asked again, not taken as
    plain text for good."""
    shell = engine_with(desktop, NOTIFY_ON_N)
    in_window(desktop, shell, "key", "n")
    page_comes_past(desktop, shell)  # the page's first notification has gone nowhere
    server = NotificationServer(desktop, ("body-markup",))
    in_window(desktop, shell, "key", "n")
    wait_for(lambda: server.calls("Notify"), 20, 0.1, "the notification")
    assert server.calls("Notify")[0]["body"] == "&lt;b&gt;bold&lt;/b&gt;"


def test_the_download_notice_names_the_file_as_the_server_reads_it(desktop, downloads):
    """A file name is text, escaped only for a server that reads markup, as a page's text."""
    server = NotificationServer(desktop)  # plain text
    shell = engine_with(desktop, link_page("/a&b.txt"),
                        downloads={"/a&b.txt": ["a&b.txt", "the report"]})
    click(desktop, shell)
    wait_save_dialog(shell, "a&b.txt")
    assert shell.press("Save")
    told = wait_for(lambda: server.calls("Notify"), 20, 0.1, "the notification")[0]
    assert told["body"] == "a&b.txt"


def test_a_frame_of_another_site_cannot_notify(desktop, third_party):
    server = NotificationServer(desktop)
    third_party.pages["/frame"] = (
        "<!DOCTYPE html><script>const r = (w) => fetch('/report?' + w);"
        "r('permission=' + Notification.permission);"
        "Notification.requestPermission().then(p => { r('asked=' + p);"
        "  new Notification('from the frame'); r('tried'); });</script>")
    page = framed(third_party, "<p id='go'>app</p><script>addEventListener('keydown', () => "
                  "new Notification('from the app'));</script>")
    shell = engine_with(desktop, page)
    wait_for(lambda: third_party.saw("/report?tried"), 20, 0.1, "the frame's attempt")
    page_comes_past(desktop, shell)  # the app's own notification comes after it
    wait_for(lambda: server.calls("Notify"), 20, 0.1, "the app's notification")
    assert [c["summary"] for c in server.calls("Notify")] == ["from the app"]
    frame_said = [unquote(p) for p in third_party.requests if p.startswith("/report?")]
    assert "/report?permission=granted" not in frame_said, frame_said
    assert "/report?asked=granted" not in frame_said, frame_said
