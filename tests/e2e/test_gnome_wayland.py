"""The shell on GNOME under Wayland (Debian 12's default desktop), headless: the window, the
engine's pages, the menu and single-instance handling, and what a second launch does with the
activation token its launcher gave it. The compositor's own view is read through GNOME Shell."""
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import processes_running, wait_for
from test_desktop import (NOTIFY_PAGE, SCHEME_PAGE, NotificationServer, page_reports,
                          scheme_reports, shared_color_scheme)
from test_pages import engine_with

COVER = Path(__file__).resolve().parent / "cover_window.py"
DEST = ["--dest", "ai.orvel.vt.SingleInstance", "--object-path", "/ai/orvel/vt/SingleInstance"]


def running_shell(gnome):
    shell = gnome.running_shell()
    wait_for(lambda: gnome.gnome_window_of(shell.pid), 30, 0.1, "the shell's window")
    return shell


def cover(gnome):
    """Opens another window on top of the shell's and waits until it has the focus."""
    gnome._spawn(["/usr/bin/python3", str(COVER)])
    wait_for(lambda: gnome.focused_title() == "Cover" and gnome.on_top()["title"] == "Cover",
             30, 0.1, "the covering window on top")


def relaunch_through_gnome(gnome, token_as="DESKTOP_STARTUP_ID"):
    """A second launch as GNOME Shell's own launchers make it; returns its exit status."""
    status = gnome.tmp / f"status-{time.monotonic_ns()}"
    app = gnome.app_dir / "orvel-vt"
    handover = "" if token_as == "DESKTOP_STARTUP_ID" else \
        "export XDG_ACTIVATION_TOKEN=$DESKTOP_STARTUP_ID; unset DESKTOP_STARTUP_ID; "
    assert gnome.launch_with_context(f"sh -c '{handover}{app}; echo $? > {status}'")
    return int(wait_for(lambda: status.exists() and status.read_text().strip(), 30, 0.05,
                        "the second launch to end"))


def raised_and_focused(gnome, shell):
    window = gnome.gnome_window_of(shell.pid)
    return (window and window["focused"] and not window["minimized"]
            and gnome.on_top()["pid"] == shell.pid)


def test_first_launch_shows_the_start_page_focused(gnome):
    gnome.install_shell()
    gnome.engine(ready=None)  # never ready: the start page stays
    shell = gnome.launch()
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()), 60,
             0.2, "the start page")
    window = wait_for(lambda: gnome.gnome_window_of(shell.pid), 30, 0.1, "the window")
    assert window["title"] == "Orvel VT" and window["wm_class"] == "ai.orvel.vt"
    wait_for(lambda: gnome.focused_title() == "Orvel VT", 30, 0.1, "the window focused")


def test_readiness_shows_the_engine_page(gnome):
    shell = running_shell(gnome)
    wait_for(lambda: gnome.focused_title() == "Orvel VT", 30, 0.1, "the window focused")
    screenshot = gnome.gnome_screenshot("engine-page.png")
    print(f"screenshot of the engine page under GNOME Wayland: {screenshot}")
    assert screenshot.stat().st_size > 0
    assert shell.process.poll() is None


def test_menu_goes_to_the_setup_page(gnome):
    shell = running_shell(gnome)
    shell.activate_menu_item("Setup and downloads")
    gnome.wait_request("/setup")
    wait_for(lambda: any(n.get("text") == "fake setup page" for n in shell.tree()), 30, 0.2,
             "the setup page")


def test_closing_the_window_stops_the_engine_and_exits_0(gnome):
    shell = running_shell(gnome)
    assert gnome.act_on_window(shell.pid, "w.delete(global.get_current_time())")
    assert shell.wait_exit() == 0
    wait_for(lambda: gnome.engine_events("eof"), what="end-of-file at the engine")
    wait_for(lambda: not processes_running(gnome.app_dir), 10, what="no engine left")


def test_a_second_launch_raises_and_focuses_a_covered_window(gnome):
    shell = running_shell(gnome)
    cover(gnome)
    assert relaunch_through_gnome(gnome) == 0
    wait_for(lambda: raised_and_focused(gnome, shell), 30, 0.1, "the window raised and focused")
    # GNOME's "is ready" notification, which a launch without a token gets, never came.
    assert not [n for n in gnome.notifications() if "orvel" in n.lower()], gnome.notifications()
    assert len(gnome.engine_events("start")) == 1


def test_a_second_launch_restores_a_minimised_window(gnome):
    shell = running_shell(gnome)
    gnome.act_on_window(shell.pid, "w.minimize()")
    wait_for(lambda: gnome.gnome_window_of(shell.pid)["minimized"], 30, 0.1, "minimised")
    assert relaunch_through_gnome(gnome) == 0
    wait_for(lambda: raised_and_focused(gnome, shell), 30, 0.1, "the window restored")


def test_a_token_given_only_as_xdg_activation_token_works_too(gnome):
    shell = running_shell(gnome)
    cover(gnome)
    assert relaunch_through_gnome(gnome, token_as="XDG_ACTIVATION_TOKEN") == 0
    wait_for(lambda: raised_and_focused(gnome, shell), 30, 0.1, "the window raised and focused")


@pytest.mark.parametrize("token_as", ["DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"])
def test_a_first_launch_with_a_token_gets_the_focus_and_keeps_it_from_the_engine(gnome, token_as):
    gnome.install_shell()
    gnome.engine()
    cover(gnome)
    app = gnome.app_dir / "orvel-vt"
    handover = "" if token_as == "DESKTOP_STARTUP_ID" else \
        "export XDG_ACTIVATION_TOKEN=$DESKTOP_STARTUP_ID; unset DESKTOP_STARTUP_ID; "
    assert gnome.launch_with_context(f"sh -c '{handover}exec {app}'")
    gnome.wait_request("/")
    wait_for(lambda: gnome.focused_title() == "Orvel VT", 30, 0.1, "the first window focused")
    # The token was taken out of the environment the engine inherits, in either form.
    assert gnome.engine_events("start")[0].get("env", {}) == {}


def test_a_plain_second_launch_without_token_exits_0_and_changes_nothing_else(gnome):
    shell = running_shell(gnome)
    cover(gnome)
    second = gnome.launch()
    assert second.wait_exit() == 0
    assert second.output() == ("", "")
    time.sleep(1)
    # Without a token GNOME decides; it may say the window is ready. One window, one engine.
    print(f"notifications: {gnome.notifications()}")
    assert [w["pid"] for w in gnome.gnome_windows() if w["title"] == "Orvel VT"] == [shell.pid]
    assert len(gnome.engine_events("start")) == 1
    assert shell.process.poll() is None


def test_a_raw_execute_callback_is_still_answered_with_an_empty_reply(gnome):
    running_shell(gnome)
    reply = subprocess.run(["gdbus", "call", "--session", *DEST, "--method",
                            "org.SingleInstance.DBus.ExecuteCallback", "['a','b']", "/tmp"],
                           env=gnome.env, capture_output=True, text=True, timeout=30)
    assert reply.returncode == 0 and reply.stdout.strip() == "()", reply


def install_desktop_entry(gnome):
    """The app's desktop entry where GNOME Shell looks, as the package installs it. GNOME
    Shell passes over an entry whose program is missing, so the shell is installed first."""
    gnome.install_shell()
    applications = Path(gnome.env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "ai.orvel.vt.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Orvel VT\n"
        f"Exec={gnome.app_dir / 'orvel-vt'}\nIcon=ai.orvel.vt\nStartupNotify=true\n"
        "StartupWMClass=ai.orvel.vt\n")
    wait_for(lambda: gnome.eval("imports.gi.Shell.AppSystem.get_default()"
                                ".lookup_app('ai.orvel.vt.desktop') !== null"), 30, 0.2,
             "GNOME Shell to see the desktop entry")


def test_gnome_ties_the_window_to_its_desktop_entry(gnome):
    gnome.install_shell()
    gnome.engine()
    install_desktop_entry(gnome)
    shell = gnome.launch()
    gnome.wait_request("/")
    window = wait_for(lambda: gnome.gnome_window_of(shell.pid), 30, 0.1, "the window")
    assert window["app"] == "ai.orvel.vt.desktop", window


def gnome_notifications(gnome):
    """(source title, its app, notification title, body) of what GNOME Shell's message list
    holds (GNOME Shell 48 keeps the body as `body` only)."""
    return gnome.eval("""Main.messageTray.getSources().flatMap(s => s.notifications.map(
        n => [s.title, s.app?.get_id() ?? null, n.title, n.bannerBodyText ?? n.body]))""") or []


def test_a_notification_is_filed_under_the_app_and_its_click_raises_the_window(gnome):
    install_desktop_entry(gnome)
    shell = engine_with(gnome, NOTIFY_PAGE)
    # Headless GNOME has no pointer; the accessible press is a user's click to the page.
    wait_for(lambda: shell.press("notify"), 20, 0.5, "the page's button pressed")
    shown = wait_for(lambda: [n for n in gnome_notifications(gnome) if n[2] == "Hello 1"], 30,
                     0.2, "the notification in GNOME")
    print(f"GNOME's message list: {gnome_notifications(gnome)}")
    assert shown == [["Orvel VT", "ai.orvel.vt.desktop", "Hello 1", "From the page 1"]]
    assert page_reports(gnome, "permission") == ["granted"]

    cover(gnome)
    assert gnome.eval("""Main.messageTray.getSources().flatMap(s => s.notifications)
        .find(n => n.title === 'Hello 1').activate() ?? true""")
    wait_for(lambda: page_reports(gnome, "click") == ["1"], 20, 0.1, "the page's click event")
    # GNOME 43 hands over no activation token with the click (later versions send
    # ActivationToken, which the fake server's test covers): Wayland then lets the window ask
    # for attention, not take the focus.
    wait_for(lambda: raised_and_focused(gnome, shell) or gnome.gnome_window_of(shell.pid)[
        "attention"], 30, 0.1, "the window raised, or asking for attention")
    wait_for(lambda: not [n for n in gnome_notifications(gnome) if n[2] == "Hello 1"], 20, 0.1,
             "the notification gone")


def window_rect(gnome, pid):
    return gnome.eval(f"""(() => {{ const w = global.display.list_all_windows().find(
        w => w.get_pid() === {int(pid)}); if (!w) return null; const r = w.get_frame_rect();
        return [r.width, r.height, w.get_maximized()]; }})()""")


def test_the_window_comes_back_at_its_size_and_maximised(gnome):
    gnome.install_shell()
    gnome.engine()
    state = gnome.home / ".local/state/ai.orvel.vt/window-state.ini"
    state.unlink(missing_ok=True)

    def start():
        shell = gnome.launch()
        # GNOME knows the window (and that it is to be maximised) before the shell has drawn
        # it; unmaximised then, it would have no size to go back to.
        wait_for(lambda: (window_rect(gnome, shell.pid) or [0])[0] > 0, 30, 0.1,
                 "the window drawn")
        return shell

    def close(shell):
        assert gnome.act_on_window(shell.pid, "w.delete(global.get_current_time())")
        assert shell.wait_exit() == 0

    shell = start()
    gnome.wait_request("/")
    # The first start's 1180 by 820 does not fit this 1280 by 768 screen: GNOME maximises it.
    first = window_rect(gnome, shell.pid)

    def resized_now():
        rect = window_rect(gnome, shell.pid)
        if rect[2]:
            gnome.act_on_window(shell.pid, "w.unmaximize(imports.gi.Meta.MaximizeFlags.BOTH)")
        elif rect[:2] != [900, 700]:
            gnome.act_on_window(shell.pid, "w.move_resize_frame(true, 50, 50, 900, 700)")
        else:
            return rect
        return None

    resized = wait_for(resized_now, 20, 0.5, "the window unmaximised at 900 by 700")
    close(shell)
    shell = start()
    wait_for(lambda: window_rect(gnome, shell.pid) == resized, 20, 0.1,
             f"the window at {resized} again (the first start gave {first})")
    gnome.act_on_window(shell.pid, "w.maximize(imports.gi.Meta.MaximizeFlags.BOTH)")
    wait_for(lambda: window_rect(gnome, shell.pid)[2] == 3, 20, 0.1, "the window maximised")
    close(shell)
    shell = start()
    wait_for(lambda: window_rect(gnome, shell.pid)[2] == 3, 20, 0.1, "maximised again")
    gnome.act_on_window(shell.pid, "w.unmaximize(imports.gi.Meta.MaximizeFlags.BOTH)")
    wait_for(lambda: window_rect(gnome, shell.pid)[:2] == resized[:2], 20, 0.1,
             f"the size from before the maximising ({resized}; the first start gave {first})")
    close(shell)
    state.unlink()  # the module's other tests start as on a first run


def test_a_notification_click_with_a_servers_token_raises_and_focuses_the_window(gnome):
    """Later GNOME versions hand over an activation token with the click (ActivationToken);
    here a stand-in server does, with a token GNOME Shell itself made."""
    owner = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                            "--object-path", "/org/freedesktop/DBus", "--method",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID",
                            "org.freedesktop.Notifications"], env=gnome.env, capture_output=True,
                           text=True, timeout=30)
    if owner.returncode == 0:  # GNOME's own service: it gives the name up only when it ends
        os.kill(int(owner.stdout.strip("()\n, ").split()[-1]), signal.SIGTERM)
    server = None
    try:
        server = wait_for(lambda: try_server(gnome), 30, 0.5, "the stand-in server on the bus")
        install_desktop_entry(gnome)
        shell = engine_with(gnome, NOTIFY_PAGE)
        wait_for(lambda: shell.press("notify"), 20, 0.5, "the page's button pressed")
        shown = wait_for(lambda: server.calls("Notify"), 30, 0.1, "the notification")[0]
        cover(gnome)
        token = gnome.eval("""global.create_app_launch_context(
            global.display.get_current_time_roundtrip(), -1)
            .get_startup_notify_id(imports.gi.Gio.DesktopAppInfo.new('ai.orvel.vt.desktop'), [])""")
        assert token
        server.send(f"click {shown['id']} {token}")
        wait_for(lambda: page_reports(gnome, "click") == ["1"], 20, 0.1, "the page's click event")
        wait_for(lambda: raised_and_focused(gnome, shell), 30, 0.1,
                 "the window raised and focused")
    finally:
        if server:
            server.process.kill()
            server.process.wait()
        # GNOME's service back, as GNOME Shell starts it, for the tests that follow.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.StartServiceByName",
                        "org.gnome.Shell.Notifications", "0"], env=gnome.env,
                       capture_output=True, timeout=30)


def try_server(gnome):
    try:
        return NotificationServer(gnome)
    except AssertionError:
        return None


def test_gnomes_dark_style_reaches_the_page_while_the_shell_runs(gnome):
    env, gsettings = shared_color_scheme(gnome)
    gsettings("default")
    gnome.install_shell()
    gnome.engine(script_page=SCHEME_PAGE)
    shell = gnome.launch(env=env)
    wait_for(lambda: scheme_reports(gnome) == [False], 30, 0.1, "a light page")
    gsettings("prefer-dark")
    wait_for(lambda: scheme_reports(gnome)[-1:] == [True], 30, 0.1, "a dark page")
    print(f"the dark window under GNOME: {gnome.gnome_screenshot('dark.png')}")
    gsettings("default")
    wait_for(lambda: scheme_reports(gnome)[-1:] == [False], 30, 0.1, "a light page again")
    assert gnome.act_on_window(shell.pid, "w.delete(global.get_current_time())")
    assert shell.wait_exit() == 0
