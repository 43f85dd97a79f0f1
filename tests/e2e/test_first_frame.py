"""From its first frame the window looks like the app: sampling the screen from launch (Xvfb
keeps its framebuffer in a file, read every few milliseconds), the area where pages show never
has GTK's light or dark window background, nor white, until the engine's page paints. Under
GNOME on Wayland, GNOME Shell saves each frame of the window it shows."""
import contextlib
import json
import os
import signal
import struct
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import Desktop, session, session_processes, wait_for
from test_pages import page_comes_past

START_COLOUR = (0x03, 0x14, 0x1C)
ENGINE_COLOUR = (0x2A, 0x7F, 0x3A)
ENGINE_PAGE = ("<!DOCTYPE html><title>Green</title><style>html,body{margin:0;height:100%;"
               "background:#2a7f3a}</style><p id='go'>engine</p>")
FLASHES = {(0xF6, 0xF5, 0xF4): "GTK's light background", (0x35, 0x35, 0x35): "GTK's dark background",
           (0xFF, 0xFF, 0xFF): "white"}
GRID = 24  # pixels between samples, across and down
MENU_BAR = 60  # the top of the window: the menu bar, in GTK's own colours


class FramebufferDesktop(Desktop):
    """An X session whose screen can be read without asking the X server: Xvfb writes its
    framebuffer to a file in XWD form; the root window is black."""

    def _prepare(self, tmp):
        super()._prepare(tmp)
        self.fbdir = tmp / "fb"
        self.fbdir.mkdir()
        self.X_OPTIONS = ("-fbdir", str(self.fbdir), "-br")

    def screen(self):
        data = (self.fbdir / "Xvfb_screen0").read_bytes()
        header = struct.unpack(">25I", data[:100])
        header_size, byte_order, bits_per_pixel, bytes_per_line, ncolors = (
            header[0], header[7], header[11], header[12], header[19])
        assert bits_per_pixel == 32 and byte_order == 0, "32-bit pixels, least significant first"
        return data, header_size + 12 * ncolors, bytes_per_line


def colour(screen, x, y):
    data, start, stride = screen
    offset = start + y * stride + 4 * x
    blue, green, red = data[offset], data[offset + 1], data[offset + 2]
    return red, green, blue


@pytest.fixture
def fb_desktop(tmp_path):
    with session(FramebufferDesktop, tmp_path) as d:
        yield d


def window_rect(desktop, pid):
    windows = desktop.windows_of(pid)
    return desktop.rect(windows[0]) if windows else None


@contextlib.contextmanager
def sampling(desktop):
    """Samples the screen on a grid every few milliseconds while the block runs; yields the
    list of (time, {(x, y): colour}) it fills."""
    frames = []
    done = threading.Event()

    def sample():
        while not done.is_set():
            screen = desktop.screen()
            frames.append((time.monotonic(), {(x, y): colour(screen, x, y)
                                              for x in range(0, 1920, GRID)
                                              for y in range(0, 1080, GRID)}))
            time.sleep(0.003)

    # Xvfb draws the pointer into its framebuffer: out of the way, in a corner.
    desktop.x("xdotool", "mousemove", "1919", "1079")
    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        yield frames
    finally:
        done.set()
        sampler.join()


def page_area_of(rect):
    x0, y0, width, height = rect
    area = [(x, y) for x in range(0, 1920, GRID) for y in range(0, 1080, GRID)
            if x0 + 10 <= x < x0 + width - 10 and y0 + MENU_BAR <= y < y0 + height - 10]
    centre = min(area, key=lambda p: abs(p[0] - x0 - width // 2) + abs(p[1] - y0 - height // 2))
    return area, centre


def assert_no_flash(frames, page_area, since, until_engine_at=None):
    """No frame shows a flash in the page area; up to the first with the engine's page at
    `until_engine_at`, when given."""
    for t, grid in frames:
        if until_engine_at and grid[until_engine_at] == ENGINE_COLOUR:
            break
        flashes = {FLASHES[grid[p]] for p in page_area if grid[p] in FLASHES}
        assert not flashes, f"{t - since:.3f} s in: {flashes}"


@pytest.mark.parametrize("style", ["light", "dark"])
def test_every_frame_until_the_engine_page_has_the_start_pages_background(fb_desktop, style):
    desktop = fb_desktop
    if style == "dark":
        desktop.env["GTK_THEME"] = "Adwaita:dark"
    desktop.install_shell()
    desktop.engine(script_page=ENGINE_PAGE, ready_delay=1.5)
    with sampling(desktop) as frames:
        shell = desktop.launch()
        rect = wait_for(lambda: window_rect(desktop, shell.pid), 30, 0.02, "the window")
        page_area, centre = page_area_of(rect)
        wait_for(lambda: frames and frames[-1][1][centre] == ENGINE_COLOUR, 60, 0.05,
                 "the engine's page on screen")
    shown = [(t, grid) for t, grid in frames if any(grid[p] != (0, 0, 0) for p in page_area)]
    assert shown, "the window was seen"
    print(f"{len(frames)} samples, {len(shown)} with the window, over "
          f"{frames[-1][0] - shown[0][0]:.2f} s; window at {rect}")
    assert_no_flash(shown, page_area, shown[0][0], until_engine_at=centre)
    shell.close()
    assert shell.wait_exit() == 0


def page_loads(desktop):
    return [e for e in desktop.engine_events("request") if e["path"] == "/"]


def test_a_crashed_page_comes_back_without_a_white_frame(fb_desktop):
    desktop = fb_desktop
    desktop.install_shell()
    desktop.engine(script_page=ENGINE_PAGE)
    desktop.x("xdotool", "mousemove", "1919", "1079")  # out of the framebuffer's middle
    shell = desktop.launch()
    rect = wait_for(lambda: window_rect(desktop, shell.pid), 30, 0.02, "the window")
    page_area, centre = page_area_of(rect)
    wait_for(lambda: colour(desktop.screen(), *centre) == ENGINE_COLOUR, 60, 0.05,
             "the engine's page on screen")
    web_processes = [pid for pid in session_processes(desktop.home)
                     if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces")]
    assert web_processes, "the page's web process"
    loads = len(page_loads(desktop))
    with sampling(desktop) as frames:
        killed = time.monotonic()
        for pid in web_processes:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: len(page_loads(desktop)) > loads, 30, 0.05, "the page loaded again")
        page_comes_past(desktop, shell)  # the new page is live
    print(f"reloaded in {frames[-1][0] - killed:.2f} s; the page area's centre showed "
          f"{sorted({g[centre] for _, g in frames})}")
    assert_no_flash(frames, page_area, killed)
    shell.close()
    assert shell.wait_exit() == 0


# GNOME on Wayland: GNOME Shell itself saves each frame of the shell's window as it shows it,
# from the window's first frame (the compositor's own copy of the window's buffer).
RECORD = """(() => {
  const dir = %s, hooks = global.__orvelFrameHooks = [];
  hooks.push([global.display, global.display.connect('window-created', (display, window) => {
    const actor = window.get_compositor_private();
    let frames = 0;
    const save = () => {
      const image = frames < 300 && actor.get_image(null);
      if (!image) return;
      // Written aside and renamed: the test reads the newest frame while frames come.
      image.writeToPNG(`${dir}/next`);
      imports.gi.Gio.File.new_for_path(`${dir}/next`).move(imports.gi.Gio.File.new_for_path(
        `${dir}/${String(frames++).padStart(4, '0')}.png`), 0, null, null);
    };
    hooks.push([actor, actor.connect('first-frame', () => {
      if (window.get_wm_class() !== 'ai.orvel.vt') return;
      save();
      hooks.push([global.stage, global.stage.connect('after-paint', save)]);
    })]);
  })]);
  return true;
})()"""
STOP_RECORDING = """(() => { (global.__orvelFrameHooks || []).forEach(([o, id]) => o.disconnect(id));
  global.__orvelFrameHooks = []; return true; })()"""
CELLS = (40, 30)  # the grid each frame is sampled on, across and down


def frame_grid(path):
    """The frame's colours on a grid of CELLS, as {(column, row): (r, g, b)}."""
    raw = subprocess.run(["convert", str(path), "-alpha", "off", "-sample",
                          f"{CELLS[0]}x{CELLS[1]}!", "rgb:-"], capture_output=True, check=True,
                         timeout=30).stdout
    return {(i % CELLS[0], i // CELLS[0]): tuple(raw[3 * i:3 * i + 3])
            for i in range(CELLS[0] * CELLS[1])}


def record_first_launch(gnome, style):
    """Launches the shell in `style` on a screen where it has no saved state; the frames GNOME
    Shell showed of its window, up to the engine's page, and the grid cells of its page area and
    centre."""
    frames_dir = gnome.tmp / f"frames-{style}"
    frames_dir.mkdir()
    assert gnome.eval(RECORD % json.dumps(str(frames_dir)))
    try:
        gnome.install_shell()
        gnome.engine(script_page=ENGINE_PAGE, ready_delay=1.5)
        env = dict(gnome.env, **({"GTK_THEME": "Adwaita:dark"} if style == "dark" else {}))
        shell = gnome.launch(env=env)
        # The page area: below the title and menu bars, inside the window's shadow.
        page_area = [(x, y) for x in range(CELLS[0] // 10, CELLS[0] * 9 // 10)
                     for y in range(CELLS[1] * 3 // 10, CELLS[1] * 9 // 10)]
        centre = (CELLS[0] // 2, CELLS[1] * 6 // 10)

        def engine_frame():
            frames = sorted(frames_dir.glob("*.png"))
            return frames and frame_grid(frames[-1])[centre] == ENGINE_COLOUR

        wait_for(engine_frame, 60, 0.2, "the engine's page in a frame")
    finally:
        gnome.eval(STOP_RECORDING)
    frames = sorted(frames_dir.glob("*.png"))
    print(f"{len(frames)} frames of the window recorded by GNOME Shell")
    return shell, frames, page_area, centre


def assert_nothing_seen_through(frames, full_width):
    """GNOME maximises the large new window on this screen: no frame at the screen's full width
    lets the desktop through anywhere (a strip laid out at the old width once did)."""
    widths = []
    for number, frame in enumerate(frames):
        width, seen_through = subprocess.run(
            ["convert", str(frame), "-alpha", "extract", "-threshold", "99%", "-negate",
             "-format", "%w %[fx:mean*w*h]", "info:"], capture_output=True, text=True,
            check=True, timeout=30).stdout.split()
        widths.append(int(width))
        if int(width) >= full_width:
            assert float(seen_through) == 0, f"frame {number}: {seen_through} pixels see-through"
    print(f"the frames' widths: {widths}")
    assert max(widths) >= full_width, "no frame at the screen's full width"


def close_and_exit(gnome, shell):
    assert gnome.act_on_window(shell.pid, "w.delete(global.get_current_time())")
    assert shell.wait_exit() == 0


@pytest.mark.parametrize("style", ["light", "dark"])
def test_every_frame_on_gnome_wayland_has_the_start_pages_background(gnome, style):
    shell, frames, page_area, centre = record_first_launch(gnome, style)
    assert_nothing_seen_through(frames, 1280)
    first = frame_grid(frames[0])
    assert first[centre] == START_COLOUR, f"the first frame shows {first[centre]}"
    for number, frame in enumerate(frames):
        grid = frame_grid(frame)
        if grid[centre] == ENGINE_COLOUR:
            break
        flashes = {FLASHES[grid[p]] for p in page_area if grid[p] in FLASHES}
        assert not flashes, f"frame {number}: {flashes}"
    close_and_exit(gnome, shell)


def test_at_scale_2_the_first_maximised_frame_lets_nothing_through(gnome_hidpi):
    shell, frames, _, centre = record_first_launch(gnome_hidpi, "light")
    # The window's buffers are twice its size in layout: the screen's 2560 pixels across.
    assert_nothing_seen_through(frames, 2560)
    assert frame_grid(frames[0])[centre] == START_COLOUR
    close_and_exit(gnome_hidpi, shell)
