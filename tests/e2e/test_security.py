"""What pages, peers and engines can and cannot make the shell do."""
import json
import os
import subprocess
import time
import urllib.parse
from pathlib import Path

from conftest import wait_for

# Script run in the start page itself (through a javascript: URL that an engine names): it asks
# the shell's own scheme for paths other than the page, looks for a bridge, and reports to the
# engine's server.
START_PAGE_PROBE = """(async () => {
  const paths = ['/index.html', '/', '/../index.html', '/%2e%2e/index.html', '/index.html/',
                 '/INDEX.HTML', '/etc/passwd', '/%2F..%2Fetc%2Fpasswd', '/ui/index.html'];
  const status = {};
  for (const p of paths) {
    try { status[p] = (await fetch('orvel://localhost' + p)).status; }
    catch (e) { status[p] = 'error'; }
  }
  const report = {origin: location.href, status,
                  webkit: typeof window.webkit,
                  globals: Object.getOwnPropertyNames(window).filter(
                    n => /tauri|orvel|ipc|bridge|invoke/i.test(n))};
  new Image().src = 'http://127.0.0.1:PORT/report?' + encodeURIComponent(JSON.stringify(report));
})()"""


def test_start_page_reaches_only_its_own_page_and_no_bridge(desktop):
    desktop.install_shell()
    script = START_PAGE_PROBE.replace("\n", " ")
    # Ready once the start page is on screen, so the script runs there.
    ready = json.dumps({"url": "javascript:" + script}).replace("PORT", "{port}")
    go = desktop.tmp / "ready-now"
    desktop.engine(ready_when=str(go), ready=f"ORVELVT_READY {ready}\n")
    shell = desktop.launch()
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()), 30,
             0.2, "the start page")
    go.touch()
    request = wait_for(lambda: [e for e in desktop.engine_events("request")
                                if e["path"].startswith("/report?")], 60, 0.1,
                       "the start page's report")[0]
    report = json.loads(urllib.parse.unquote(request["path"].split("?", 1)[1]))
    assert report["origin"] == "orvel://localhost/index.html"
    assert report["webkit"] == "undefined" and report["globals"] == []
    status = report["status"]
    assert status.pop("/index.html") == 200
    # The URL parser folds "/../index.html" into "/index.html" before the shell sees it.
    assert status.pop("/../index.html") == 200
    assert set(status.values()) == {404}, status


def test_single_instance_object_survives_hostile_calls(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch()
    window = shell.window()
    hostile = subprocess.run(["/usr/bin/python3", "-c", """
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
name, path, iface = 'ai.orvel.vt.SingleInstance', '/ai/orvel/vt/SingleInstance', 'org.SingleInstance.DBus'
def call(path, method, body, interface=iface):
    try:
        bus.call_sync(name, path, interface, method, body, None, 0, 20000)
        return 'reply'
    except GLib.Error as e:
        return Gio.DBusError.get_remote_error(e) or e.message
print(call(path, 'ExecuteCallback', GLib.Variant('(ass)', (['x'] * 100000, '/'))))
print(call(path, 'ExecuteCallback', GLib.Variant('(as)', (['x'],))))
print(call(path, 'ExecuteCallback', GLib.Variant('(sas)', ('/', ['x']))))
print(call(path, 'ExecuteCallback', None))
print(call(path, 'Other', None))
print(call('/ai/orvel/vt', 'ExecuteCallback', GLib.Variant('(ass)', (['x'], '/'))))
print(call(path, 'Get', GLib.Variant('(ss)', (iface, 'x')), 'org.freedesktop.DBus.Properties'))
"""], env=desktop.env, capture_output=True, text=True, timeout=120)
    answers = hostile.stdout.split("\n")[:7]
    print(answers)
    assert answers[0] == "reply", hostile.stderr
    assert answers[1:4] == ["org.freedesktop.DBus.Error.InvalidArgs"] * 3
    assert answers[4] == "org.freedesktop.DBus.Error.UnknownMethod"
    assert answers[5].startswith("org.freedesktop.DBus.Error.Unknown")
    assert answers[6].startswith("org.freedesktop.DBus.Error.Unknown")
    time.sleep(0.5)
    assert shell.process.poll() is None
    assert desktop.visible_windows() == [window]
    assert len(desktop.engine_events("start")) == 1


def test_the_shell_writes_no_file_of_its_own(desktop):
    desktop.install_shell()
    desktop.engine()
    home = Path(desktop.env["HOME"])
    before = {p for p in home.rglob("*")}
    shell = desktop.launch()
    desktop.wait_request("/")
    shell.activate_menu_item("Setup and downloads")
    desktop.wait_request("/setup")
    shell.close()
    assert shell.wait_exit() == 0
    written = sorted(str(p.relative_to(home)) for p in set(home.rglob("*")) - before
                     if p.is_file())
    # The web view's own website data and caches, and the window's kept state, live under the
    # application's identifier; the spell checker keeps the user's learnt words where every
    # Enchant program does; GPU drivers and the accessibility bus keep their own caches and
    # sockets.
    own = [p for p in written
           if not (p.startswith(("data/ai.orvel.vt/", "cache/ai.orvel.vt/", "runtime/",
                                 ".local/state/ai.orvel.vt/", "config/enchant/"))
                   or "mesa_shader_cache" in p)]
    print("\n".join(written))
    assert own == [], own
    assert sorted(p.name for p in desktop.app_dir.iterdir()) == [
        "gio-modules", "liborvel-vt-gui.so", "liborvel-vt-web.so", "orvel-backend", "orvel-vt",
        "orvel-vt-graphics-probe"], \
        "nothing beside the executable"
    assert [p.name for p in (desktop.app_dir / "gio-modules").iterdir()] == [
        "libgioorvelvtloopback.so"]


def test_where_the_sandbox_cannot_be_set_up_the_shell_says_so_once_and_runs(desktop):
    """The shell in a chroot of the root file system whose / is not a mount point, as in a
    Debian root entered with chroot: bubblewrap fails to set up its mounts there, and WebKit,
    left to itself, would abort the shell."""
    desktop.install_shell()
    desktop.engine()
    root = desktop.tmp / "chroot"  # a plain folder, not a mount point
    root.mkdir()
    # The system, and wherever these tests (and so the fake engine's code) live.
    here = Path(__file__).resolve().parts[1]
    folders = [d for d in dict.fromkeys(("usr", "etc", "tmp", "dev", "proc", "sys", "run", "var",
                                         here)) if Path("/", d).is_dir()]
    links = [d for d in ("bin", "lib", "lib32", "lib64", "sbin") if Path("/", d).is_symlink()]
    enter = "; ".join([f"mkdir -p '{root}/{d}' && mount --rbind /{d} '{root}/{d}'"
                       for d in folders] +
                      [f"ln -s \"$(readlink /{d})\" '{root}/{d}'" for d in links])
    shell = desktop.launch(executable="unshare", args=[
        "--mount", "--propagation", "private", "sh", "-c",
        f"{enter}; exec /usr/sbin/chroot '{root}' '{desktop.app_dir / 'orvel-vt'}'"])
    try:
        desktop.wait_request("/")
    except AssertionError:
        shell.process.kill()
        print(shell.output())
        raise
    wait_for(lambda: any(n.get("text") == "fake chat page" for n in shell.tree()), 60, 0.2,
             "the engine's page")
    assert shell.process.poll() is None
    shell.close()
    assert shell.wait_exit() == 0
    out, err = shell.output()
    print(f"standard error: {err!r}")
    assert out == ""
    assert err.count("\n") == 1 and err.startswith(
        "Orvel VT: the web view runs without its sandbox here: bwrap: "), err
