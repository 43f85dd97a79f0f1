"""The application menu, one shell per session bus, and pages that can run nothing."""
import json
import subprocess
import time
import urllib.parse

import pytest

from conftest import processes_running, wait_for


def test_menu_does_nothing_before_readiness(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch()
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()), 30,
             0.2, "the start page")
    shell.activate_menu_item("Setup and downloads")
    shell.activate_menu_item("Chat")
    time.sleep(1.5)
    assert desktop.engine_events("request") == []
    assert any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree())


def test_menu_has_one_submenu_with_two_items(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch()
    tree = wait_for(lambda: [n for n in shell.tree() if n.get("role") == "menu bar"] and shell.tree(),
                    30, 0.2, "the menu bar")
    bar = next(i for i, n in enumerate(tree) if n.get("role") == "menu bar")
    below = []
    for node in tree[bar + 1:]:
        if node["depth"] <= tree[bar]["depth"]:
            break
        below.append((node["depth"] - tree[bar]["depth"], node.get("role"), node.get("name")))
    assert below == [(1, "menu", "Orvel VT"), (2, "menu item", "Chat"),
                     (2, "menu item", "Setup and downloads")]


def test_menu_goes_to_the_engines_pages_on_127_0_0_1(desktop):
    desktop.install_shell()
    # The engine names localhost; the menu still builds its addresses on 127.0.0.1.
    desktop.engine(ready='ORVELVT_READY {"url":"http://localhost:{port}/"}\n')
    shell = desktop.launch()
    desktop.wait_request("/")
    port = desktop.engine_events("ready")[0]["port"]
    shell.activate_menu_item("Setup and downloads")
    setup = desktop.wait_request("/setup")[0]
    assert setup["host"] == f"127.0.0.1:{port}"
    wait_for(lambda: any(n.get("text") == "fake setup page" for n in shell.tree()), 30, 0.2,
             "the setup page")
    shell.activate_menu_item("Chat")
    chat = wait_for(lambda: [e for e in desktop.engine_events("request")
                             if e["path"] == "/" and e["host"] == f"127.0.0.1:{port}"],
                    what="the chat page on 127.0.0.1")
    assert chat


def engines_started(desktop):
    return len(desktop.engine_events("start"))


def test_second_launch_forwards_and_exits_0(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    first = desktop.launch()
    window = first.window()
    wait_for(lambda: engines_started(desktop) == 1, what="the first engine")

    started = time.monotonic()
    second = desktop.launch(args=["--extra", "argument"])
    assert second.wait_exit() == 0
    print(f"second launch took {time.monotonic() - started:.3f} s")
    assert second.output() == ("", "")
    time.sleep(1)
    assert desktop.visible_windows() == [window]
    assert engines_started(desktop) == 1
    assert first.process.poll() is None
    # The first window goes on to its start page, whenever its pages are up.
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in first.tree()),
             what="the first window's start page")


@pytest.mark.parametrize("startup_id", [None, "launcher-42-host-orvel-vt-0"])
def test_second_launch_restores_and_focuses_a_minimised_window(desktop, startup_id):
    desktop.install_shell()
    desktop.engine(ready=None)
    first = desktop.launch()
    window = first.window()
    desktop.minimise(window)
    # A launcher's startup id travels to the running window too, so its busy cursor ends.
    env = dict(desktop.env, **({"DESKTOP_STARTUP_ID": startup_id} if startup_id else {}))
    assert desktop.launch(env=env).wait_exit() == 0
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in desktop.xprop(window, "_NET_WM_STATE"),
             what="the window to be restored")
    wait_for(lambda: hex(window) in desktop.xprop_root("_NET_ACTIVE_WINDOW"),
             what="the window to be active")


def test_ten_launches_at_once_give_one_window_and_one_engine(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shells = [desktop.launch() for _ in range(10)]
    codes = []
    deadline = time.monotonic() + 60  # about a second on a quiet machine
    for shell in shells:
        try:
            codes.append(shell.wait_exit(timeout=max(0.1, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            codes.append(None)
    assert codes.count(None) == 1, codes
    assert codes.count(0) == 9, codes
    wait_for(lambda: len(desktop.visible_windows()) == 1, what="one window")
    time.sleep(1)
    assert len(desktop.visible_windows()) == 1
    assert engines_started(desktop) == 1


def test_raw_peers_get_replies_and_cannot_upset_the_shell(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch()
    shell.window()
    dest = ["--dest", "ai.orvel.vt.SingleInstance", "--object-path", "/ai/orvel/vt/SingleInstance"]
    ok = subprocess.run(["gdbus", "call", "--session", *dest, "--method",
                         "org.SingleInstance.DBus.ExecuteCallback", "['a','b']", "/tmp"],
                        env=desktop.env, capture_output=True, text=True, timeout=30)
    assert ok.returncode == 0 and ok.stdout.strip() == "()", ok
    wrong = subprocess.run(["dbus-send", "--session", "--print-reply",
                            "--dest=ai.orvel.vt.SingleInstance", "/ai/orvel/vt/SingleInstance",
                            "org.SingleInstance.DBus.ExecuteCallback", "string:x"],
                           env=desktop.env, capture_output=True, text=True, timeout=30)
    assert wrong.returncode != 0 and "InvalidArgs" in wrong.stderr, wrong
    elsewhere = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=ai.orvel.vt.SingleInstance", "/ai/orvel/vt",
                                "org.SingleInstance.DBus.ExecuteCallback", "string:x"],
                               env=desktop.env, capture_output=True, text=True, timeout=30)
    assert elsewhere.returncode != 0
    assert shell.process.poll() is None
    assert len(desktop.visible_windows()) == 1


def test_without_a_session_bus_launches_run_side_by_side(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    env = dict(desktop.env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={desktop.tmp}/no-bus-here")
    first = desktop.launch(env=env)
    second = desktop.launch(env=env)
    wait_for(lambda: len(desktop.visible_windows()) == 2, what="two windows")
    wait_for(lambda: engines_started(desktop) == 2, what="two engines")
    assert first.process.poll() is None and second.process.poll() is None


def test_a_name_held_by_something_else_fails_the_launch(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    squatter = subprocess.Popen(
        ["/usr/bin/python3", "-c",
         "from gi.repository import Gio, GLib\n"
         "c = Gio.bus_get_sync(Gio.BusType.SESSION)\n"
         "c.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',"
         " 'RequestName', GLib.Variant('(su)', ('ai.orvel.vt.SingleInstance', 4)), None, 0, -1)\n"
         "print('held', flush=True)\n"
         "GLib.MainLoop().run()\n"],
        env=desktop.env, stdout=subprocess.PIPE)
    desktop.processes.append(squatter)
    assert squatter.stdout.readline().strip() == b"held"
    shell = desktop.launch()
    assert shell.wait_exit() != 0
    _, err = shell.output()
    assert err.startswith("error while building Orvel VT: failed to forward arguments to the "
                          "running instance: "), err
    assert desktop.visible_windows() == []
    assert engines_started(desktop) == 0


def test_after_the_first_shell_exits_the_next_launch_is_first(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    first = desktop.launch()
    first.window()
    first.close()
    assert first.wait_exit() == 0
    wait_for(lambda: not processes_running(desktop.app_dir), what="the first engine to go")
    second = desktop.launch()
    second.window()
    assert second.process.poll() is None
    wait_for(lambda: engines_started(desktop) == 2, what="the second shell's engine")


PROBE_PAGE = """<!DOCTYPE html><title>probe</title><h1 id="page">probe</h1><script>
const report = {
  webkit: typeof window.webkit,
  handlers: !!(window.webkit && window.webkit.messageHandlers),
  extensible: Object.isExtensible(Object.prototype),
  frozen: Object.isFrozen(Object.prototype),
  added: (() => { try { Object.prototype.probeAdded = 1; return ({}).probeAdded === 1; }
                  catch (e) { return String(e); } })(),
  globals: Object.getOwnPropertyNames(window).filter(n => /tauri|orvel|ipc|bridge|invoke/i.test(n)),
};
new Image().src = '/report?' + encodeURIComponent(JSON.stringify(report));
</script>"""


def test_engine_pages_find_no_bridge_and_an_unfrozen_prototype(desktop):
    desktop.install_shell()
    desktop.engine(script_page=PROBE_PAGE)
    desktop.launch()
    request = wait_for(lambda: [e for e in desktop.engine_events("request")
                                if e["path"].startswith("/report?")], what="the page's report")[0]
    report = json.loads(urllib.parse.unquote(request["path"].split("?", 1)[1]))
    assert report == {"webkit": "undefined", "handlers": False, "extensible": True,
                      "frozen": False, "added": True, "globals": []}


def test_menu_activations_through_the_accessibility_tree_print_nothing(desktop):
    shell = desktop.running_shell()
    for item, path in (("Setup and downloads", "/setup"), ("Chat", "/"),
                       ("Setup and downloads", "/setup")):
        before = len([e for e in desktop.engine_events("request") if e["path"] == path])
        shell.activate_menu_item(item)
        wait_for(lambda: len([e for e in desktop.engine_events("request")
                              if e["path"] == path]) > before, 30, 0.1, f"{item} navigated")
    shell.close()
    assert shell.wait_exit() == 0
    assert shell.output() == ("", ""), "the shell prints nothing after start-up"
