"""Nothing outlives the shell and nothing grows without bound: signals, the shell's sudden
death, endless engine output, bus floods and a relaunch while the previous shell stops."""
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import process_alive, processes_running, wait_for
from test_engine import SANITIZED, assert_no_engine_left, rss_kib

FLOOD = Path(__file__).resolve().parent / "busflood.py"


def started_engine(desktop, **behaviour):
    shell = desktop.running_shell(**behaviour)
    return shell, desktop.engine_events("start")[0]["pid"]


@pytest.mark.parametrize("signals", [[signal.SIGTERM], [signal.SIGINT], [signal.SIGHUP],
                                     [signal.SIGTERM, signal.SIGTERM, signal.SIGINT]],
                         ids=["SIGTERM", "SIGINT", "SIGHUP", "repeated during the stop"])
def test_signals_stop_the_engine_as_closing_the_window_does(desktop, signals):
    shell, engine = started_engine(desktop, on_eof="ignore", ignore_signals=True)
    asked = time.monotonic()
    os.kill(shell.pid, signals[0])
    for later in signals[1:]:
        time.sleep(0.05)  # inside the grace period
        os.kill(shell.pid, later)
    wait_for(lambda: desktop.engine_events("eof"), what="end-of-file at the engine")
    wait_for(lambda: not process_alive(engine), 10, 0.002, "the engine to be killed")
    killed = time.monotonic()
    assert killed - asked >= 0.3, f"killed {killed - asked:.3f} s after the signal"
    assert shell.wait_exit() == 0
    assert shell.output() == ("", "")


def test_a_killed_shell_takes_its_engine_with_it(desktop):
    shell, engine = started_engine(desktop, on_eof="ignore", ignore_signals=True)
    os.kill(shell.pid, signal.SIGKILL)
    shell.wait_exit()
    died = time.monotonic()
    wait_for(lambda: not process_alive(engine), 10, 0.005, "the engine to die with the shell")
    print(f"engine gone {time.monotonic() - died:.3f} s after the shell")
    assert_no_engine_left(desktop)


def test_an_endless_readiness_line_is_passed_over_in_bounded_memory(desktop):
    size = int(os.environ.get("ORVEL_E2E_FLOOD_BYTES", 2 << 30))
    desktop.install_shell()
    # The marker, then `size` bytes without a line end; the next line is a proper one.
    go = desktop.tmp / "flood"
    desktop.engine(before="ORVELVT_READY ", flood_before=[size, 0], flood_when=str(go))
    shell = desktop.launch()
    # The window's start page first: the flood is measured against a shell that has shown it.
    wait_for(lambda: any(n.get("text") == "Starting Orvel VT\u2026" for n in shell.tree()), 60,
             0.2, "the start page")
    baseline = peak = rss_kib(shell.pid)
    go.touch()
    deadline = time.monotonic() + 600
    while not desktop.engine_events("ready") and time.monotonic() < deadline:
        peak = max(peak, rss_kib(shell.pid))
        time.sleep(0.05)
    assert desktop.engine_events("ready"), "the engine got its flood out"
    request = desktop.wait_request("/")[0]
    print(f"{size} bytes after the marker: RSS {baseline} -> peak {peak} KiB; "
          f"then the proper line navigated to {request['path']}")
    if not SANITIZED:
        assert peak - baseline < 100 * 1024
    shell.close()
    assert shell.wait_exit() == 0


def bus_flood(desktop, count, argv_bytes=8):
    return subprocess.Popen(["/usr/bin/python3", str(FLOOD),
                             str(count), str(argv_bytes)], env=desktop.env,
                            stdout=subprocess.PIPE, text=True)


def test_a_call_flood_neither_grows_the_shell_nor_holds_up_its_window(desktop):
    count = 200_000
    shell, _ = started_engine(desktop)
    time.sleep(1)
    baseline = peak = rss_kib(shell.pid)
    flood = bus_flood(desktop, count)
    assert flood.stdout.readline().startswith("sent"), "the flood is under way"
    activated = time.monotonic()
    shell.activate_menu_item("Setup and downloads")
    # About 0.4 s on a quiet machine: the limit catches a window held up for good, and how
    # quickly it navigates is measured by bench.py's call_flood.
    desktop.wait_request("/setup", timeout=30)
    navigated = time.monotonic() - activated
    # Painting goes on: the new page reaches the accessibility tree while calls pour in.
    wait_for(lambda: any(n.get("text") == "fake setup page" for n in shell.tree()), 30, 0.2,
             "the setup page drawn during the flood")
    still_flooding = flood.poll() is None
    while flood.poll() is None:
        peak = max(peak, rss_kib(shell.pid))
        time.sleep(0.05)
    done = flood.stdout.read().split()
    assert done[-3] == "done" and done[-2] == str(count) and done[-1] == "0", done
    time.sleep(2)
    after = rss_kib(shell.pid)
    print(f"{count} calls: menu navigated in {navigated:.3f} s (flood still running: "
          f"{still_flooding}); RSS {baseline} -> peak {peak} -> after {after} KiB")
    if not SANITIZED:
        assert peak - baseline < 50 * 1024 and after - baseline < 50 * 1024
    shell.close()
    assert shell.wait_exit() == 0


def test_calls_with_huge_arguments_leave_nothing_behind(desktop):
    shell, _ = started_engine(desktop)
    time.sleep(1)
    baseline = rss_kib(shell.pid)
    flood = bus_flood(desktop, 20, 30 << 20)
    assert flood.wait(120) == 0
    time.sleep(2)
    after = rss_kib(shell.pid)
    print(f"20 calls of 30 MB: RSS {baseline} -> {after} KiB")
    if not SANITIZED:
        assert after - baseline < 50 * 1024
    assert shell.process.poll() is None


def instance_named(desktop):
    reply = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
         "ai.orvel.vt.SingleInstance"], env=desktop.env, capture_output=True, text=True,
        timeout=30)
    return reply.stdout.strip() == "(true,)"


def test_a_launch_while_the_previous_shell_stops_opens_a_window(desktop):
    rounds = 20
    desktop.install_shell()
    desktop.engine(on_eof="ignore")
    shell = desktop.launch()
    desktop.wait_request("/")
    for round_ in range(rounds):
        engines_before = len(desktop.engine_events("start"))
        window = shell.window()
        subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=desktop.env, check=True)
        # The stop has begun once the shell's loop has ended and it has given up its name; a
        # launch before that is a plain second launch, and rightly forwards to it.
        wait_for(lambda: not instance_named(desktop), 30, 0.002,
                 f"the previous shell's stop, round {round_}")
        time.sleep(round_ % 10 / 100)  # 0 to 90 ms into its 300 ms grace period
        relaunched = desktop.launch()
        assert shell.wait_exit() == 0
        wait_for(lambda: relaunched.process.poll() is not None or
                 desktop.windows_of(relaunched.pid), 30, 0.05, f"a window, round {round_}")
        assert relaunched.process.poll() is None, f"round {round_}: the launch forwarded and left"
        wait_for(lambda: len(desktop.engine_events("start")) == engines_before + 1, 30, 0.05,
                 f"a new engine, round {round_}")
        wait_for(lambda: len(processes_running(desktop.app_dir)) == 2, 10, 0.05,
                 f"one shell and one engine, round {round_}")
        shell = relaunched
    shell.close()
    assert shell.wait_exit() == 0
    assert_no_engine_left(desktop)
