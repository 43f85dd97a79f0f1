"""The engine's lifecycle seen from outside: launch, readiness, navigation, failure display,
shutdown."""
import fcntl
import os
import signal
import socket
import subprocess
import threading
import time
from contextlib import contextmanager

import pytest

from conftest import (NOT_STARTED, START_FAILED, Shell, not_started, process_alive,
                      processes_running, wait_for)


@contextmanager
def port_8788():
    """Serialises the tests that need the engine's default port, and says so plainly when
    another program holds it (the suite's lock only keeps the suite from itself)."""
    with open("/tmp/orvel-e2e-port-8788.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with socket.socket() as probe:
            # As the engines bind: a port left in TIME_WAIT by the last test is free.
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind(("127.0.0.1", 8788))
            except OSError as error:
                try:
                    holder = subprocess.run(["ss", "-Hltnp", "sport = :8788"],
                                            capture_output=True, text=True).stdout.strip()
                except OSError:
                    holder = ""
                pytest.fail(f"port 8788 is held by another program ({error.strerror}): "
                            f"{holder or 'ss names none'}; these tests need it free")
        yield


def assert_no_engine_left(desktop):
    wait_for(lambda: not processes_running(desktop.app_dir), 10, what="no engine left")


def write_quick_engine(desktop):
    """An engine that starts in a millisecond (a shell script): it notes its start, then the end
    of its input, and stays, deaf to signals, until it is killed. Returns its log."""
    log = desktop.tmp / "quick-engine.log"
    engine = desktop.app_dir / "orvel-backend"
    engine.write_text(f"""#!/bin/sh
trap '' TERM INT HUP
echo start >> '{log}'
cat > /dev/null
echo eof >> '{log}'
exec sleep 1000
""")
    engine.chmod(0o755)
    return log


def lines(path):
    return path.read_text().split() if path.exists() else []


def close_and_check(desktop, shell):
    shell.close()
    assert shell.wait_exit() == 0
    assert_no_engine_left(desktop)


@pytest.mark.parametrize("make_engine, error", [
    ("missing", "No such file or directory (os error 2)"),
    ("not executable", "Permission denied (os error 13)"),
])
def test_engine_that_cannot_start_is_reported_in_the_start_page(desktop, make_engine, error):
    desktop.install_shell()
    if make_engine == "not executable":
        desktop.engine().chmod(0o644)
    shell = desktop.launch()
    shell.wait_element_text("e", START_FAILED + error)
    # The menu is there and does nothing.
    shell.activate_menu_item("Setup and downloads")
    shell.activate_menu_item("Chat")
    time.sleep(1)
    assert shell.element_text("e") == START_FAILED + error
    assert shell.process.poll() is None
    shell.close()
    assert shell.wait_exit() == 0


def test_engine_gets_pipes_null_stderr_no_arguments_and_nothing_else(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    cwd = desktop.tmp / "somewhere"
    cwd.mkdir()
    shell = desktop.launch(cwd=cwd)
    start = wait_for(lambda: desktop.engine_events("start"), what="the engine")[0]
    assert start["argv"] == [str(desktop.app_dir / "orvel-backend")]
    assert start["cwd"] == str(cwd)
    assert sorted(start["fds"]) == ["0", "1", "2"], start["fds"]
    assert start["fds"]["0"].startswith("pipe:") and start["fds"]["1"].startswith("pipe:")
    assert start["fds"]["2"] == "/dev/null"
    # A group of its own: a terminal's Ctrl+C reaches the shell, which stops the engine itself.
    assert start["pgid"] == start["pid"] != os.getpgid(shell.pid)
    close_and_check(desktop, shell)


@pytest.mark.parametrize("closed", [0, 1, 2])
def test_a_closed_standard_stream_of_the_shell_changes_nothing_for_the_engine(desktop, closed):
    desktop.install_shell()
    desktop.engine()
    shell = desktop.launch(closed_fd=closed)
    desktop.wait_request("/")
    fds = desktop.engine_events("start")[0]["fds"]
    assert sorted(fds) == ["0", "1", "2"], fds
    assert fds["0"].startswith("pipe:") and fds["1"].startswith("pipe:") and fds["0"] != fds["1"]
    assert fds["2"] == "/dev/null"
    close_and_check(desktop, shell)


def test_engine_exiting_at_once_shows_the_not_started_message_at_once(desktop):
    desktop.install_shell()
    desktop.engine(ready=None, exit_after_ready=True)
    shell = desktop.launch()
    shell.wait_element_text("e", NOT_STARTED, timeout=30)  # far less than the 90 s wait
    close_and_check(desktop, shell)


@pytest.mark.parametrize("ready, host", [
    ('ORVELVT_READY {"url":"http://127.0.0.1:{port}/"}\n', "127.0.0.1"),
    ('ORVELVT_READY {"url":"http://localhost:{port}/"}\n', "localhost"),
    ('ORVELVT_READY {"url":"http://127.0.0.1:{port}/"}\r\n', "127.0.0.1"),
])
def test_readiness_sends_the_window_to_the_engines_url(desktop, ready, host):
    desktop.install_shell()
    desktop.engine(ready=ready, before="booting\nnot ready yet\n", after="serving\n")
    shell = desktop.launch()
    request = desktop.wait_request("/")[0]
    port = desktop.engine_events("ready")[0]["port"]
    assert request["host"] == f"{host}:{port}"
    wait_for(lambda: any(n.get("text") == "fake chat page" for n in shell.tree()), 30, 0.2,
             what="the engine's page in the window")
    close_and_check(desktop, shell)


def test_readiness_as_the_last_line_without_a_line_end(desktop):
    desktop.install_shell()
    desktop.engine(ready='ORVELVT_READY {"url":"http://127.0.0.1:{port}/"}',
                   close_stdout_after_ready=True)
    shell = desktop.launch()
    desktop.wait_request("/")
    close_and_check(desktop, shell)


def test_only_the_first_readiness_line_counts(desktop):
    desktop.install_shell()
    desktop.engine(ready='ORVELVT_READY {"url":"http://127.0.0.1:{port}/first"}\n'
                         'ORVELVT_READY {"url":"http://127.0.0.1:{port}/second"}\n')
    shell = desktop.launch()
    desktop.wait_request("/first")
    time.sleep(1.5)
    assert not [e for e in desktop.engine_events("request") if e["path"] == "/second"]
    close_and_check(desktop, shell)


@pytest.mark.parametrize("payload", [
    "http://127.0.0.1:{port}/",  # a bare URL is not JSON
    "",                          # the marker alone
    '{"url":5}',
])
def test_a_payload_without_a_string_url_goes_to_the_default_address(desktop, payload):
    with port_8788():
        desktop.install_shell()
        desktop.engine(port=8788, ready=f"ORVELVT_READY {payload}\n")
        shell = desktop.launch()
        request = desktop.wait_request("/")[0]
        assert request["host"] == "127.0.0.1:8788"
        close_and_check(desktop, shell)


@pytest.mark.parametrize("url", ["", "/relative", "http://127.0.0.1:99999/"])
def test_a_url_that_does_not_parse_leaves_the_start_page_spinning(desktop, url):
    desktop.install_shell()
    desktop.engine(ready=f'ORVELVT_READY {{"url":"{url}"}}\n')
    shell = desktop.launch()
    wait_for(lambda: desktop.engine_events("ready"), what="the readiness line")
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()), 30,
             0.2, "the start page")
    time.sleep(1)  # the readiness line, read by now, sends the window nowhere
    assert any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree())
    assert shell.element_text("e") is None
    assert desktop.engine_events("request") == []
    # Without a base URL the menu does nothing either.
    shell.activate_menu_item("Chat")
    time.sleep(1)
    assert desktop.engine_events("request") == []
    close_and_check(desktop, shell)


def test_symlinked_shell_finds_the_engine_beside_its_target(desktop):
    desktop.install_shell()
    desktop.engine()
    links = desktop.tmp / "links"
    links.mkdir()
    (links / "orvel-vt").symlink_to(desktop.app_dir / "orvel-vt")
    shell = desktop.launch(executable=links / "orvel-vt")
    desktop.wait_request("/")
    close_and_check(desktop, shell)


@pytest.mark.parametrize("on_eof", ["exit", "ignore"])
def test_exit_closes_the_engines_input_then_kills_it_300_ms_later(desktop, on_eof):
    desktop.install_shell()
    desktop.engine(on_eof=on_eof)
    shell = desktop.launch()
    desktop.wait_request("/")
    engine_pid = desktop.engine_events("start")[0]["pid"]
    asked = time.monotonic()
    shell.close()
    eof = wait_for(lambda: desktop.engine_events("eof"), what="end-of-file at the engine")[0]
    if on_eof == "ignore":
        wait_for(lambda: not process_alive(engine_pid), 10, 0.002, "the engine to be killed")
        killed = time.monotonic()
        # The kill can come no sooner than the grace period after the close was asked for.
        assert killed - asked >= 0.3, killed - asked
        # The engine's own end-of-file stamp lags the shell's close by however long a loaded
        # machine takes to wake it, so this only shows that the input was closed first and
        # most of the grace period followed it.
        assert killed - eof["t"] >= 0.15, killed - eof["t"]
    assert shell.wait_exit() == 0
    assert time.monotonic() - asked >= 0.3, "the shell waits the full grace period"
    assert_no_engine_left(desktop)


def test_exit_before_readiness_still_stops_the_engine(desktop):
    desktop.install_shell()
    desktop.engine(ready=None, on_eof="ignore")
    shell = desktop.launch()
    wait_for(lambda: desktop.engine_events("start"), what="the engine")
    shell.window()
    close_and_check(desktop, shell)


# Under ASan freed memory sits in quarantine: memory bounds are checked in unsanitised runs.
SANITIZED = bool(os.environ.get("ORVEL_E2E_SANITIZED"))


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


@pytest.mark.parametrize("line_length", [80, 0])
def test_a_flood_of_output_never_stalls_the_engine_nor_grows_the_shell(desktop, line_length):
    gib = 1 << 30
    size = int(os.environ.get("ORVEL_E2E_FLOOD_BYTES", gib))
    desktop.install_shell()
    go = desktop.tmp / "flood"
    desktop.engine(flood_before=[size, line_length], flood_after=[size, line_length],
                   flood_when=str(go))
    shell = desktop.launch()
    # Measured against a shell whose window has its pages up, as the engine's output goes on.
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()), 60,
             0.2, "the start page")
    go.touch()
    wait_for(lambda: desktop.engine_events("ready"), 300, 0.1, "readiness after the flood")
    baseline = rss_kib(shell.pid)
    peak = baseline
    deadline = time.monotonic() + 300
    while not desktop.engine_events("output done") and time.monotonic() < deadline:
        peak = max(peak, rss_kib(shell.pid))
        time.sleep(0.05)
    assert desktop.engine_events("output done"), "the engine finished writing"
    desktop.wait_request("/")
    print(f"RSS {baseline} -> peak {peak} KiB")
    if not SANITIZED:
        assert peak - baseline < 64 * 1024, f"RSS grew from {baseline} KiB to {peak} KiB"
    close_and_check(desktop, shell)


@pytest.mark.slow
def test_readiness_after_90_seconds_changes_nothing(desktop):
    desktop.install_shell()
    desktop.engine(ready_delay=93)
    launched = time.monotonic()
    shell = desktop.launch()
    shell.wait_element_text("e", NOT_STARTED, timeout=120)
    assert time.monotonic() - launched >= 90
    wait_for(lambda: desktop.engine_events("ready"), 30, what="the late readiness line")
    time.sleep(2)
    assert desktop.engine_events("request") == []
    assert shell.element_text("e") == NOT_STARTED
    close_and_check(desktop, shell)


# The engine starts as soon as the launch knows it is the first instance, before the shell
# loads GTK and WebKit, so that both start-ups overlap.

def test_the_engine_starts_before_the_window_can_exist(desktop):
    # A display that takes the connection and never answers: opening it, the GUI's start-up
    # waits for ever, so only an engine started before the GUI starts at all.
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        port = silent.getsockname()[1]
        desktop.install_shell()
        desktop.engine()
        # An X display on TCP: the display number is the port less 6000.
        assert port > 6000, "ephemeral ports lie above 6000"
        env = dict(desktop.env, DISPLAY=f"127.0.0.1:{port - 6000}")
        shell = desktop.launch(env=env)
        wait_for(lambda: desktop.engine_events("start"), 30, 0.05, "the engine's start")
        connection, _ = silent.accept()  # the shell did reach for the display
        engine = desktop.engine_events("start")[0]["pid"]
        assert shell.process.poll() is None and not desktop.windows_of(shell.pid)
        shell.process.kill()
        shell.wait_exit()
        connection.close()
    wait_for(lambda: not process_alive(engine), 10, 0.01, "the engine to end with the shell")


@pytest.mark.parametrize("display", ["unset", "unreachable"])
def test_without_a_display_the_started_engine_is_stopped_before_the_fatal_message(desktop,
                                                                                 display):
    desktop.install_shell()
    log = write_quick_engine(desktop)
    env = dict(desktop.env)
    if display == "unset":
        del env["DISPLAY"]
    else:
        env["DISPLAY"] = ":4095"  # no X server there
    launched = time.monotonic()
    shell = desktop.launch(env=env)
    assert shell.wait_exit() == 1
    ran = time.monotonic() - launched
    out, err = shell.output()
    assert out == "" and err.startswith("error while building Orvel VT: cannot open display"), err
    # The engine had started; it read end-of-file, and the shell waited the grace period and
    # killed it before it ended.
    assert lines(log) == ["start", "eof"]
    assert ran >= 0.3, ran
    assert_no_engine_left(desktop)


def test_a_signal_during_start_up_stops_the_engine_as_at_exit(desktop):
    desktop.install_shell()
    log = write_quick_engine(desktop)
    shell = desktop.launch()
    # The shell is loading its user interface now, for a few hundred milliseconds.
    wait_for(lambda: lines(log), 20, 0.001, "the engine's start")
    os.kill(shell.pid, signal.SIGTERM)
    assert shell.wait_exit() == 0
    assert shell.output() == ("", "")
    assert lines(log) == ["start", "eof"]
    assert_no_engine_left(desktop)


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_the_start_page_speaks_and_rests_once_it_has_failed(desktop):
    from test_pages import web_processes
    desktop.install_shell()  # and no engine at all: the start fails at once
    shell = desktop.launch()
    message = START_FAILED + "No such file or directory (os error 2)"
    shell.wait_element_text("e", message)
    tree = shell.tree()
    alert = next(n for n in tree if n.get("attributes", {}).get("id") == "e")
    roles = {n.get("role") for n in tree}
    print(f"the message's role: {alert.get('role')!r}; roles on the page: {sorted(roles - {None})}")
    assert alert.get("role") in ("notification", "alert"), alert
    assert "progress bar" not in roles, "the spinner is hidden once a failure is shown"
    # The spinner has stopped: the web process rests.
    web = wait_for(lambda: web_processes(shell.pid), 10, 0.1, "the web process")[0]
    before = cpu_seconds(web)
    time.sleep(5)
    used = cpu_seconds(web) - before
    print(f"web process CPU over 5 s after the failure: {used:.2f} s")
    assert used < 0.5, used  # a turning spinner under software rendering: about 3.8 s
    close_and_check(desktop, shell)


def test_a_failure_shown_later_enters_the_accessibility_tree_as_an_alert_with_its_text(desktop):
    from conftest import PROBE, PYTHON
    import json
    import subprocess
    desktop.install_shell()
    # The engine leaves, unready, once the start page has been read: its page is in the tree,
    # and a busy machine's slow start cannot make the failure come before the page's bridge.
    leave = desktop.tmp / "leave"
    desktop.engine(ready=None, ready_when=str(leave), exit_after_ready=True)
    recorder = subprocess.Popen([PYTHON, str(PROBE), "events", "120"], env=desktop.env,
                                stdout=subprocess.PIPE, text=True)
    assert recorder.stdout.readline().strip() == "listening"
    shell = desktop.launch()
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()), 30,
             0.2, "the start page, read by a screen reader")
    leave.touch()
    shell.wait_element_text("e", NOT_STARTED)
    # The events come as the web process sends them: on a busy machine well after the text
    # shows. Read as they come, until the announcement or the recorder's own end.
    events = []
    reader = threading.Thread(target=lambda: events.extend(
        json.loads(line) for line in recorder.stdout), daemon=True)
    reader.start()

    def announced():
        # What Orca announces: an alert (WebKit's "notification" role) entering the tree with
        # its text, or an announcement. The page's objects are the web process's.
        return any(e.get("text") == NOT_STARTED and (
            e["type"].startswith("object:announcement") or
            (e["type"].startswith("object:children-changed:add") and
             e.get("role") in ("notification", "alert"))) for e in list(events))
    wait_for(lambda: announced() or not reader.is_alive(), 120, 0.1, "the announcement")
    recorder.terminate()
    recorder.wait(30)
    print(f"events with the message: {[e for e in events if e.get('text') == NOT_STARTED]}")
    assert announced(), events[-20:]
    close_and_check(desktop, shell)


def test_the_start_page_shows_a_named_progress_bar_and_a_status_line(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    shell = desktop.launch()
    bars = wait_for(lambda: [n for n in shell.tree() if n.get("role") == "progress bar"], 30,
                    0.2, "the spinner in the accessibility tree")
    assert bars[0].get("name") == "Starting Orvel VT"
    status = [n for n in shell.tree() if n.get("text") == "Starting Orvel VT\u2026"]
    print(f"status line role: {status[0].get('role')!r}")
    assert status and status[0].get("role") in ("status bar", "status")
    assert shell.element_text("e") is None
    close_and_check(desktop, shell)


# After start-up: what the user sees when the page or the engine dies.

ENGINE_STOPPED = ("Orvel VT's engine stopped ({}). Close this window and open Orvel VT again to "
                  "restart it.")
PAGE_LOST = ("The page stopped working several times. Choose Chat or Setup and downloads in the "
             "Orvel VT menu to load it again.")


def shows_chat_page(shell):
    return any(n.get("text") == "fake chat page" for n in shell.tree())


def menu_shows_message_again(shell, item, message):
    """With the engine gone, the menu's pages are the start page again with the message: a new
    document (its nodes are new objects) rather than the old one left in place."""
    def message_node():
        return next((n for n in shell.tree() if n.get("attributes", {}).get("id") == "e"), None)
    before = message_node()["path"]
    shell.activate_menu_item(item)
    wait_for(lambda: (node := message_node()) and node["path"] != before
             and node.get("text") == message, 30, 0.2, f"the message again after {item}")


def test_a_crashed_page_comes_back_and_one_that_keeps_crashing_rests(desktop):
    from test_pages import web_processes
    shell = desktop.running_shell()
    for crash in range(1, 4):
        requests = len(desktop.wait_request("/"))
        web = wait_for(lambda: web_processes(shell.pid), 30, 0.1, "the web process")
        os.kill(web[0], signal.SIGKILL)
        if crash < 3:
            # Requested again and shown, with no user action.
            wait_for(lambda: len(desktop.wait_request("/")) > requests, 30, 0.1,
                     f"the page requested again after crash {crash}")
            wait_for(lambda: shows_chat_page(shell), 30, 0.2, f"the page after crash {crash}")
    shell.wait_element_text("e", PAGE_LOST)
    # The menu brings the page back.
    shell.activate_menu_item("Chat")
    wait_for(lambda: shows_chat_page(shell), 30, 0.2, "the page from the menu")
    close_and_check(desktop, shell)


@pytest.mark.parametrize("how", ["exit status 3", "killed by signal 9"])
def test_an_engine_that_dies_after_readiness_is_reported(desktop, how):
    if how == "exit status 3":
        leave = desktop.tmp / "leave-now"
        shell = desktop.running_shell(exit_when=[str(leave), 3])
        leave.touch()  # once its page is shown
    else:
        shell = desktop.running_shell()
        os.kill(desktop.engine_events("start")[0]["pid"], signal.SIGKILL)
    message = ENGINE_STOPPED.format(how)
    shell.wait_element_text("e", message)
    # A crash of the page that shows it brings the message back with the page.
    from test_pages import web_processes
    crashed = wait_for(lambda: web_processes(shell.pid), 30, 0.1, "the web process")
    os.kill(crashed[0], signal.SIGKILL)
    wait_for(lambda: set(web_processes(shell.pid)) - set(crashed), 30, 0.1, "a new web process")
    shell.wait_element_text("e", message)
    # The menu shows the same message, not WebKit's page for a refused connection.
    menu_shows_message_again(shell, "Setup and downloads", message)
    assert not [e for e in desktop.engine_events("request") if e["path"] == "/setup"]
    shell.close()
    assert shell.wait_exit() == 0
    assert shell.output() == ("", "")
    assert_no_engine_left(desktop)


@pytest.mark.parametrize("when", [
    "before the window exists", "as the window appears", "while its page loads",
    # WebKit's error page for the dropped connection starts before the exit is known and can
    # commit after the start page is asked for; a few delays cover that window.
    *[f"{ms} ms after its page's connection drops" for ms in (5, 15, 40)]])
def test_an_engine_that_dies_right_after_readiness_leaves_its_message(desktop, when):
    desktop.install_shell()
    release = desktop.tmp / "release"
    if when == "before the window exists":
        release.touch()  # the readiness line and the exit come at once, the GUI still loading
        desktop.engine(exit_when=[str(release), 3])
    elif when == "as the window appears":
        desktop.engine(ready_when=str(release), exit_when=[str(release), 3])
    elif when == "while its page loads":
        desktop.engine(exit_on_request=3)
    else:
        desktop.engine(exit_on_request=3, exit_delay=int(when.split()[0]) / 1000)
    shell = desktop.launch()
    if when == "as the window appears":
        shell.window()
        release.touch()
    message = ENGINE_STOPPED.format("exit status 3")
    shell.wait_element_text("e", message)
    # Still the message after the menu asks for a page: nothing queued replaced it.
    menu_shows_message_again(shell, "Chat", message)
    menu_shows_message_again(shell, "Setup and downloads", message)
    assert not [e for e in desktop.engine_events("request") if e["path"] == "/setup"]
    close_and_check(desktop, shell)


def test_a_shell_started_with_sigchld_ignored_still_tells_the_engines_end(desktop):
    # Some launchers leave SIGCHLD ignored; the kernel would then reap the engine on its own.
    desktop.install_shell()
    desktop.engine()
    process = subprocess.Popen([str(desktop.app_dir / "orvel-vt")], env=desktop.env,
                               cwd=desktop.tmp, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
    shell = Shell(desktop, process)
    desktop.shells.append(shell)
    wait_for(lambda: shows_chat_page(shell), 60, 0.2, "the engine's page")
    os.kill(desktop.engine_events("start")[0]["pid"], signal.SIGKILL)
    shell.wait_element_text("e", ENGINE_STOPPED.format("killed by signal 9"))
    close_and_check(desktop, shell)


@pytest.mark.parametrize("data_home", ["default", "custom"])
def test_the_not_started_message_names_this_users_logs_folder(desktop, data_home):
    env = dict(desktop.env)
    if data_home == "default":
        del env["XDG_DATA_HOME"]
        folder = "~/.local/share/OrvelVT/logs"
    else:
        env["XDG_DATA_HOME"] = str(desktop.tmp / "elsewhere")
        folder = f"{desktop.tmp}/elsewhere/OrvelVT/logs"
    desktop.install_shell()
    desktop.engine(ready=None, exit_after_ready=True)  # its output ends without readiness
    shell = desktop.launch(env=env)
    shell.wait_element_text("e", not_started(folder))
    close_and_check(desktop, shell)
