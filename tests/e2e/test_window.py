"""The window on the start page: what a user sees before the engine is ready."""
import json
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

from conftest import PROBE, PYTHON, wait_for

ICON = Path(__file__).resolve().parents[2] / "shell/icons/32x32.png"


def png_rgba(path):
    """Pixels of an 8-bit RGBA, non-interlaced PNG as (r, g, b, a) tuples, row by row."""
    data = path.read_bytes()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width = struct.unpack(">I", body[:4])[0]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(len(raw) // (stride + 1)):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return [tuple(row[i:i + 4]) for row in rows for i in range(0, stride, 4)]


def test_start_page_window(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)  # never ready: the start page stays
    shell = desktop.launch()
    window = shell.window()

    assert desktop.visible_windows() == [window], "exactly one window"
    assert "Orvel VT" in desktop.xprop(window, "WM_NAME")
    assert desktop.geometry(window) == (1180, 820)
    assert "minimum size: 380 by 560" in desktop.xprop(window, "WM_NORMAL_HINTS")

    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()),
             30, 0.2, "the status line")
    assert shell.element_text("e") is None, "the message slot is empty"

    image = desktop.screenshot(window)
    width, height = desktop.geometry(window)
    assert desktop.pixel(image, 10, height - 10) == "03141c"
    assert desktop.pixel(image, width - 10, height // 2) == "03141c"


def test_window_never_shrinks_below_its_minimum(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch()
    window = shell.window()
    desktop.x("xdotool", "windowsize", "--sync", str(window), "200", "200")
    width, height = desktop.geometry(window)
    assert width >= 380 and height >= 560


@pytest.mark.parametrize("env", [{}, {"GDK_SCALE": "2"}], ids=["scale 1", "scale 2"])
def test_the_window_icon_comes_in_every_size_of_the_icon_set(desktop, env):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch(env=dict(desktop.env, **env))
    window = shell.window()
    values = [int(v) for v in desktop.x("xprop", "-len", "4000000", "-id", str(window), "-notype", "32c",
                                        "_NET_WM_ICON").split("=", 1)[1].split(",")]
    images, at = {}, 0
    while at < len(values):
        width, height = values[at:at + 2]
        images[width] = values[at + 2:at + 2 + width * height]
        assert width == height
        at += 2 + width * height
    print(f"icon sizes: {sorted(images)}")
    assert sorted(images) == [16, 24, 32, 48, 64, 128, 256]
    for size, name in ((32, "32x32.png"), (128, "128x128.png"), (256, "128x128@2x.png")):
        expected = [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in png_rgba(ICON.parent / name)]
        assert images[size] == expected, f"the {size} pixel image is the icon set's own"


def test_closing_the_window_ends_the_shell(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch()
    shell.window()
    shell.close()
    assert shell.wait_exit() == 0
    out, err = shell.output()
    assert out == "" and err == "", "the shell prints nothing"


@pytest.mark.parametrize("damage", ["missing", "not a library"])
def test_a_damaged_web_module_gets_the_window_saying_so_and_a_clean_close(desktop, damage):
    desktop.install_shell()
    module = desktop.app_dir / "liborvel-vt-web.so"
    if damage == "missing":
        module.unlink()
    else:
        module.write_bytes(b"\x7fELF truncated")
    desktop.engine(script_page="<p id='go'>engine</p>")
    shell = desktop.launch()
    window = shell.window()
    wait_for(lambda: any(n.get("name") == "The pages could not start" for n in shell.tree()),
             30, 0.2, "the window's message")
    image = desktop.screenshot(window)
    width, height = desktop.geometry(window)
    assert desktop.pixel(image, width - 10, height - 10) != "03141c", "no start page left on"
    shell.close()
    assert shell.wait_exit() == 0
    _, err = shell.output()
    assert "cannot load the web view" in err and "liborvel-vt-web.so" in err, err


def test_screen_readers_hear_the_apps_name_and_the_first_focus_has_one(desktop):
    recorder = subprocess.Popen([PYTHON, str(PROBE), "events", "60"], env=desktop.env,
                                stdout=subprocess.PIPE, text=True)
    desktop.processes.append(recorder)
    assert recorder.stdout.readline().strip() == "listening"
    shell = desktop.running_shell()
    application = shell.tree()[0]
    assert (application["role"], application["name"]) == ("application", "Orvel VT")
    focus = None
    for line in recorder.stdout:
        event = json.loads(line)
        if event["type"].startswith("object:state-changed:focused") and \
                event.get("pid") == shell.pid:
            focus = event
            break
    print(f"first focus: {focus}")
    assert focus and focus.get("name"), focus
    # The program name still ties the window to its desktop entry (StartupWMClass).
    assert 'WM_CLASS(STRING) = "ai.orvel.vt",' in desktop.xprop(shell.window(), "WM_CLASS")
    shell.close()
    assert shell.wait_exit() == 0
