"""What the window keeps between runs, as a browser and a desktop app do: its pages' cookies and
storage, its size, maximised state and zoom. Each test runs the shell twice on one home."""
import signal
import socket
import urllib.parse

import pytest

from conftest import wait_for

YEAR = 365 * 24 * 3600

# Reports what it finds from the last run, then writes the same again: cookies from the page's
# response (below) and from script, one with a lifetime and one for the session each, local
# storage and an IndexedDB record.
STORAGE_PAGE = """<!DOCTYPE html><title>Storage</title><p id='go'>storage</p><script>
const report = (what, value) => fetch('/report?' + what + '=' + encodeURIComponent(value));
function database() {
  return new Promise((done, failed) => {
    const open = indexedDB.open('kept', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('things');
    open.onsuccess = () => done(open.result);
    open.onerror = () => failed(open.error);
  });
}
(async () => {
  await report('cookie', document.cookie);
  await report('local', localStorage.getItem('kept'));
  const db = await database();
  const found = await new Promise(done => {
    const get = db.transaction('things').objectStore('things').get('kept');
    get.onsuccess = () => done(get.result);
    get.onerror = () => done('error');
  });
  await report('idb', found);
  document.cookie = 'script=1; max-age=YEAR; path=/';
  document.cookie = 'scriptsession=1; path=/';
  localStorage.setItem('kept', 'local value');
  await new Promise(done => {
    const put = db.transaction('things', 'readwrite');
    put.objectStore('things').put('idb value', 'kept');
    put.oncomplete = done;
  });
  await report('written', 'yes');
})().catch(e => report('error', e));
</script>""".replace("YEAR", str(YEAR))

COOKIE_HEADERS = {"/": [["Set-Cookie", f"header=1; Max-Age={YEAR}; Path=/"],
                        ["Set-Cookie", "headersession=1; Path=/"]]}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def reports(desktop):
    """What the page reported, by name (the newest value of each)."""
    found = {}
    for event in desktop.engine_events("request"):
        if event["path"].startswith("/report?"):
            name, _, value = event["path"][len("/report?"):].partition("=")
            found[name] = urllib.parse.unquote(value)
    return found


def run_storage_page(desktop, port, launch=None):
    """One run of the shell on the storage page until it has written; returns its reports and
    the Cookie header of its page request."""
    desktop.engine_log.unlink(missing_ok=True)
    desktop.engine(script_page=STORAGE_PAGE, port=port, headers=COOKIE_HEADERS)
    shell = (launch or desktop.launch)()
    found = wait_for(lambda: reports(desktop) if {"written", "error"} & set(reports(desktop))
                     else None, 60, 0.2, "the page to write its data")
    page_request = [e for e in desktop.engine_events("request") if e["path"] == "/"][0]
    shell.close()
    assert shell.wait_exit() == 0
    return found, page_request.get("cookie") or ""


def cookie_names(text):
    return sorted(part.split("=")[0].strip() for part in text.split(";") if "=" in part)


def test_cookies_and_storage_come_back_after_a_restart(desktop):
    desktop.install_shell()
    port = free_port()
    first, sent = run_storage_page(desktop, port)
    assert "error" not in first, first
    assert cookie_names(first["cookie"]) == ["header", "headersession"], "the page's own"
    assert first["local"] == "null" and first["idb"] == "undefined"
    assert sent == ""

    second, sent = run_storage_page(desktop, port)
    print(f"second run: page request Cookie: {sent!r}; the page found {second}")
    assert cookie_names(sent) == ["header", "script"], "persistent cookies, and only those"
    # The response set its session cookie once more; the script's is gone.
    assert cookie_names(second["cookie"]) == ["header", "headersession", "script"]
    assert second["local"] == "local value" and second["idb"] == "idb value"
    data = desktop.home / "data/ai.orvel.vt"
    assert (data / "cookies.sqlite").is_file(), sorted(p.name for p in data.iterdir())


def test_a_read_only_home_gets_a_working_window_and_nothing_written(desktop):
    """With the home read-only, the window opens and its pages work for the run; their data
    is not kept, and nothing is written."""
    desktop.install_shell()
    home = desktop.home
    before = sorted(str(p) for p in home.rglob("*"))
    # Root ignores permissions; a read-only mount binds even root. The runtime folder (the
    # bus, the accessibility bus) stays writable, as it is on a real desktop.
    runtime = home / "runtime"
    script = (f"mount --bind '{home}' '{home}' && mount -o remount,bind,ro '{home}' && "
              f"mount --bind '{runtime}' '{runtime}' && exec '{desktop.app_dir / 'orvel-vt'}'")

    def launch():
        return desktop.launch("/usr/bin/unshare", ["--mount", "--propagation", "private",
                                                   "sh", "-c", script])

    found, _ = run_storage_page(desktop, free_port(), launch)
    assert "error" not in found, found
    assert found["written"] == "yes"
    after = sorted(str(p) for p in home.rglob("*") if not str(p).startswith(str(runtime)))
    assert after == [p for p in before if not p.startswith(str(runtime))]


# -- the window's size, maximised state and zoom -------------------------------------------

ZOOM_PAGE = ("<!DOCTYPE html><title>Zoom</title><p id='go'>zoom</p><script>"
             "let n = 0; const report = () => fetch('/report?width' + (n++) + '=' + innerWidth);"
             "report(); addEventListener('resize', report);</script>")


def state_file(desktop):
    return desktop.home / ".local/state/ai.orvel.vt/window-state.ini"


def page_widths(desktop):
    return [int(e["path"].rsplit("=", 1)[1]) for e in desktop.engine_events("request")
            if e["path"].startswith("/report?width")]


def start(desktop):
    desktop.engine_log.unlink(missing_ok=True)
    desktop.engine(script_page=ZOOM_PAGE)
    shell = desktop.launch()
    window = shell.window()
    wait_for(lambda: page_widths(desktop), 30, 0.1, "the page's width")
    return shell, window


def maximised(desktop, window):
    state = desktop.xprop(window, "_NET_WM_STATE")
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def close(shell):
    shell.close()
    assert shell.wait_exit() == 0


def test_the_window_comes_back_at_its_size_maximised_state_and_zoom(desktop):
    desktop.install_shell()
    shell, window = start(desktop)
    assert desktop.geometry(window) == (1180, 820), "the first start"
    desktop.x("xdotool", "windowsize", "--sync", str(window), "900", "700")
    wait_for(lambda: desktop.geometry(window) == (900, 700), 20, 0.1, "the new size")
    width_at_100 = wait_for(lambda: [w for w in page_widths(desktop) if w <= 900], 20, 0.1,
                            "the page's width at 900 pixels")[-1]
    desktop.x("xdotool", "windowactivate", "--sync", str(window))
    for _ in range(2):
        before = len(page_widths(desktop))
        desktop.x("xdotool", "key", "ctrl+plus")
        wait_for(lambda: len(page_widths(desktop)) > before, 20, 0.1, "the zoomed width")
    close(shell)
    assert "zoom=1.2" in state_file(desktop).read_text()

    shell, window = start(desktop)
    assert desktop.geometry(window) == (900, 700)
    assert not maximised(desktop, window)
    zoomed = page_widths(desktop)[-1]
    print(f"page width: {width_at_100} at 100 %, {zoomed} after the restart")
    assert abs(zoomed - width_at_100 / 1.2) <= 2, "120 % again"
    desktop.x("wmctrl", "-i", "-r", hex(window), "-b", "add,maximized_vert,maximized_horz")
    wait_for(lambda: maximised(desktop, window), 20, 0.1, "the window maximised")
    close(shell)

    shell, window = start(desktop)
    wait_for(lambda: maximised(desktop, window), 20, 0.1, "the window maximised again")
    desktop.x("wmctrl", "-i", "-r", hex(window), "-b", "remove,maximized_vert,maximized_horz")
    wait_for(lambda: desktop.geometry(window) == (900, 700), 20, 0.1,
             "the size from before the maximising")
    close(shell)


@pytest.mark.parametrize("contents", [
    pytest.param(b"\x00\xff garbage [[[", id="corrupt"),
    pytest.param(b"[main]\nwidth=100\nheight=99999\nmaximized=false\nzoom=1\n", id="absurd size"),
    pytest.param(b"[main]\nwidth=50\nheight=50\nmaximized=false\nzoom=1\n", id="below the minimum"),
    pytest.param(b"[main]\nwidth=20000\nheight=20000\nmaximized=false\nzoom=1\n",
                 id="beyond the screen"),
])
def test_an_unusable_state_file_gives_a_window_that_fits(desktop, contents):
    desktop.install_shell()
    state_file(desktop).parent.mkdir(parents=True)
    state_file(desktop).write_bytes(contents)
    shell, window = start(desktop)
    width, height = desktop.geometry(window)
    print(f"{contents[:40]!r}: {width} x {height}")
    assert 380 <= width <= 1920 and 560 <= height <= 1080
    if b"garbage" in contents or b"99999" in contents:
        assert (width, height) == (1180, 820)
    close(shell)
    assert b"[main]" in state_file(desktop).read_bytes(), "replaced by a good one at the close"


def test_a_state_file_that_cannot_be_written_changes_nothing(desktop):
    desktop.install_shell()
    folder = state_file(desktop).parent
    folder.mkdir(parents=True)
    state_file(desktop).mkdir()  # in the way of the file: no write can succeed
    shell, window = start(desktop)
    desktop.x("xdotool", "windowsize", "--sync", str(window), "900", "700")
    close(shell)
    out, err = shell.output()
    assert err == ""
    # No temporary file left beside it; the graphics probe's answer is kept as usual.
    assert sorted(p.name for p in folder.iterdir()) == ["graphics-probe", "window-state.ini"]
    assert state_file(desktop).is_dir()


def test_a_shell_stopped_by_a_signal_keeps_the_window_as_it_was(desktop):
    desktop.install_shell()
    shell, window = start(desktop)
    desktop.x("xdotool", "windowsize", "--sync", str(window), "1000", "640")
    wait_for(lambda: desktop.geometry(window) == (1000, 640), 20, 0.1, "the new size")
    wait_for(lambda: page_widths(desktop)[-1] <= 1000, 20, 0.1, "the page laid out anew")
    shell.process.send_signal(signal.SIGTERM)
    assert shell.wait_exit() == 0
    shell, window = start(desktop)
    assert desktop.geometry(window) == (1000, 640)
    close(shell)
