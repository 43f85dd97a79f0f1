"""The window as part of the desktop: it follows the desktop's dark style and checks spelling
as the user types."""
import json
import subprocess
import time
from pathlib import Path

import pytest

from conftest import PYTHON, wait_for
from test_pages import engine_with

HERE = Path(__file__).resolve().parent

SCHEME_PAGE = ("<!DOCTYPE html><title>Scheme</title><p id='go'>scheme</p><script>"
               "const dark = matchMedia('(prefers-color-scheme: dark)'); let n = 0;"
               "const report = () => fetch('/report?dark' + (n++) + '=' + dark.matches);"
               "report(); dark.addEventListener('change', report);</script>")


def scheme_reports(desktop):
    return [e["path"].rsplit("=", 1)[1] == "true" for e in desktop.engine_events("request")
            if e["path"].startswith("/report?dark")]


def menu_bar_is_dark(desktop, window):
    image = desktop.screenshot(window, "menu-bar.png")
    width, _ = desktop.geometry(window)
    red, green, blue = (int(desktop.pixel(image, width - 30, 10)[i:i + 2], 16) for i in (0, 2, 4))
    return (red + green + blue) / 3 < 128


def start_on_scheme_page(desktop, env=None):
    desktop.install_shell()
    desktop.engine(script_page=SCHEME_PAGE)
    shell = desktop.launch(env=env)
    window = shell.window()
    wait_for(lambda: scheme_reports(desktop), 30, 0.1, "the page's colour scheme")
    return shell, window


def wait_scheme(desktop, window, dark):
    wait_for(lambda: scheme_reports(desktop)[-1] == dark, 20, 0.1,
             f"prefers-color-scheme: {'dark' if dark else 'light'}")
    wait_for(lambda: menu_bar_is_dark(desktop, window) == dark, 20, 0.2,
             f"a {'dark' if dark else 'light'} menu bar")


def test_the_portals_dark_style_is_followed_while_the_shell_runs(desktop):
    portal = subprocess.Popen([PYTHON, str(HERE / "fake_portal.py"), "2"], env=desktop.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    desktop.processes.append(portal)
    assert portal.stdout.readline().strip() == "ready"
    shell, window = start_on_scheme_page(desktop)
    wait_scheme(desktop, window, dark=False)
    for scheme, dark in ((1, True), (0, False), (1, True), (2, False)):
        portal.stdin.write(f"{scheme}\n")
        portal.stdin.flush()
        wait_scheme(desktop, window, dark)
    shell.close()
    assert shell.wait_exit() == 0


def shared_color_scheme(session):
    """An environment whose settings backend other processes share, as dconf is on a desktop,
    and a function that sets GNOME's color-scheme in it."""
    env = dict(session.env, GSETTINGS_BACKEND="keyfile")

    def set_scheme(value):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                        value], env=env, check=True, timeout=30)

    return env, set_scheme


def test_without_a_portal_gnomes_own_setting_is_followed(desktop):
    env, gsettings = shared_color_scheme(desktop)
    gsettings("prefer-dark")
    shell, window = start_on_scheme_page(desktop, env)
    wait_scheme(desktop, window, dark=True)
    gsettings("default")
    wait_scheme(desktop, window, dark=False)
    gsettings("prefer-dark")
    wait_scheme(desktop, window, dark=True)
    shell.close()
    assert shell.wait_exit() == 0


TEXTAREA_PAGE = ("<!DOCTYPE html><title>Write</title><textarea id='go' style='position:fixed;"
                 "left:0;top:0;width:100%;height:100%;font-size:40px;margin:0;border:0;"
                 "padding:4px'></textarea>")


def menu_items(shell):
    return [n.get("name") for n in shell.tree()
            if n.get("role") in ("menu item", "check menu item")
            and n.get("name") not in ("Chat", "Setup and downloads")]


def test_misspellings_get_suggestions_ignore_and_learn(desktop):
    shell = engine_with(desktop, TEXTAREA_PAGE)
    window = shell.window()
    desktop.x("xdotool", "windowactivate", "--sync", str(window))
    desktop.x("xdotool", "mousemove", "--window", str(window), "300", "300", "click", "1")
    desktop.x("xdotool", "type", "--delay", "20", "mispeled ")
    wait_for(lambda: any("mispeled" in (n.get("text") or "") for n in shell.tree()), 20, 0.2,
             "the typed word")

    def suggestions():
        # Right on the word: the menu of a misspelling lists its guesses first.
        desktop.x("xdotool", "key", "Escape")
        desktop.x("xdotool", "mousemove", "--window", str(window), "60", "60", "click", "3")
        time.sleep(0.5)
        items = menu_items(shell)
        return items if "Ignore Spelling" in items else None

    items = wait_for(suggestions, 30, 0.5, "the context menu of a misspelling")
    print(f"context menu on 'mispeled': {items}")
    assert "misspelled" in items
    assert "Learn Spelling" in items
    desktop.x("xdotool", "key", "Escape")


FULL_PAGE = ("position:fixed;left:0;top:0;width:100%;height:100%;display:block;"
             "font-size:40px")

# Each click on the page: the first asks for permission; then clicks notify, with one tag,
# except the third, which closes the one shown.
NOTIFY_PAGE = f"""<!DOCTYPE html><title>Notify</title>
<button id='go' style='{FULL_PAGE}'>notify</button><script>
let clicks = 0, shown = null;
const report = (what) => fetch('/report?' + what);
document.getElementById('go').onclick = async () => {{
  const k = ++clicks;
  if (k === 1) report('permission=' + await Notification.requestPermission());
  if (k === 3) {{ shown.close(); return; }}
  const n = new Notification('Hello ' + k, {{body: 'From the page ' + k, tag: 'chat'}});
  n.onclick = () => report('click=' + k);
  n.onclose = () => report('close=' + k);
  shown = n;
}};
</script>"""


class NotificationServer:
    def __init__(self, desktop, capabilities=()):
        self.log = desktop.tmp / "notifications.log"
        self.process = subprocess.Popen([PYTHON, str(HERE / "fake_notifications.py"),
                                         str(self.log), *capabilities], env=desktop.env,
                                        stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        desktop.processes.append(self.process)
        assert self.process.stdout.readline().strip() == "ready"

    def calls(self, kind=None):
        try:
            lines = self.log.read_text().splitlines()
        except FileNotFoundError:
            return []
        calls = [json.loads(line) for line in lines]
        return [c for c in calls if kind is None or c["call"] == kind]

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()


def page_reports(desktop, name):
    return [e["path"].split("=", 1)[1] for e in desktop.engine_events("request")
            if e["path"].startswith(f"/report?{name}=")]


def test_notifications_reach_the_desktop_and_a_click_comes_back(desktop):
    server = NotificationServer(desktop)
    shell = engine_with(desktop, NOTIFY_PAGE)
    window = shell.window()

    def click_page(expected_calls):
        desktop.x("xdotool", "mousemove", "--window", str(window), "400", "400", "click", "1")
        return wait_for(lambda: len(server.calls()) >= expected_calls and server.calls(), 20,
                        0.1, f"{expected_calls} calls to the notification server")

    first = click_page(1)[0]
    assert page_reports(desktop, "permission") == ["granted"]
    print(f"first notification: {first}")
    assert first["call"] == "Notify" and first["summary"] == "Hello 1"
    assert first["body"] == "From the page 1"
    assert first["app_name"] == "Orvel VT" and first["app_icon"] == "ai.orvel.vt"
    assert first["hints"]["desktop-entry"] == "ai.orvel.vt"
    assert "default" in first["actions"]

    second = click_page(2)[1]
    assert second["call"] == "Notify" and second["summary"] == "Hello 2"
    assert second["replaces_id"] == first["id"], "the same tag takes the first one's place"

    closed = click_page(3)[2]
    assert closed == {"call": "CloseNotification", "id": second["id"]}
    wait_for(lambda: "2" in page_reports(desktop, "close"), 20, 0.1, "the page's close event")

    fourth = click_page(4)[3]
    assert fourth["call"] == "Notify" and fourth["replaces_id"] == 0
    desktop.minimise(window)
    server.send(f"malformed {fourth['id']}")  # a broken server's signals change nothing
    server.send(f"click {fourth['id']}")
    wait_for(lambda: page_reports(desktop, "click") == ["4"], 20, 0.1, "the page's click event")
    wait_for(lambda: f"0x{window:x}" in desktop.xprop_root("_NET_ACTIVE_WINDOW"), 20, 0.1,
             "the window raised and focused")
    wait_for(lambda: "4" in page_reports(desktop, "close"), 20, 0.1,
             "the close event of the dismissed notification")
    assert len(server.calls("Notify")) == 3, "nothing shown twice"
    shell.close()
    assert shell.wait_exit() == 0
    _, err = shell.output()
    assert "CRITICAL" not in err, err
