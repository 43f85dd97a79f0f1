"""Never a blank window: graphics broken the ways field drivers break them, in WebKit's web
process only (an EGL vendor library of the test's own wraps Mesa's), judged on the window's
pixels. The accessibility tree is complete on a blank window, so it proves nothing here."""
import contextlib
import json
import os
import shutil
import signal
import threading
import time
from pathlib import Path

import pytest

from conftest import wait_for
from test_pages import web_processes

PAGE_COLOUR = "7a2f8e"  # no other page, nor the window, has it
PAGE = ("<!DOCTYPE html><title>Violet</title><style>html,body{margin:0;height:100%;"
        "background:#7a2f8e}</style><p id='go'>engine</p>")
BLANK_LINE = "a page stayed blank with accelerated graphics"


def broken_graphics(desktop, fault):
    """The session's environment with `fault` injected into every web process; the library
    and its manifest sit where the web process's sandbox can read them."""
    fonts = Path(desktop.env["XDG_DATA_HOME"]) / "fonts"
    fonts.mkdir(exist_ok=True)
    library = fonts / f"egl-{fault}.so"
    shutil.copy(os.environ["ORVEL_EGL_FAULT"], library)
    manifest = fonts / f"egl-{fault}.json"
    manifest.write_text(json.dumps({"file_format_version": "1.0.0",
                                    "ICD": {"library_path": str(library)}}))
    return dict(desktop.env, __EGL_VENDOR_LIBRARY_FILENAMES=str(manifest))


def page_colour(desktop, shell):
    """The colour in the middle of the window's page area, as the screen shows it."""
    window = shell.window()
    _, _, width, height = desktop.rect(window)
    return desktop.pixel(desktop.screenshot(window, "page.png"), width // 2, height * 2 // 3)


def remembered(desktop):
    return [p.read_text() for p in desktop.home.rglob("rendering") if p.is_file()]


def test_a_page_left_blank_by_compositing_is_drawn_without_it_now_and_at_later_launches(desktop):
    env = broken_graphics(desktop, "empty")
    # WebKit's composited path, as on a machine with a GPU: this one has none, and the shell
    # would draw on the CPU from the start. A variable of the user's own, which the shell keeps.
    env["WEBKIT_FORCE_DMABUF_RENDERER"] = "1"
    desktop.install_shell()
    desktop.engine(script_page=PAGE)
    shell = desktop.launch(env=env)
    desktop.wait_request("/")
    wait_for(lambda: page_colour(desktop, shell) == PAGE_COLOUR, 90, 0.5, "the page on screen")
    assert remembered(desktop) and "WebKitGTK" in remembered(desktop)[0]
    shell.close()
    assert shell.wait_exit() == 0
    _, err = shell.output()
    assert err.count(BLANK_LINE) == 1, err

    # The next launch on the same graphics starts where the last one ended up.
    again = desktop.launch(env=env)
    wait_for(lambda: page_colour(desktop, again) == PAGE_COLOUR, 60, 0.5, "the page on screen")
    again.close()
    assert again.wait_exit() == 0
    _, err = again.output()
    assert BLANK_LINE not in err, err


FAILURE_TITLE = "The graphics could not start"
NO_EGL = "Could not create default EGL display"


def says_graphics_failed(desktop, shell):
    """The window's native message: its title in the accessibility tree, and on screen GTK's
    own background where pages show."""
    return (any(node.get("name") == FAILURE_TITLE for node in shell.tree())
            and page_colour(desktop, shell) == "f6f5f4")


@pytest.mark.parametrize("cause", ["no EGL", "killed as it starts"])
def test_a_web_process_that_cannot_start_is_tried_a_few_times_then_the_window_says_why(
        desktop, cause):
    env = broken_graphics(desktop, "no-egl") if cause == "no EGL" else desktop.env
    desktop.install_shell()
    desktop.engine(script_page=PAGE)
    shell = desktop.launch(env=env)
    seen, killed, stop = {}, set(), threading.Event()

    def kill_each():
        # Each a second after it appears, as a driver fails in its start-up. (One killed within
        # milliseconds, before it has told WebKit its pid, makes WebKit's UI process abort.)
        while not stop.is_set():
            for process in web_processes(shell.pid):
                if time.monotonic() - seen.setdefault(process, time.monotonic()) > 1:
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(process, signal.SIGKILL)
                        killed.add(process)
            time.sleep(0.02)
    killer = threading.Thread(target=kill_each, daemon=True)
    if cause == "killed as it starts":
        killer.start()
    try:
        outcome = wait_for(lambda: "message" if says_graphics_failed(desktop, shell) else
                           "page" if cause == "no EGL" and
                           page_colour(desktop, shell) == PAGE_COLOUR else None,
                           90, 0.5, "the window's message (or the page)")
    finally:
        stop.set()
    shell.close()
    assert shell.wait_exit() == 0
    _, err = shell.output()
    if cause == "no EGL" and outcome == "page":
        # WebKitGTK 2.54 on draws on the CPU without EGL: its web process starts, the page shows.
        assert "the web process ended each time it started" not in err, err
        return
    assert outcome == "message"
    # A few tries, then none: the message, not the start page, followed the last.
    tries = err.count(NO_EGL) if cause == "no EGL" else len(killed)
    assert 1 <= tries <= 6, (tries, err)
    assert "the web process ended each time it started" in err


def test_a_graphics_stack_that_aborts_webkits_own_check_still_opens_the_window(desktop):
    desktop.install_shell()
    desktop.engine(script_page=PAGE)
    # A launch on working graphics keeps the probe's answer for the next ones...
    shell = desktop.launch()
    wait_for(lambda: page_colour(desktop, shell) == PAGE_COLOUR, 60, 0.5, "the page on screen")
    shell.close()
    assert shell.wait_exit() == 0
    assert list(desktop.home.rglob("graphics-probe")), "the probe's answer kept"
    # ... which never stands for another stack: Mesa asked for a driver it does not have,
    # where WebKit's check in the shell's own process would abort it before any window.
    env = dict(desktop.env, GALLIUM_DRIVER="no-such-driver")
    shell = desktop.launch(env=env)
    wait_for(lambda: says_graphics_failed(desktop, shell)
             or page_colour(desktop, shell) == PAGE_COLOUR, 60, 0.5, "the window's page or message")
    shell.close()
    assert shell.wait_exit() == 0
    _, err = shell.output()
    assert "EGL does not come up on this graphics stack" in err, err


def test_a_blank_page_under_gnome_on_wayland_is_drawn_again_too(gnome):
    env = broken_graphics(gnome, "empty")
    env["WEBKIT_FORCE_DMABUF_RENDERER"] = "1"  # as above: WebKit's composited path
    gnome.install_shell()
    gnome.engine(script_page=PAGE)
    shell = gnome.launch(env=env)
    gnome.wait_request("/")

    def page_on_screen():
        rect = gnome.eval(f"""(() => {{ const w = global.display.list_all_windows().find(
            w => w.get_pid() === {shell.pid}); if (!w) return null; const r = w.get_frame_rect();
            return [r.x, r.y, r.width, r.height]; }})()""")
        if not rect:
            return False
        x, y, width, height = rect
        shot = gnome.gnome_screenshot("page.png")
        return gnome.pixel(shot, x + width // 2, y + height * 2 // 3) == PAGE_COLOUR

    wait_for(page_on_screen, 90, 0.5, "the page on screen")
    shell.process.terminate()
    _, err = shell.output()
    assert err.count(BLANK_LINE) == 1, err
