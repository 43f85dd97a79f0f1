"""Stress and hostile inputs, end to end. Each test is bounded in count and time. CI runs the
short form; ORVEL_STRESS=long runs the full counts (see docs/reliability.md)."""
import json
import os
import subprocess
import time

import pytest

from conftest import process_alive, processes_running, wait_for
from test_engine import port_8788

LONG = os.environ.get("ORVEL_STRESS") == "long"


def fd_and_thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd")), len(os.listdir(f"/proc/{pid}/task"))


def test_twenty_launches_at_once_three_rounds(desktop):
    desktop.install_shell()
    desktop.engine(ready=None)
    for round_ in range(3):
        shells = [desktop.launch() for _ in range(20)]
        codes = []
        deadline = time.monotonic() + 60
        for shell in shells:
            try:
                codes.append(shell.wait_exit(timeout=max(0.1, deadline - time.monotonic())))
            except subprocess.TimeoutExpired:
                codes.append(None)
        assert codes.count(None) == 1 and codes.count(0) == 19, (round_, codes)
        first = shells[codes.index(None)]
        wait_for(lambda: len(desktop.visible_windows()) == 1, what="one window")
        wait_for(lambda: len(desktop.engine_events("start")) == round_ + 1, what="one engine")
        time.sleep(0.5)
        assert len(desktop.visible_windows()) == 1
        assert len(desktop.engine_events("start")) == round_ + 1
        first.close()
        assert first.wait_exit() == 0
        wait_for(lambda: not processes_running(desktop.app_dir), what="no engine left")


@pytest.mark.parametrize("on_eof", ["exit", "ignore"])
def test_open_and_close_cycles(desktop, on_eof):
    cycles = 100 if LONG else 5
    desktop.install_shell()
    desktop.engine(on_eof=on_eof)
    exits, counts = [], []
    for cycle in range(cycles):
        before = len(desktop.engine_events("request"))
        shell = desktop.launch()
        wait_for(lambda: len(desktop.engine_events("request")) > before, 60, 0.05,
                 f"the engine page, cycle {cycle}")
        time.sleep(0.3)
        counts.append(fd_and_thread_count(shell.pid))
        window = shell.window()
        started = time.monotonic()
        subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=desktop.env, check=True)
        shell.process.wait(timeout=30)
        exits.append(time.monotonic() - started)
        assert shell.process.returncode == 0
        wait_for(lambda: not processes_running(desktop.app_dir), 10, 0.02, "no engine left")
    print(f"exit times: min {min(exits):.3f} s, max {max(exits):.3f} s over {cycles} cycles")
    # How quickly it exits is a benchmark's business; here it must wait out the grace period
    # and never hang (the wait above fails after 30 s).
    assert min(exits) >= 0.3, exits
    fds, threads = zip(*counts)
    print(f"descriptors {min(fds)}..{max(fds)}, threads {min(threads)}..{max(threads)}")
    # Every launch starts afresh; the counts must not creep up from one cycle to the next.
    assert max(fds[len(fds) // 2:]) <= max(fds[:len(fds) // 2 + 1]) + 2, fds
    assert max(threads[len(threads) // 2:]) <= max(threads[:len(threads) // 2 + 1]) + 2, threads


def alive_and_responsive(desktop, shell):
    assert shell.process.poll() is None, "the shell is still running"
    assert shell.tree(), "the window still answers"


@pytest.mark.parametrize("name, payload, default_port", [
    ("4 MB of nested arrays, just under the bound", "[" * 2_000_000 + "]" * 2_000_000, True),
    ("nested arrays inside the object", '{"a":' + "[" * 1_000_000 + "]" * 1_000_000
     + ',"url":"http://127.0.0.1:{port}/deep"}', False),
    ("NUL bytes after the JSON", '{"url":"http://127.0.0.1:{port}/"}\u0000\u0000', True),
    ("escaped NUL inside the url", '{"url":"http://127.0.0.1:{port}/a\\u0000b"}', False),
])
def test_hostile_payloads_neither_crash_nor_stall(desktop, name, payload, default_port):
    with port_8788():
        desktop.install_shell()
        desktop.engine(port=8788 if default_port else 0, ready=f"ORVELVT_READY {payload}\n")
        shell = desktop.launch()
        wait_for(lambda: desktop.engine_events("request"), 60, 0.1, f"navigation ({name})")
        alive_and_responsive(desktop, shell)
        request = desktop.engine_events("request")[0]
        print(f"{name}: the window requested {request['path']!r} from {request['host']}")
        if default_port:
            assert request["host"] == "127.0.0.1:8788"


def test_invalid_utf8_readiness_is_passed_over_and_reading_goes_on(desktop):
    desktop.install_shell()
    desktop.engine(ready='ORVELVT_READY {"url":"http://127.0.0.1:{port}/bad\udcff"}\n'
                         'ORVELVT_READY {"url":"http://127.0.0.1:{port}/good"}\n')
    shell = desktop.launch()
    desktop.wait_request("/good")
    assert not [e for e in desktop.engine_events("request") if e["path"].startswith("/bad")]
    alive_and_responsive(desktop, shell)


def test_an_over_long_readiness_line_is_passed_over_for_the_next(desktop):
    # Far over the 4 MiB bound on a readiness payload; the proper line after it is taken.
    size = 100_000_000 if LONG else 10_000_000
    desktop.install_shell()
    desktop.engine(ready='ORVELVT_READY {"url":"http://127.0.0.1:{port}/' + "a" * size + '"}\n'
                         'ORVELVT_READY {"url":"http://127.0.0.1:{port}/next"}\n')
    shell = desktop.launch()
    desktop.wait_request("/next", timeout=120)
    alive_and_responsive(desktop, shell)
    assert [e["path"] for e in desktop.engine_events("request")] == ["/next"]
    shell.close()
    assert shell.wait_exit(60) == 0


@pytest.mark.parametrize("url", ["javascript:document.title='from the engine'",
                                 "file:///etc/hostname",
                                 "data:text/html,<title>data page</title>"])
def test_other_schemes_the_engine_might_name(desktop, url):
    desktop.install_shell()
    desktop.engine(ready="ORVELVT_READY " + json.dumps({"url": url}) + "\n")
    shell = desktop.launch()
    wait_for(lambda: desktop.engine_events("ready"), what="the readiness line")
    shell.window(timeout=30)
    time.sleep(3)  # whatever the window does with that URL, it has done it by now
    alive_and_responsive(desktop, shell)
    documents = wait_for(lambda: [n for n in shell.tree() if n.get("role") == "document web"],
                         30, 0.2, "a document in the window")
    print(f"{url.split(':')[0]}: the window shows the document {documents[0].get('name')!r}")
    shell.close()
    assert shell.wait_exit() == 0


def test_session_bus_dying_under_a_running_shell(desktop):
    desktop.install_shell()
    desktop.engine()
    first = desktop.launch()
    desktop.wait_request("/")
    window = first.window()
    desktop.bus_process.kill()
    desktop.bus_process.wait()
    time.sleep(1)
    assert first.process.poll() is None, "the shell survives its bus"
    # A later launch finds no bus and runs unguarded, beside the first.
    second = desktop.launch()
    wait_for(lambda: len(desktop.visible_windows()) == 2, what="a second, unguarded window")
    for shell in (second, first):
        shell.close()
        assert shell.wait_exit() == 0
    assert window not in desktop.visible_windows()
    wait_for(lambda: not processes_running(desktop.app_dir), what="no engine left")


def test_engine_crashing_after_readiness(desktop):
    shell = desktop.running_shell()
    engine = desktop.engine_events("start")[0]["pid"]
    os.kill(engine, 9)
    wait_for(lambda: not process_alive(engine), what="the engine to die")
    # The window says so instead of keeping a page whose every request fails, and the menu,
    # asked in quick succession, says the same.
    stopped = ("Orvel VT's engine stopped (killed by signal 9). Close this window and open "
               "Orvel VT again to restart it.")
    shell.wait_element_text("e", stopped)
    for item in ("Setup and downloads", "Chat", "Setup and downloads"):
        shell.activate_menu_item(item)
    shell.wait_element_text("e", stopped)
    alive_and_responsive(desktop, shell)
    shell.close()
    assert shell.wait_exit() == 0
