"""Daily work with the window: closing with a typed draft, "Leave page?", script dialogs that
are the app's own, reload and full screen keys. Keys and clicks are a user's (xdotool); dialogs
are read and pressed through the accessibility tree."""
import json
import os
import subprocess
import time
from pathlib import Path
from urllib.parse import unquote

import pytest

from conftest import PYTHON, wait_for
from test_desktop import NotificationServer, page_reports
from test_kept import free_port
from test_pages import downloads, engine_with, key_reports, page_comes_past  # noqa: F401
from test_pages import FULL_PAGE, in_window, start_download

HERE = Path(__file__).resolve().parent

def draft_page(event):
    return ("<!DOCTYPE html><title>Chat</title><textarea id='go' autofocus></textarea><script>"
            "const box = document.getElementById('go');"
            "fetch('/report?kept=' + encodeURIComponent(localStorage.draft || ''));"
            f"addEventListener('{event}', () => {{ localStorage.draft = box.value; }});"
            "</script>")


@pytest.mark.parametrize("event", ["beforeunload", "pagehide"])
def test_closing_the_window_lets_the_page_keep_its_draft(desktop, event):
    # A fixed port: the page's storage belongs to its origin.
    shell = engine_with(desktop, draft_page(event), port=free_port())
    in_window(desktop, shell, "type", "half-typed")
    wait_for(lambda: len(key_reports(desktop)) >= 10, 20, 0.1, "the typing in the page")
    shell.close()
    assert shell.wait_exit() == 0
    shell = desktop.launch()
    wait_for(lambda: len(page_reports(desktop, "kept")) == 2, 30, 0.1, "the page after a restart")
    assert page_reports(desktop, "kept") == ["", "half-typed"]
    shell.close()
    assert shell.wait_exit() == 0


LEAVE_PAGE = ("<!DOCTYPE html><title>Chat</title><textarea id='go' autofocus></textarea><script>"
              "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });"
              "</script>")


def dialogs(shell):
    return [n for n in shell.dialogs() if n["depth"] == 1]


def dialog_says(shell, text):
    return any(n.get("name") == text for n in shell.dialogs())


def test_a_pages_leave_prompt_is_honoured_when_the_user_closes(desktop):
    shell = engine_with(desktop, LEAVE_PAGE)
    in_window(desktop, shell, "type", "x")  # a page may ask only once the user has acted in it
    wait_for(lambda: key_reports(desktop), 20, 0.1, "the key in the page")
    shell.close()
    asked = wait_for(lambda: dialogs(shell), 20, 0.2, "the Leave page? dialog")
    assert asked[0]["name"] == "Orvel VT", asked
    assert dialog_says(shell, "Leave page?")
    assert shell.press("Stay on Page")
    page_comes_past(desktop, shell)  # the window stayed, its page answering keys
    assert shell.process.poll() is None
    shell.close()
    wait_for(lambda: dialogs(shell), 20, 0.2, "the dialog again")
    assert shell.press("Leave Page")
    assert shell.wait_exit() == 0


CLOSE_ON_C = ("addEventListener('keydown', e => { if (e.key !== 'c') return;"
              "  fetch('/report?closing=1').then(() => window.close()); });</script>")


@pytest.mark.parametrize("asks", [False, True])
def test_only_the_user_closes_the_window_never_the_page(desktop, asks):
    """A page's window.close() closes nothing, also after the user asked to close and chose to
    stay. A page that asks "Leave page?" asks it for its own close too; leaving closes nothing."""
    page = LEAVE_PAGE if asks else draft_page("pagehide")
    shell = engine_with(desktop, page.replace("</script>", CLOSE_ON_C))
    window = shell.window()
    if asks:
        in_window(desktop, shell, "type", "x")  # a page may ask once the user has acted in it
        shell.close()
        wait_for(lambda: dialogs(shell), 20, 0.2, "the Leave page? dialog")
        assert shell.press("Stay on Page")
    in_window(desktop, shell, "type", "c")
    wait_for(lambda: page_reports(desktop, "closing"), 20, 0.1, "the page's window.close()")
    if asks:
        wait_for(lambda: dialog_says(shell, "Leave page?"), 20, 0.2, "the page's own question")
        assert shell.press("Leave Page")
    page_comes_past(desktop, shell)  # a later key still reaches the page in the same window
    assert shell.process.poll() is None and shell.window() == window
    shell.close()
    # A page that has already been let go (its own close, "Leave Page") may not ask again.
    if asks and wait_for(lambda: dialogs(shell) or shell.process.poll() is not None, 20, 0.2,
                         "the dialog again or the end") and shell.process.poll() is None:
        assert shell.press("Leave Page")
    assert shell.wait_exit() == 0


@pytest.mark.parametrize("event", ["beforeunload", "pagehide"])
def test_a_page_that_hangs_as_it_leaves_cannot_keep_the_window_open(desktop, event):
    # In beforeunload WebKit's own doing: it closes a page that does not answer a close at
    # once; in pagehide the shell's, a second later.
    page = ("<!DOCTYPE html><title>Hang</title><p id='go'>hang</p><script>"
            f"addEventListener('{event}', () => {{ fetch('/report?unload=1', {{keepalive: true}});"
            "  for (;;) {} });"
            "</script>")
    shell = engine_with(desktop, page)
    page_comes_past(desktop, shell)  # the user has acted in the page: beforeunload will run
    closed = time.monotonic()
    shell.close()
    assert shell.wait_exit(30) == 0
    print(f"{event}: closed {time.monotonic() - closed:.2f} s after the request")
    assert page_reports(desktop, "unload") == ["1"], f"the page was busy in its {event}"


def test_script_dialogs_are_the_apps_own(desktop):
    page = ("<!DOCTYPE html><title>Ask</title><button id='go' style='position:fixed;inset:0'>"
            "ask</button><script>document.getElementById('go').onclick = () => {"
            "  fetch('/report?confirm=' + confirm('Delete the chat?'));"
            "  fetch('/report?prompt=' + prompt('Name?', 'draft')); };</script>")
    shell = engine_with(desktop, page)
    desktop.x("xdotool", "mousemove", "--window", str(shell.window()), "400", "400", "click", "1")
    asked = wait_for(lambda: dialogs(shell), 20, 0.2, "the confirm dialog")
    assert asked[0]["name"] == "Orvel VT", asked
    assert dialog_says(shell, "Delete the chat?")
    assert shell.press("OK")
    wait_for(lambda: page_reports(desktop, "confirm"), 20, 0.1, "the answer")
    assert page_reports(desktop, "confirm") == ["true"]
    wait_for(lambda: dialog_says(shell, "Name?"), 20, 0.2, "the prompt")
    assert shell.press("Cancel")
    wait_for(lambda: page_reports(desktop, "prompt"), 20, 0.1, "the prompt's answer")
    assert page_reports(desktop, "prompt") == ["null"]


def test_f5_and_ctrl_r_reload_and_f11_is_full_screen(desktop):
    shell = engine_with(desktop, "<!DOCTYPE html><title>Chat</title><p id='go'>chat</p>")
    window = shell.window()
    desktop.x("xdotool", "windowactivate", "--sync", str(window))
    for key, loads in (("F5", 2), ("ctrl+r", 3)):
        desktop.x("xdotool", "key", key)
        wait_for(lambda: len(desktop.wait_request("/")) >= loads, 20, 0.1, f"{key}'s reload")
    desktop.x("xdotool", "key", "F11")
    wait_for(lambda: "FULLSCREEN" in desktop.xprop(window, "_NET_WM_STATE"), 20, 0.1,
             "full screen")
    desktop.x("xdotool", "key", "F11")
    wait_for(lambda: "FULLSCREEN" not in desktop.xprop(window, "_NET_WM_STATE"), 20, 0.1,
             "full screen left")
    shell.close()
    assert shell.wait_exit() == 0


def test_full_screen_hides_the_menu_says_how_to_leave_and_an_escape_the_page_leaves_leaves(
        desktop):
    # The page closes its own dialog on the first Escape (taking the key), not on the second.
    page = ("<!DOCTYPE html><title>Chat</title><p id='go'>chat</p><script>let dialog = true;"
            "addEventListener('keydown', e => { if (e.key !== 'Escape') return;"
            "  if (dialog) { dialog = false; e.preventDefault(); }"
            "  fetch('/report?escape=' + (e.defaultPrevented ? 'kept' : 'free')); });</script>")
    shell = engine_with(desktop, page)
    window = shell.window()
    desktop.x("xdotool", "windowactivate", "--sync", str(window))

    def full():
        return "FULLSCREEN" in desktop.xprop(window, "_NET_WM_STATE")

    assert showing(shell, "menu bar")
    desktop.x("xdotool", "key", "F11")
    wait_for(full, 20, 0.1, "full screen")
    wait_for(lambda: not showing(shell, "menu bar"), 20, 0.2, "the menu bar to go")
    wait_for(lambda: showing(shell, "label", "Press F11 or Esc to leave full screen"), 20, 0.2,
             "the note")
    assert showing(shell, "push button", "Leave Full Screen")

    desktop.x("xdotool", "key", "Escape")
    wait_for(lambda: page_reports(desktop, "escape") == ["kept"], 20, 0.1, "the page's Escape")
    page_comes_past(desktop, shell)  # a later key: the kept Escape has long been dealt with
    assert full(), "the Escape the page took left full screen alone"
    desktop.x("xdotool", "key", "Escape")
    wait_for(lambda: page_reports(desktop, "escape") == ["kept", "free"], 20, 0.1,
             "the second Escape")
    wait_for(lambda: not full(), 20, 0.1, "full screen left")
    wait_for(lambda: showing(shell, "menu bar"), 20, 0.2, "the menu bar back")

    desktop.x("xdotool", "key", "F11")
    wait_for(full, 20, 0.1, "full screen again")
    # The note has gone by now; the pointer at the top edge brings it back.
    wait_for(lambda: not showing(shell, "push button", "Leave Full Screen"), 20, 0.2,
             "the note to go")
    desktop.x("xdotool", "mousemove", "--window", str(window), "400", "0")
    wait_for(lambda: showing(shell, "push button", "Leave Full Screen"), 20, 0.2,
             "the note at the top edge")
    assert shell.press("Leave Full Screen")
    wait_for(lambda: not full(), 20, 0.1, "full screen left by the button")
    shell.close()
    assert shell.wait_exit() == 0


def test_a_finished_download_is_told_with_open_and_show_in_folder(desktop, downloads):
    server = NotificationServer(desktop)
    shown = desktop.tmp / "file-manager.log"
    manager = subprocess.Popen([PYTHON, str(HERE / "fake_file_manager.py"), str(shown)],
                               env=desktop.env, stdout=subprocess.PIPE, text=True)
    desktop.processes.append(manager)
    assert manager.stdout.readline().strip() == "ready"
    opened = desktop.tmp / "opener.log"
    opener = desktop.tmp / "fake-opener"
    opener.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> {opened}\n")
    opener.chmod(0o755)
    applications = Path(desktop.env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "fake-opener.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Opener\nExec={opener} %u\n"
        "MimeType=text/plain;\n")
    (Path(desktop.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
        "[Default Applications]\ntext/plain=fake-opener.desktop\n")

    shell = start_download(desktop)
    assert shell.press("Save")
    saved = downloads / "report.txt"
    told = wait_for(lambda: server.calls("Notify"), 20, 0.1, "the notification")[0]
    assert saved.read_text() == "the report"
    assert (told["summary"], told["body"]) == ("Download finished", "report.txt")
    assert {"default", "open", "show"} <= set(told["actions"][::2]), told["actions"]
    # What a broken server sends changes nothing, and the notification's actions still work.
    server.send(f"malformed {told['id']}")
    server.send(f"action {told['id']} show")
    wait_for(lambda: shown.exists(), 20, 0.1, "the file manager")
    assert shown.read_text().split() == [saved.as_uri()]
    server.send(f"action {told['id']} open")
    wait_for(lambda: opened.exists(), 20, 0.1, "the file opened")
    assert opened.read_text().strip() in (str(saved), saved.as_uri())
    shell.close()
    assert shell.wait_exit() == 0
    _, err = shell.output()
    assert "CRITICAL" not in err, err


FIND_PAGE = ("<!DOCTYPE html><title>Long talk</title>"
             "<p id='go'>needle one</p><p id='n2'>hay and needle two</p><p>hay</p>"
             "<p id='n3'>a needle three</p><script>"
             "document.addEventListener('selectionchange', () => {"
             "  const node = getSelection().anchorNode;"
             "  const at = node && node.parentElement && node.parentElement.id;"
             "  if (at && getSelection().toString()) fetch('/report?selected=' + at); });"
             "</script>")


def showing(shell, role, name=None):
    return [n for n in shell.tree() if n.get("role") == role and "showing" in n.get("states", [])
            and (name is None or n.get("name") == name)]


def test_find_in_page_steps_through_the_matches_and_gives_the_keys_back(desktop):
    shell = engine_with(desktop, FIND_PAGE)
    in_window(desktop, shell, "key", "ctrl+f")
    wait_for(lambda: showing(shell, "text", "Find in page"), 20, 0.2, "the find bar")
    desktop.x("xdotool", "type", "NEEDLE")  # found whatever the case
    wait_for(lambda: showing(shell, "label", "3 matches"), 20, 0.2, "the count of matches")
    entry_at = showing(shell, "text", "Find in page")[0]["extents"]
    wait_for(lambda: page_reports(desktop, "selected") == ["go"], 20, 0.1, "the first match")
    desktop.x("xdotool", "key", "Return")
    wait_for(lambda: page_reports(desktop, "selected")[-1:] == ["n2"], 20, 0.1, "the next match")
    assert showing(shell, "label", "3 matches"), "the count stays the whole search's"
    desktop.x("xdotool", "key", "shift+Return")
    wait_for(lambda: page_reports(desktop, "selected")[-1:] == ["go"], 20, 0.1,
             "the previous match")
    desktop.x("xdotool", "key", "ctrl+a")
    desktop.x("xdotool", "type", "hayx")
    wait_for(lambda: showing(shell, "label", "No matches"), 20, 0.2, "no match")
    assert showing(shell, "text", "Find in page")[0]["extents"] == entry_at, \
        "the field stays where it was as the count changes"
    keys_before = len(key_reports(desktop))
    desktop.x("xdotool", "key", "Escape")
    wait_for(lambda: not showing(shell, "text", "Find in page"), 20, 0.2, "the bar to close")
    desktop.x("xdotool", "key", "k")  # the page has the focus again
    wait_for(lambda: [e["path"] for e in key_reports(desktop)[keys_before:]] == ["/report?key=k"],
             20, 0.1, f"the key in the page {[e['path'] for e in key_reports(desktop)]}")
    shell.close()
    assert shell.wait_exit() == 0


# The find bar's marks, over any page colour: see-through yellow for the matches, orange for
# the current one (which WebKit's inactive selection may tint; WebKitGTK 2.54 paints its own
# current match over it, in a bright yellow).
MARKS = {"match": lambda r, g, b: r > 120 and abs(r - g) < 30 and r - b > 80 and b >= 20,
         "current": lambda r, g, b: (r > 180 and 90 <= g <= 150 and b < 70)
         or (r > 200 and g > 200 and b < 20)}


def painted(desktop, shell, mark, below=0):
    """How many pixels of the window show `mark` (below the row `below`), and their bounding box
    (x, y, width, height)."""
    image = desktop.screenshot(shell.window(), "painted.png")
    width, height = map(int, subprocess.run(["identify", "-format", "%w %h", str(image)],
                                            capture_output=True, text=True,
                                            check=True).stdout.split())
    rgb = subprocess.run(["convert", str(image), "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    test, xs, ys = MARKS[mark], [], []
    for i in range(0, len(rgb) - 2, 3):
        if i // 3 // width > below and test(rgb[i], rgb[i + 1], rgb[i + 2]):
            xs.append(i // 3 % width)
            ys.append(i // 3 // width)
    if not xs:
        return 0, (0, 0, 0, 0)
    return len(xs), (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


@pytest.mark.parametrize("background, text", [("#fff", "#222"), ("#03141c", "#e8f6fb")])
def test_find_marks_every_match_and_the_current_one_apart_on_light_and_dark_pages(
        desktop, background, text):
    page = ("<!DOCTYPE html><title>Chat</title><style>body { background: %s; color: %s;"
            " font: 15px sans-serif } p { margin: 40px 20px }</style>"
            "<p id='go'>The engine is ready.</p><p>Ask the ENGINE anything.</p>"
            "<p>the last en<b>gine</b> line</p>" % (background, text))
    shell = engine_with(desktop, page)
    assert painted(desktop, shell, "match")[0] == painted(desktop, shell, "current")[0] == 0
    in_window(desktop, shell, "key", "ctrl+f")
    wait_for(lambda: showing(shell, "text", "Find in page"), 20, 0.2, "the find bar")
    desktop.x("xdotool", "type", "engine")
    wait_for(lambda: showing(shell, "label", "3 matches"), 20, 0.2, "the count of matches")
    current = wait_for(lambda: (lambda c: c[1] if c[0] > 100 else None)(
        painted(desktop, shell, "current")), 20, 0.2, "the current match marked")
    _, y, _, height = current
    # The others, below the first (the current one): both, the one across an element too.
    others = wait_for(lambda: (lambda m: m[1] if m[0] > 200 else None)(
        painted(desktop, shell, "match", below=y + height)), 20, 0.2, "the other matches marked")
    print(f"current, others: {current}, {others}")
    assert others[3] > 2 * height, "both others"
    desktop.x("xdotool", "key", "Return")
    wait_for(lambda: painted(desktop, shell, "current")[1][1] > y + height, 20, 0.2,
             "the current mark on the next match")
    desktop.x("xdotool", "key", "Escape")
    wait_for(lambda: painted(desktop, shell, "current")[0] + painted(desktop, shell, "match")[0]
             == 0, 20, 0.2, "the marks gone with the bar")
    shell.close()
    assert shell.wait_exit() == 0


def test_a_page_that_searches_itself_keeps_ctrl_f(desktop):
    page = ("<!DOCTYPE html><title>Own search</title><p id='go'>needle</p><script>"
            "addEventListener('keydown', e => { if (e.ctrlKey && e.key == 'f') {"
            "  e.preventDefault(); fetch('/report?own=find'); } });</script>")
    shell = engine_with(desktop, page)
    in_window(desktop, shell, "key", "ctrl+f")
    wait_for(lambda: page_reports(desktop, "own") == ["find"], 20, 0.1, "the page's own search")
    page_comes_past(desktop, shell)  # no find bar took the focus from the page
    assert not showing(shell, "text", "Find in page")
    shell.close()
    assert shell.wait_exit() == 0


PASTE_PAGE = (
    "<!DOCTYPE html><title>Chat</title><textarea id='go' autofocus></textarea><script>"
    "document.addEventListener('paste', async e => {"
    "  const files = [...e.clipboardData.files];"
    "  if (!files.length) {"
    "    fetch('/report?pasted=' + encodeURIComponent('text:' +"
    "      e.clipboardData.getData('text/plain'))); return; }"
    "  for (const f of files) {"
    "    const hash = [...new Uint8Array(await crypto.subtle.digest('SHA-256',"
    "      await f.arrayBuffer()))].map(b => b.toString(16).padStart(2, '0')).join('');"
    "    const bitmap = await createImageBitmap(f);"
    "    fetch('/report?pasted=' + encodeURIComponent([f.name, f.type,"
    "      bitmap.width + 'x' + bitmap.height, hash].join(' ')));"
    "  } });</script>")


def own_clipboard(desktop, what):
    owner = subprocess.Popen([PYTHON, str(HERE / "clipboard_owner.py"), what], env=desktop.env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    desktop.processes.append(owner)
    ready, digest = owner.stdout.readline().split()
    assert ready == "ready"
    return digest


@pytest.mark.parametrize("what, owned", [("image", "after the launch"),
                                         ("jpeg", "before the launch"),
                                         ("text", "after the launch")])
def test_a_pasted_image_reaches_the_page_as_a_file_and_text_stays_text(desktop, what, owned):
    digest = own_clipboard(desktop, what) if owned == "before the launch" else None
    shell = engine_with(desktop, PASTE_PAGE)
    if digest is None:
        digest = own_clipboard(desktop, what)
    in_window(desktop, shell, "key", "ctrl+v")
    pasted = [unquote(p) for p in wait_for(lambda: page_reports(desktop, "pasted"), 20, 0.1,
                                           "the page's paste event")]
    print(f"{what}: {pasted}")
    if what == "text":
        assert pasted == ["text:plain words"]
        shell.wait_element_text("go", "plain words")  # WebKit's own paste, unchanged
    else:
        name, kind, size, got = pasted[0].split(" ")
        assert (name, kind, size) == {"image": ("image.png", "image/png", "7x5"),
                                      "jpeg": ("image.jpeg", "image/jpeg", "7x5")}[what]
        assert digest in ("-", got), "the owner's very bytes"
    page_comes_past(desktop, shell)  # a key after the paste: a second paste event came before it
    assert len(page_reports(desktop, "pasted")) == 1, "one paste event"
    assert "/report?key=v" in [e["path"] for e in key_reports(desktop)], "the page saw Ctrl+V"
    shell.close()
    assert shell.wait_exit() == 0


REPORT_DRAG_OVER = "const over = () => over.told || (over.told = fetch('/report?over=1'));"

DROP_PAGE = (
    "<!DOCTYPE html><title>Chat</title><div id='go' style='" + FULL_PAGE + "'>drop here</div>"
    "<script>" + REPORT_DRAG_OVER +
    # Accepting only files, as chat pages do.
    "addEventListener('dragover', e => {"
    "  if (e.dataTransfer.types.includes('Files')) e.preventDefault(); over(); });"
    "addEventListener('drop', async e => { e.preventDefault();"
    "  const files = [...e.dataTransfer.files];"
    "  const said = [];"
    # The head and the tail of each: a large file is read only where the page reads it.
    "  for (const f of files) said.push([f.name, f.type, f.size, f.lastModified,"
    "    await f.slice(0, 16).text(), await f.slice(Math.max(0, f.size - 4)).text()].join('|'));"
    "  fetch('/report?dropped=' + encodeURIComponent(JSON.stringify(said)));"
    "});</script>")


def drag_files(desktop, shell, paths, drop=True, over_page=None):
    """Drags `paths` (or ["--text", TEXT]) from another program's window onto the middle of the
    shell's, as a user's mouse does; without `drop`, back out and released on that program.
    `over_page` tells from the page's "over" reports that this drag is over it (by default: one
    more report than before the drag)."""
    window = shell.window()
    desktop.x("xdotool", "windowmove", "--sync", str(window), "300", "100")
    source = subprocess.Popen([PYTHON, str(HERE / "drag_source.py"), *map(str, paths)],
                              env=desktop.env, stdout=subprocess.PIPE, text=True)
    desktop.processes.append(source)
    assert source.stdout.readline().strip() == "ready"
    x = lambda *args: desktop.x("xdotool", *args)  # noqa: E731
    seen = len(page_reports(desktop, "over"))
    over_page = over_page or (lambda reports: len(reports) > seen)
    x("mousemove", "--sync", "50", "50")
    x("mousedown", "1")
    for step in range(1, 21):  # a drag starts after a few pixels and follows the pointer
        x("mousemove", "--sync", str(50 + step * 30), str(50 + step * 15))
    # Released once the page has seen the drag over it, as a user's hand does.
    wait_for(lambda: over_page(page_reports(desktop, "over")), 20, 0.1, "the drag over the page")
    if not drop:
        for step in range(19, -1, -1):
            x("mousemove", "--sync", str(50 + step * 30), str(50 + step * 15))
    x("mouseup", "1")


def test_files_dropped_from_a_file_manager_reach_the_page(desktop):
    notes, picture = desktop.tmp / "notes.txt", desktop.tmp / "picture.png"
    notes.write_text("hello notes")
    picture.write_bytes(b"\x89PNG\r\n\x1a\n not really")
    folder, pipe, huge = desktop.tmp / "album", desktop.tmp / "pipe", desktop.tmp / "huge.iso"
    folder.mkdir()
    os.mkfifo(pipe)
    with open(huge, "wb") as sparse:  # 300 MB of zeros but its end
        sparse.truncate(300 << 20)
        sparse.seek((300 << 20) - 4)
        sparse.write(b"tail")
    for path in (notes, picture):
        os.utime(path, (1609590896, 1609590896))  # 2021-01-02
    shell = engine_with(desktop, DROP_PAGE)
    # /proc's files say they are empty and some never end: it is taken at its word.
    drag_files(desktop, shell, [notes, picture, huge, folder, pipe, "/proc/self/pagemap"])
    dropped = wait_for(lambda: page_reports(desktop, "dropped"), 120, 0.1, "the page's drop")
    said = json.loads(unquote(dropped[0]))
    print(f"dropped: {said}")
    fields = [entry.split("|") for entry in said]
    assert said[:2] == ["notes.txt|text/plain|11|1609590896000|hello notes|otes",
                        f"picture.png|image/png|{picture.stat().st_size}|1609590896000|"
                        "\ufffdPNG\r\n\x1a\n not rea|ally"]
    assert fields[2][0] == "huge.iso" and fields[2][2] == str(300 << 20), said[2]
    assert fields[2][4:] == ["\0" * 16, "tail"], said[2]
    # A folder, a pipe: empty, with no type, as browsers give a folder. /proc's file: empty.
    assert [f[:3] + f[4:] for f in fields[3:5]] == [["album", "", "0", "", ""],
                                                   ["pipe", "", "0", "", ""]]
    assert fields[5][0] == "pagemap" and fields[5][2:3] + fields[5][4:] == ["0", "", ""]
    page_comes_past(desktop, shell)  # a key after the drop: WebKit's own drop came before it
    assert len(page_reports(desktop, "dropped")) == 1, "one drop, with the files"
    shell.close()
    assert shell.wait_exit() == 0


IN_PAGE_DRAG_PAGE = (
    "<!DOCTYPE html><title>Chat</title>"
    "<div id='go' draggable='true' style='position:fixed;left:20px;top:20px;width:150px;"
    "height:80px;background:#484'>card</div>"
    "<div id='zone' style='position:fixed;left:300px;top:200px;width:300px;height:200px;"
    "background:#448'>zone</div><script>" + REPORT_DRAG_OVER +
    "go.addEventListener('dragstart', e => {"
    "  e.dataTransfer.setData('text/uri-list', document.body.dataset.secret);"
    "  e.dataTransfer.setData('text/plain', 'card'); });"
    "zone.addEventListener('dragover', e => { e.preventDefault(); over(); });"
    "zone.addEventListener('drop', async e => { e.preventDefault();"
    "  const said = [e.dataTransfer.getData('text/plain'), e.dataTransfer.files.length];"
    "  for (const f of e.dataTransfer.files) said.push(await f.text());"
    "  fetch('/report?dropped=' + encodeURIComponent(JSON.stringify(said))); });"
    "</script>")


def test_a_drag_begun_in_the_page_never_reads_the_files_it_names(desktop):
    """A page's own drag may carry any file URI (a sortable card, rendered chat content): the
    shell reads nothing for it, and the page's drop still comes, as in a browser."""
    secret = desktop.tmp / "secret.txt"
    secret.write_text("the user's secret")
    page = IN_PAGE_DRAG_PAGE.replace("document.body.dataset.secret",
                                     json.dumps(secret.as_uri()))
    shell = engine_with(desktop, page)
    window = str(shell.window())
    x = lambda *args: desktop.x("xdotool", *args)  # noqa: E731
    x("mousemove", "--window", window, "90", "60")
    x("mousedown", "1")
    for step in range(1, 21):
        x("mousemove", "--window", window, str(90 + step * 18), str(60 + step * 12))
    wait_for(lambda: page_reports(desktop, "over"), 20, 0.1, "the drag over the zone")
    x("mouseup", "1")
    dropped = wait_for(lambda: page_reports(desktop, "dropped"), 20, 0.1, "the page's drop")
    said = json.loads(unquote(dropped[0]))
    assert said[1:] == [0], said  # no file, and nothing of the secret
    page_comes_past(desktop, shell)  # a key after the drop: no second drop came before it
    assert len(page_reports(desktop, "dropped")) == 1
    shell.close()
    assert shell.wait_exit() == 0


TEXT_OR_FILES_PAGE = (
    "<!DOCTYPE html><title>Chat</title><div id='go' style='" + FULL_PAGE + "'>drop here</div>"
    "<script>addEventListener('dragover', e => { e.preventDefault();"
    "  fetch('/report?over=' + e.dataTransfer.types.includes('Files')); });"
    "addEventListener('drop', e => { e.preventDefault(); fetch('/report?dropped=' +"
    "  encodeURIComponent([e.dataTransfer.files.length,"
    "                      e.dataTransfer.getData('text/plain')].join('|'))); });</script>")


def test_a_text_drop_after_files_were_dragged_away_is_text(desktop):
    """What a drag offered goes with it: files dragged over the page and away leave nothing for
    the next drag, whose text drop reaches the page as text."""
    notes = desktop.tmp / "notes.txt"
    notes.write_text("hello notes")
    shell = engine_with(desktop, TEXT_OR_FILES_PAGE)
    drag_files(desktop, shell, [notes], drop=False)
    wait_for(lambda: "true" in page_reports(desktop, "over"), 20, 0.1, "files over the page")
    # The first drag's reports may still be arriving: this one's own say it has no files.
    drag_files(desktop, shell, ["--text", "plain words"],
               over_page=lambda reports: "false" in reports)
    dropped = wait_for(lambda: page_reports(desktop, "dropped"), 20, 0.1, "the text drop")
    assert [unquote(d) for d in dropped] == ["0|plain words"]
    shell.close()
    assert shell.wait_exit() == 0


FILE_INPUT_PAGE = (
    "<!DOCTYPE html><title>Chat</title><input id='go' type='file' style='" + FULL_PAGE + "'>"
    "<script>" + REPORT_DRAG_OVER + "addEventListener('dragover', over);"
    "go.addEventListener('change', async () => { const f = go.files[0];"
    "  fetch('/report?chosen=' + encodeURIComponent(f.name + '|' + await f.text())); });"
    "</script>")


def test_a_file_dropped_on_a_file_input_sets_it(desktop):
    notes = desktop.tmp / "notes.txt"
    notes.write_text("hello notes")
    shell = engine_with(desktop, FILE_INPUT_PAGE)
    drag_files(desktop, shell, [notes])
    chosen = wait_for(lambda: page_reports(desktop, "chosen"), 20, 0.1, "the input's change")
    assert unquote(chosen[0]) == "notes.txt|hello notes"
    shell.close()
    assert shell.wait_exit() == 0


def test_a_file_dropped_on_a_page_without_a_handler_does_nothing(desktop):
    """A browser would open the file in place of the page; the app's window stays the app's."""
    notes = desktop.tmp / "notes.txt"
    notes.write_text("hello notes")
    page = ("<!DOCTYPE html><title>Chat</title><p id='go' style='" + FULL_PAGE + "'>chat</p>"
            "<script>" + REPORT_DRAG_OVER + "addEventListener('dragenter', over);</script>")
    shell = engine_with(desktop, page)
    drag_files(desktop, shell, [notes])
    page_comes_past(desktop, shell)  # the page that was shown still takes the keys
    assert any(n.get("attributes", {}).get("id") == "go" for n in shell.tree())
    assert [e["path"] for e in desktop.engine_events("request")].count("/") == 1, "not reloaded"
    shell.close()
    assert shell.wait_exit() == 0


def test_a_folder_dropped_alone_still_reaches_the_page(desktop):
    folder = desktop.tmp / "album"
    folder.mkdir()
    shell = engine_with(desktop, DROP_PAGE)
    drag_files(desktop, shell, [folder])
    dropped = wait_for(lambda: page_reports(desktop, "dropped"), 20, 0.1, "the page's drop")
    assert [f.split("|")[:3] for f in json.loads(unquote(dropped[0]))] == [["album", "", "0"]]
    shell.close()
    assert shell.wait_exit() == 0
