"""Nothing is lost when the session ends: the display going away (the X server or the
compositor ends), a logout told by GNOME's session manager, and a shell killed outright after a
change all keep the window's state, and the engine always gets its end-of-file and its 300 ms.
"""
import queue
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import PYTHON, GnomeDesktop, process_alive, session, wait_for
from test_kept import ZOOM_PAGE, page_widths, state_file
from test_engine import assert_no_engine_left

HERE = Path(__file__).resolve().parent


def engine_page(desktop):
    """The shell on an engine that ignores end-of-file and signals, so only the shell's kill
    ends it; returns the shell and the engine's pid once the page has laid itself out."""
    desktop.install_shell()
    desktop.engine(script_page=ZOOM_PAGE, on_eof="ignore", ignore_signals=True)
    shell = desktop.launch()
    wait_for(lambda: page_widths(desktop), 30, 0.1, "the page's width")
    return shell, desktop.engine_events("start")[0]["pid"]


def resize_x11(desktop, shell, width, height):
    window = shell.window()
    desktop.x("xdotool", "windowsize", "--sync", str(window), str(width), str(height))
    wait_for(lambda: desktop.geometry(window) == (width, height), 20, 0.1, "the new size")
    wait_for(lambda: page_widths(desktop)[-1] <= width, 20, 0.1, "the page laid out anew")


def kept_size(desktop):
    try:
        text = state_file(desktop).read_text()
    except FileNotFoundError:
        return None
    values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
    return int(values.get("width", 0)), int(values.get("height", 0))


def assert_stopped_as_at_close(desktop, shell, engine, since):
    """End-of-file at the engine, its kill no sooner than 300 ms after `since`, exit 0."""
    wait_for(lambda: desktop.engine_events("eof"), 20, what="end-of-file at the engine")
    wait_for(lambda: not process_alive(engine), 20, 0.002, "the engine to be killed")
    killed = time.monotonic()
    assert killed - since >= 0.3, f"killed {killed - since:.3f} s after the end began"
    assert shell.wait_exit() == 0
    assert len(desktop.engine_events("eof")) == 1


def x_server(desktop):
    return next(p for p in desktop.processes if p.args[0] == "Xvfb")


def test_the_x_server_ending_stops_as_closing_the_window_does(desktop):
    shell, engine = engine_page(desktop)
    resize_x11(desktop, shell, 1000, 640)
    # Kept only by the stop: no time for the usual save after the change.
    state_file(desktop).unlink(missing_ok=True)
    ended = time.monotonic()
    x_server(desktop).terminate()
    assert_stopped_as_at_close(desktop, shell, engine, ended)
    assert kept_size(desktop) == (1000, 640)
    out, err = shell.output()
    assert out == "", out
    assert_no_engine_left(desktop)


def test_sigterm_then_the_x_server_ending_stops_once(desktop):
    shell, engine = engine_page(desktop)
    asked = time.monotonic()
    shell.process.send_signal(signal.SIGTERM)
    x_server(desktop).terminate()
    assert_stopped_as_at_close(desktop, shell, engine, asked)
    assert_no_engine_left(desktop)


def test_a_change_is_kept_within_a_second_even_if_the_shell_is_killed(desktop):
    shell, engine = engine_page(desktop)
    resize_x11(desktop, shell, 900, 700)
    # The limit only catches a save that never comes; the shell saves about 0.5 s behind.
    wait_for(lambda: kept_size(desktop) == (900, 700), 10, 0.05, "the new size in the file")
    shell.process.kill()
    shell.wait_exit()
    wait_for(lambda: not process_alive(engine), 10, 0.01, "the engine to die with the shell")
    desktop.engine_log.unlink()
    shell, engine = engine_page(desktop)
    assert desktop.geometry(shell.window()) == (900, 700)


@pytest.fixture
def session_manager(desktop):
    manager = subprocess.Popen([PYTHON, str(HERE / "fake_session_manager.py")], env=desktop.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    desktop.processes.append(manager)
    manager.lines = queue.Queue()
    threading.Thread(target=lambda: [manager.lines.put(line.strip()) for line in manager.stdout],
                     daemon=True).start()
    read_until(manager, "ready")
    return manager


def read_until(manager, wanted, timeout=30):
    """The manager's lines up to `wanted`; the limit only catches a line that never comes."""
    lines = []
    while not lines or lines[-1] != wanted:
        try:
            lines.append(manager.lines.get(timeout=timeout))
        except queue.Empty:
            raise AssertionError(f"no {wanted!r} from the session manager: {lines}") from None
    return lines


def log_out(manager):
    """Ends the session as a logout does; returns the shell's answers."""
    manager.stdin.write("end\n")
    manager.stdin.flush()
    lines = read_until(manager, "answered END ai.orvel.vt true")
    return [line for line in lines if "ai.orvel.vt" in line]


def test_a_logout_told_by_the_session_manager_stops_the_shell_while_the_display_stays(
        desktop, session_manager):
    shell, engine = engine_page(desktop)
    read_until(session_manager, "registered ai.orvel.vt")
    resize_x11(desktop, shell, 1000, 640)
    state_file(desktop).unlink(missing_ok=True)
    ended = time.monotonic()
    assert log_out(session_manager) == ["answered QUERY ai.orvel.vt true",
                                        "answered END ai.orvel.vt true"]
    assert_stopped_as_at_close(desktop, shell, engine, ended)
    assert kept_size(desktop) == (1000, 640)
    assert x_server(desktop).poll() is None, "the display was still there"


def test_a_launch_by_the_session_registers_its_client_id_and_passes_it_to_no_one(
        desktop, session_manager):
    desktop.env["DESKTOP_AUTOSTART_ID"] = "autostart-7"
    engine_page(desktop)
    assert "client id autostart-7" in read_until(session_manager, "registered ai.orvel.vt")
    assert "DESKTOP_AUTOSTART_ID" not in desktop.engine_events("start")[0]["env"]


# GNOME on Wayland: the compositor's end takes a session of its own.

@pytest.fixture
def own_gnome(tmp_path):
    with session(GnomeDesktop, tmp_path) as gnome:
        yield gnome


def test_the_compositor_ending_stops_as_closing_the_window_does(own_gnome):
    gnome = own_gnome
    shell, engine = engine_page(gnome)
    # Saved soon after each change, GNOME's own maximising of a large new window included;
    # once it says what GNOME shows, taken away: only the stop can write it again.
    def saved_as_shown():
        shown = gnome.eval("global.display.list_all_windows().find("
                           f"w => w.get_pid() === {shell.pid})?.get_maximized() ?? 0")
        text = state_file(gnome).exists() and state_file(gnome).read_text()
        return text if text and f"maximized={'true' if shown else 'false'}" in text else None

    kept = wait_for(saved_as_shown, 20, 0.1, "the state saved as GNOME shows the window")
    state_file(gnome).unlink()
    compositor = next(p for p in gnome.processes if "gnome-shell" in " ".join(p.args))
    ended = time.monotonic()
    compositor.terminate()
    assert_stopped_as_at_close(gnome, shell, engine, ended)
    assert state_file(gnome).read_text() == kept
    assert_no_engine_left(gnome)
