#!/usr/bin/python3
"""Benchmarks of the shell against its physical floor. Prints figures; asserts nothing.

Every figure is the median of repeated runs, and every comparison is a ratio against a
reference measured in the same run, alternating shell and reference (A B A B). Run from the
repository after building:  /usr/bin/python3 bench/bench.py [--rounds N] [--write]
"""
import argparse
import functools
import http.server
import json
import os
import shutil
import platform
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))
import conftest  # noqa: E402  (the end-to-end harness: Xvfb, openbox, private bus)
import fakeengine  # noqa: E402

BENCH_BIN = ROOT / "build/bench"
BUILD_BIN = conftest.BUILD_BIN
GIB = 1 << 30


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def median(values):
    return statistics.median(values) if values else float("nan")


class Bench:
    def __init__(self, tmp, rounds, session=conftest.Desktop, against=None):
        self.rounds = rounds
        self.d = session(Path(tmp))
        self.d.install_shell()
        self.results = []
        # Another build's shell (its bin folder), measured alternately with this one.
        self.against_dir = None
        if against:
            self.against_dir = self.d.tmp / "against"
            self.against_dir.mkdir()
            for item in Path(against).iterdir():
                if item.name in ("orvel-vt", "orvel-vt-graphics-probe", "liborvel-vt-gui.so",
                                 "liborvel-vt-web.so"):
                    shutil.copy2(item, self.against_dir / item.name)
                elif item.name == "gio-modules":
                    shutil.copytree(item, self.against_dir / item.name)

    def close(self):
        self.d.close()

    # -- helpers ---------------------------------------------------------------------------
    def engine_log_since(self, t0, event, path=None):
        return [e for e in self.d.engine_events(event)
                if e["t"] >= t0 and (path is None or e.get("path") == path)]

    def wait_event(self, t0, event, path=None, timeout=60):
        return conftest.wait_for(lambda: self.engine_log_since(t0, event, path), timeout, 0.002,
                                 f"{event} {path or ''}")[0]

    def start_shell(self, **engine):
        self.d.engine(**engine)
        t0 = time.monotonic()
        shell = self.d.launch()
        return t0, shell

    def stop_shell(self, shell):
        shell.close()
        shell.wait_exit(30)
        conftest.wait_for(lambda: not conftest.processes_running(self.d.app_dir), 10)

    def bare_window(self, url, warm=False, sandbox=False):
        t0 = time.monotonic()
        option = ["--warm"] if warm else ["--sandbox"] if sandbox else []
        process = subprocess.Popen([str(BENCH_BIN / "bare_window"), *option, url],
                                   env=self.d.env, stdout=subprocess.PIPE)
        self.d.processes.append(process)
        return t0, process

    def close_window(self, window):
        subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=self.d.env, check=True)

    def bare_window_id(self):
        out = self.d.x("xdotool", "search", "--onlyvisible", "--name", "^bare window$")
        return [int(w) for w in out.split()]

    def record(self, name, shell, reference, unit, note=""):
        self.results.append((name, shell, reference, unit, note))
        ratio = shell / reference if reference else float("nan")
        print(f"{name:38} shell {shell:10.2f} {unit:4}  reference {reference:10.2f} {unit:4}"
              f"  ratio {ratio:6.3f}  {note}", flush=True)

    # -- the benchmarks ---------------------------------------------------------------------
    def instant_engine(self, directory):
        """The native benchmark engine (ready at once) installed as `directory`/orvel-backend;
        returns its log."""
        directory.mkdir(exist_ok=True)
        engine = directory / "orvel-backend"
        shutil.copy2(BENCH_BIN / "instant_engine", engine)
        log = directory / "engine.log"
        log.unlink(missing_ok=True)
        return log

    def reference_server(self):
        """The benchmark engine run on its own, as the web server the bare window loads."""
        if getattr(self, "_reference", None):
            return self._reference
        log = self.instant_engine(self.d.tmp / "reference")
        process = subprocess.Popen([str(log.parent / "orvel-backend")], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=self.d.env)
        self.d.processes.append(process)
        line = process.stdout.readline().decode()
        self._reference = f"http://127.0.0.1:{int(line.rsplit(':', 1)[1].split('/')[0])}/", log
        return self._reference

    def warm_navigation(self, url, server_log):
        """The bare window's load_uri to the server's request, its web process already up."""
        _, bare = self.bare_window(url, warm=True)
        load_at = float(bare.stdout.readline().split()[1])
        request = conftest.wait_for(
            lambda: [e for e in instant_events(server_log, "request") if e[1] >= load_at],
            60, 0.002)[0]
        self.close_window(conftest.wait_for(self.bare_window_id, 20)[0])
        bare.wait()
        return request[1] - load_at

    def launch_and_readiness(self):
        url, server_log = self.reference_server()
        launch, bare_launch, ready_to_nav, warm_latency, exits, bare_exits, early_nav = (
            [] for _ in range(7))
        sandboxed_launch, against_launch = [], []
        steady_env = dict(self.d.env, ORVEL_BENCH_READY_DELAY_MS="1500",
                          ORVEL_BENCH_PORT="8788")  # the engine's usual port
        for _ in range(self.rounds):
            # A: the shell, with an engine that is ready at once.
            log = self.instant_engine(self.d.app_dir)
            t0 = time.monotonic()
            shell = self.d.launch()
            request = conftest.wait_for(lambda: instant_events(log, "request", "/"), 60, 0.002)[0]
            launch.append(request[1] - t0)
            early_nav.append(request[1] - instant_events(log, "ready")[0][1])
            time.sleep(1.0)
            t_close = time.monotonic()
            self.close_window(shell.window())
            shell.process.wait()
            exits.append(time.monotonic() - t_close)
            conftest.wait_for(lambda: not conftest.processes_running(self.d.app_dir), 10)
            if self.against_dir:  # A', the other build, the same way
                log = self.instant_engine(self.against_dir)
                t0 = time.monotonic()
                other = self.d.launch(executable=self.against_dir / "orvel-vt")
                request = conftest.wait_for(lambda: instant_events(log, "request", "/"), 60,
                                            0.002)[0]
                against_launch.append(request[1] - t0)
                time.sleep(1.0)
                self.close_window(other.window())
                other.process.wait()
                conftest.wait_for(lambda: not conftest.processes_running(self.against_dir), 10)
            # A again, with readiness once the start page is up: the shell's own latency.
            log = self.instant_engine(self.d.app_dir)
            shell = self.d.launch(env=steady_env)
            request = conftest.wait_for(lambda: instant_events(log, "request", "/"), 60, 0.002)[0]
            ready_to_nav.append(request[1] - instant_events(log, "ready")[0][1])
            self.stop_shell(shell)
            # B: the bare window loading the same page straight away...
            t0, bare = self.bare_window(url)
            request = conftest.wait_for(
                lambda: [e for e in instant_events(server_log, "request") if e[1] >= t0], 60,
                0.002)[0]
            bare_launch.append(request[1] - t0)
            time.sleep(1.0)
            t_close = time.monotonic()
            self.close_window(conftest.wait_for(self.bare_window_id, 20)[0])
            bare.wait()
            bare_exits.append(time.monotonic() - t_close)
            # ... the same with its web process in WebKit's sandbox, as the shell's is ...
            t0, bare = self.bare_window(url, sandbox=True)
            request = conftest.wait_for(
                lambda: [e for e in instant_events(server_log, "request") if e[1] >= t0], 60,
                0.002)[0]
            sandboxed_launch.append(request[1] - t0)
            time.sleep(1.0)
            self.close_window(conftest.wait_for(self.bare_window_id, 20)[0])
            bare.wait()
            # ... and once more with its web process already up, for the load-request latency.
            warm_latency.append(self.warm_navigation(url, server_log))
        ms = 1000
        self.record("launch to engine page", median(launch) * ms, median(bare_launch) * ms, "ms",
                    "reference: bare window loading the page")
        self.record("launch to engine page, sandbox", median(launch) * ms,
                    median(sandboxed_launch) * ms, "ms",
                    "reference: bare window loading the page, its web process sandboxed too")
        if against_launch:
            self.record("launch to engine page, against the other build", median(launch) * ms,
                        median(against_launch) * ms, "ms", "reference: --against's shell")
        self.record("readiness to navigation", median(ready_to_nav) * ms,
                    median(warm_latency) * ms, "ms",
                    "readiness 1.5 s after start; reference: bare window's load_uri to request, "
                    "web process up")
        print(f"{'(readiness to navigation, engine ready at once':38} shell "
              f"{median(early_nav) * ms:10.2f} ms: includes the web process's own start)")
        floor = 0.3 + median(bare_exits)
        self.record("exit (close request to process end)", median(exits) * ms, floor * ms, "ms",
                    f"reference: 300 ms + bare window's {median(bare_exits) * ms:.1f} ms")

    def engine_first(self):
        """Launch to the engine's first instruction, against a program that starts it at its own
        first line (the floor); and, with an engine that is ready 1 s after its start, launch to
        the engine page's request against floor + 1,000 ms + the bare window's navigation: on
        the engine's usual port, and on another, where the page needs a fresh web process."""
        url, server_log = self.reference_server()
        floor_dir = self.d.tmp / "floor"
        shell_start, floor_start, shell_page, other_port_page, warm_latency = [], [], [], [], []
        delayed = dict(self.d.env, ORVEL_BENCH_READY_DELAY_MS="1000")
        usual_port = dict(delayed, ORVEL_BENCH_PORT="8788")
        ports = set()
        for _ in range(self.rounds):
            # A: the shell, with an engine that is ready at once.
            log = self.instant_engine(self.d.app_dir)
            t0 = time.monotonic()
            shell = self.d.launch()
            shell_start.append(
                conftest.wait_for(lambda: instant_events(log, "start"), 60, 0.002)[0][1] - t0)
            conftest.wait_for(lambda: instant_events(log, "request", "/"), 60, 0.002)
            self.stop_shell(shell)
            # B: the floor.
            log = self.instant_engine(floor_dir)
            t0 = time.monotonic()
            floor = subprocess.Popen([str(BENCH_BIN / "spawn_floor"), str(floor_dir / "orvel-backend")],
                                     stdin=subprocess.PIPE, env=self.d.env)
            floor_start.append(
                conftest.wait_for(lambda: instant_events(log, "start"), 60, 0.002)[0][1] - t0)
            floor.stdin.close()
            floor.wait()
            # A: the shell, with an engine that is ready 1 s after its start, on either port.
            for env, pages in ((usual_port, shell_page), (delayed, other_port_page)):
                log = self.instant_engine(self.d.app_dir)
                t0 = time.monotonic()
                shell = self.d.launch(env=env)
                pages.append(conftest.wait_for(lambda: instant_events(log, "request", "/"), 60,
                                               0.002)[0][1] - t0)
                if env is usual_port:
                    ports.add(instant_events(log, "ready")[0][2])
                self.stop_shell(shell)
            # B: the bare window's navigation, its web process already up.
            warm_latency.append(self.warm_navigation(url, server_log))
        ms = 1000
        self.record("launch to engine started", median(shell_start) * ms,
                    median(floor_start) * ms, "ms",
                    "reference: a program that starts the engine at its first line")
        ideal = median(floor_start) + 1.0 + median(warm_latency)
        self.record("launch to page, engine ready in 1 s", median(shell_page) * ms, ideal * ms,
                    "ms", f"reference: that floor + 1,000 ms + the bare window's navigation "
                          f"({median(warm_latency) * ms:.1f} ms); the engine on port "
                          f"{', '.join(sorted(ports))}")
        self.record("the same, engine on another port", median(other_port_page) * ms,
                    ideal * ms, "ms", "its page needs a fresh web process for notifications")

    def huge_call(self, count=8_000_000):
        """One ExecuteCallback of `count` empty strings (a 64 MB message): the shell's peak and
        after RSS growth against a bare GDBus service that answers the same call."""
        name, path = "ai.orvel.vt.SingleInstance", "/ai/orvel/vt/SingleInstance"
        shell_peak, shell_after, bare_peak, bare_after = [], [], [], []
        for _ in range(max(2, self.rounds // 3)):
            for peaks, afters, start in ((shell_peak, shell_after, self.start_huge_call_shell),
                                         (bare_peak, bare_after, self.start_bare_service)):
                pid, stop = start(name, path)
                time.sleep(1.0)
                before = memory_kib(pid)[0]
                subprocess.run([str(BENCH_BIN / "bare_bus_call"), name, path, str(count)],
                               env=self.d.env, check=True, timeout=600)
                peak = status_kib(pid, "VmHWM:")
                time.sleep(4.0)
                peaks.append(peak - before)
                afters.append(memory_kib(pid)[0] - before)
                stop()
        mib = 1 / 1024
        self.record(f"{count:,} empty args: peak RSS growth", median(shell_peak) * mib,
                    median(bare_peak) * mib, "MiB", "reference: bare GDBus service, same call")
        self.record(f"{count:,} empty args: RSS growth after", median(shell_after) * mib,
                    median(bare_after) * mib, "MiB", "reference: bare GDBus service, 4 s after")

    def start_huge_call_shell(self, name, path):
        _, shell = self.start_shell()
        shell.window(30)
        return shell.pid, lambda: self.stop_shell(shell)

    def start_bare_service(self, name, path):
        service = subprocess.Popen([str(BENCH_BIN / "bare_bus_service"), name, path],
                                   env=self.d.env, stdout=subprocess.PIPE)
        assert service.stdout.readline().strip() == b"ready"

        def stop():
            service.kill()
            service.wait()
        return service.pid, stop

    def first_paint(self):
        """Exec to the start page's background on screen, sampled from outside (about 20 ms
        resolution)."""
        samples = []
        for _ in range(self.rounds):
            t0, shell = self.start_shell(ready=None)
            window = shell.window(30)
            def painted():
                try:
                    out = subprocess.run(["import", "-window", str(window), "-crop", "1x1+20+700",
                                          "txt:-"], env=self.d.env, capture_output=True,
                                         text=True, timeout=5).stdout
                    return "srgb(3,20,28)" in out
                except subprocess.SubprocessError:
                    return False
            conftest.wait_for(painted, 30, 0.005)
            samples.append(time.monotonic() - t0)
            self.stop_shell(shell)
        print(f"{'start page first paint':38} shell {median(samples) * 1000:10.2f} ms", flush=True)
        self.results.append(("start page first paint", median(samples) * 1000, None, "ms",
                             "exec to the page's background on screen"))

    def first_frame(self):
        """Exec to the window's first frame on screen, read from Xvfb's framebuffer every few
        milliseconds: the shell (its first frame is the start page's colour) against a bare
        GTK window and a bare GTK + WebKit window (theirs is GTK's background)."""
        import test_first_frame
        d = conftest.start_session(test_first_frame.FramebufferDesktop,
                                   Path(tempfile.mkdtemp(prefix="orvel-bench-fb-")))
        try:
            d.install_shell()
            d.x("xdotool", "mousemove", "1919", "1079")  # Xvfb draws the pointer on screen

            def first_frame(launch, colours, stop):
                t0 = time.monotonic()
                handle = launch()
                grid = [(x, y) for x in range(0, 1920, 40) for y in range(0, 1080, 40)]
                while True:
                    screen = d.screen()
                    if any(test_first_frame.colour(screen, x, y) in colours for x, y in grid):
                        seen = time.monotonic() - t0
                        break
                    if time.monotonic() - t0 > 60:
                        raise AssertionError("no first frame in 60 s")
                    time.sleep(0.002)
                stop(handle)
                return seen

            def shell():
                d.engine(ready=None)
                return d.launch()

            def other_shell():
                shutil.copy2(d.app_dir / "orvel-backend", self.against_dir / "orvel-backend")
                return d.launch(executable=self.against_dir / "orvel-vt")

            def stop_other(s):
                s.close()
                s.wait_exit(30)
                conftest.wait_for(lambda: not conftest.processes_running(self.against_dir), 10)

            def stop_shell(s):
                s.close()
                s.wait_exit(30)
                conftest.wait_for(lambda: not conftest.processes_running(d.app_dir), 10)

            def bare(option):
                def launch():
                    process = subprocess.Popen(
                        [str(BENCH_BIN / "bare_window"), *option, "about:blank"], env=d.env,
                        stdout=subprocess.DEVNULL)
                    d.processes.append(process)
                    return process
                return launch

            def stop_bare(process):
                process.terminate()
                process.wait()

            gtk_background = {(0xF6, 0xF5, 0xF4), (0xFF, 0xFF, 0xFF)}
            samples = {"shell": [], "gtk": [], "webkit": [], "against": []}
            for _ in range(self.rounds):
                samples["shell"].append(first_frame(shell, {(0x03, 0x14, 0x1C)}, stop_shell))
                if self.against_dir:
                    samples["against"].append(
                        first_frame(other_shell, {(0x03, 0x14, 0x1C)}, stop_other))
                samples["gtk"].append(first_frame(bare(["--no-web-view"]), gtk_background,
                                                  stop_bare))
                samples["webkit"].append(first_frame(bare([]), gtk_background, stop_bare))
        finally:
            d.close()
        shell_ms = median(samples["shell"]) * 1000
        for name, key in (("bare GTK window", "gtk"), ("bare WebKit window", "webkit")):
            reference = median(samples[key]) * 1000
            self.record(f"first frame on screen, against a {name}", shell_ms, reference, "ms",
                        f"exec to the {name}'s first frame (framebuffer read every ~2 ms)")
        if samples["against"]:
            self.record("first frame on screen, against the other build", shell_ms,
                        median(samples["against"]) * 1000, "ms", "reference: --against's shell")

    def second_launch(self):
        t0, first = self.start_shell(ready=None)
        first.window()
        second, bare = [], []
        for _ in range(self.rounds * 2):
            t = time.monotonic()
            code = subprocess.run([str(self.d.app_dir / "orvel-vt")], env=self.d.env).returncode
            second.append(time.monotonic() - t)
            assert code == 0
            t = time.monotonic()
            code = subprocess.run([str(BENCH_BIN / "bare_bus_call"), "ai.orvel.vt.SingleInstance",
                                   "/ai/orvel/vt/SingleInstance"], env=self.d.env).returncode
            bare.append(time.monotonic() - t)
            assert code == 0
        self.stop_shell(first)
        self.record("second launch (exec to exit)", median(second) * 1000, median(bare) * 1000,
                    "ms", "reference: bare bus call")

    def drain(self, line_length):
        label = f"{line_length}-byte lines" if line_length else "one unterminated line"
        shell_rates, bare_rates, peaks, idles = [], [], [], []
        for _ in range(max(3, self.rounds // 2)):
            t0, shell = self.start_shell(flood_delay=3.0, flood_after=[GIB, line_length])
            self.wait_event(t0, "request", "/")
            ready = self.wait_event(t0, "ready")
            time.sleep(max(0.0, ready["t"] + 2.5 - time.monotonic()))
            idles.append(rss_kib(shell.pid))
            peak = 0
            while not self.engine_log_since(t0, "output done"):
                peak = max(peak, rss_kib(shell.pid))
                time.sleep(0.01)
            start = self.engine_log_since(t0, "flood start")[0]["t"]
            done = self.engine_log_since(t0, "output done")[0]["t"]
            shell_rates.append(GIB / (done - start) / 1e6)
            peaks.append(peak)
            self.stop_shell(shell)
            # Bare drain: the same engine writing into cat.
            log = self.d.tmp / "drain.log"
            log.unlink(missing_ok=True)
            engine = fakeengine.write_engine(self.d.tmp / "drain-engine", log, serve=False,
                                             flood_after=[GIB, line_length],
                                             exit_after_ready=True)
            subprocess.run(f"{engine} | cat > /dev/null", shell=True, env=self.d.env, check=True)
            events = fakeengine.read_log(log)
            start = next(e["t"] for e in events if e["event"] == "flood start")
            done = next(e["t"] for e in events if e["event"] == "output done")
            bare_rates.append(GIB / (done - start) / 1e6)
        self.record(f"output drain, {label}", median(shell_rates), median(bare_rates), "MB/s",
                    "reference: cat into /dev/null")
        self.record(f"shell RSS during drain, {label}", median(peaks) / 1024,
                    median(idles) / 1024, "MiB", "reference: the same shell idle")

    def gnome_launch(self):
        """Launch to engine page under GNOME Shell on Wayland, against a bare WebKit window
        under the same compositor."""
        url, server_log = self.reference_server()
        launch, bare_launch = [], []
        for _ in range(self.rounds):
            log = self.instant_engine(self.d.app_dir)
            t0 = time.monotonic()
            shell = self.d.launch()
            request = conftest.wait_for(lambda: instant_events(log, "request", "/"), 60, 0.002)[0]
            launch.append(request[1] - t0)
            time.sleep(1.0)
            self.d.act_on_window(shell.pid, "w.delete(global.get_current_time())")
            shell.process.wait(30)
            conftest.wait_for(lambda: not conftest.processes_running(self.d.app_dir), 10)
            t0, bare = self.bare_window(url)
            request = conftest.wait_for(
                lambda: [e for e in instant_events(server_log, "request") if e[1] >= t0], 60,
                0.002)[0]
            bare_launch.append(request[1] - t0)
            time.sleep(1.0)
            self.d.act_on_window(bare.pid, "w.delete(global.get_current_time())")
            bare.wait(30)
        self.record("launch to engine page, GNOME Wayland", median(launch) * 1000,
                    median(bare_launch) * 1000, "ms",
                    "reference: bare window loading the page under the same GNOME Shell")

    def call_flood(self):
        """A flood of 200,000 ExecuteCallback calls: the shell's RSS against idle, and a menu
        navigation's latency (activation to the engine's request) against the same shell idle."""
        flood_script = ROOT / "tests/e2e/busflood.py"
        idle_latency, flood_latency, idles, peaks, afters = [], [], [], [], []
        for _ in range(max(3, self.rounds // 2)):
            t0, shell = self.start_shell()
            self.wait_event(t0, "request", "/")
            conftest.wait_for(lambda: any(n.get("role") == "menu item" for n in shell.tree()),
                              30, 0.1)
            time.sleep(2)
            idles.append(rss_kib(shell.pid))
            for latencies, flooding in ((idle_latency, False), (flood_latency, True)):
                flood = None
                if flooding:
                    flood = subprocess.Popen(["/usr/bin/python3", str(flood_script), "200000"],
                                             env=self.d.env, stdout=subprocess.PIPE, text=True)
                    flood.stdout.readline()  # the first 10,000 are out
                for page in ("Setup and downloads", "Chat"):
                    path = "/setup" if page != "Chat" else "/"
                    t = time.monotonic()
                    shell.activate_menu_item(page)
                    latencies.append(self.wait_event(t, "request", path, 30)["t"] - t)
                if flood:
                    peak = 0
                    while flood.poll() is None:
                        peak = max(peak, rss_kib(shell.pid))
                        time.sleep(0.05)
                    peaks.append(peak)
                    time.sleep(2)
                    afters.append(rss_kib(shell.pid))
            self.stop_shell(shell)
        self.record("menu navigation during a call flood", median(flood_latency) * 1000,
                    median(idle_latency) * 1000, "ms",
                    "reference: the same shell idle; activation through AT-SPI to the request")
        self.record("shell RSS during a call flood", median(peaks) / 1024, median(idles) / 1024,
                    "MiB", "200,000 calls; reference: the same shell idle")
        self.record("shell RSS after a call flood", median(afters) / 1024, median(idles) / 1024,
                    "MiB", "2 s after the last reply; reference: idle before")

    def memory(self):
        """Proportional set size of the whole process tree with the development engine's page
        shown, against a bare window on the same page; WebKit's default rendering for both."""
        env = dict(self.d.env)
        where = "GNOME Wayland" if hasattr(self.d, "act_on_window") else "Xvfb"
        engine_log = Path(env["XDG_DATA_HOME"]) / "OrvelVT/logs/orvel.log"
        # Ready after 2 s, as the bare window's spinner-first page: the start page is on screen
        # as long as on an ordinary start of the real engine.
        engine = self.d.app_dir / "orvel-backend"
        engine.write_text(f"#!/bin/sh\nsleep 2\nexec '{BUILD_BIN / 'orvel-backend'}'\n")
        engine.chmod(0o755)
        # The bare window's server on another port: the shell's engine takes its usual one, as
        # users' engines do.
        with socket.socket() as usual_port:
            usual_port.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past TIME_WAIT
            usual_port.bind(("127.0.0.1", 8788))
            usual_port.listen()
            reference = subprocess.Popen([str(BUILD_BIN / "orvel-backend")], env=env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.d.processes.append(reference)
            url = json.loads(reference.stdout.readline().decode().split(" ", 1)[1])["url"]

        def page_requests():
            try:
                return engine_log.read_text().count(" GET /\n")
            except FileNotFoundError:
                return 0

        def measure(start, settle=10):
            """Starts a window, waits for the engine page's request and `settle` s more;
            returns the tree's PSS by kind of process, then closes it."""
            before = page_requests()
            process = start()
            conftest.wait_for(lambda: page_requests() > before, 60, 0.05, "the engine page")
            time.sleep(settle)
            split = tree_pss_kib(process.pid, exclude=reference.pid)
            self.close_by_pid(process.pid)
            process.wait(30)
            # PSS shares each page among the processes that map it: a web process of the last
            # window still on its way out would make this window's libraries look cheaper.
            conftest.wait_for(lambda: not processes_mapping("libwebkit2gtk-4.1"), 60, 0.1,
                              "the last window's WebKit processes to end")
            return split

        def bare(option=()):
            return subprocess.Popen([str(BENCH_BIN / "bare_window"), *option, url], env=env,
                                    stdout=subprocess.DEVNULL)

        if self.against_dir:
            shutil.copy2(engine, self.against_dir / "orvel-backend")
        kinds = {"shell": lambda: self.d.launch(env=env).process,
                 "bare": bare,
                 "bare, sandboxed": lambda: bare(["--sandbox"]),
                 "bare, transform spinner first": lambda: bare(["--spinner-first"]),
                 "bare, sandboxed, spell checking": lambda: bare(["--as-shell"]),
                 "bare, sandboxed, spell checking, on the CPU":
                     lambda: bare(["--as-shell-on-cpu"])}
        if self.against_dir:
            kinds["the other build's shell"] = lambda: self.d.launch(
                executable=self.against_dir / "orvel-vt", env=env).process
        samples = {kind: [] for kind in kinds}
        for _ in range(max(3, self.rounds // 2)):
            for kind, start in kinds.items():
                samples[kind].append(measure(start))
                self.d.processes = [p for p in self.d.processes if p.poll() is None]
        total = {kind: median([sum(s.values()) for s in runs]) / 1024
                 for kind, runs in samples.items()}
        served = re.findall(r"serving on (\S+)", engine_log.read_text())
        print(f"  engines served on {sorted(set(served))} (this build's and --against's)",
              flush=True)
        for kind in (k for k in kinds if k != "shell"):
            self.record(f"memory, whole tree PSS, {where}", total["shell"], total[kind], "MiB",
                        f"reference: {kind} window on the development engine's page")
        for kind, runs in samples.items():
            names = sorted({name for s in runs for name in s})
            split = ", ".join(f"{name} {median([s.get(name, 0) for s in runs]) / 1024:.1f}"
                              for name in names)
            print(f"  {where}, {kind}: {split} MiB", flush=True)

    def rendering(self):
        """The two ways WebKit draws, on this machine: accelerated compositing (WebKit's
        default) and the CPU, in a bare window with the shell's features on a long chat page
        with an animation running. Exec to the page on screen, the tree's PSS, and the tree's
        CPU time over 4 s of the animation alone and 4 s of scrolling."""
        messages = "".join(
            f"<p class=m><b>{'user' if i % 2 else 'assistant'}</b> message {i}: "
            + "the quick brown fox jumps over the lazy dog, " * (1 + i % 7) + "</p>"
            for i in range(3000))
        folder = self.d.tmp / "rendering"
        folder.mkdir(exist_ok=True)
        page = folder / "chat.html"
        page.write_text(
            "<!DOCTYPE html><title>chat</title><style>body{margin:0;background:#1d5a6b;"
            "color:#eee;font:15px sans-serif}.m{margin:8px 16px;padding:8px;background:#23697c;"
            "border-radius:8px}@keyframes r{to{transform:rotate(360deg)}}#s{position:fixed;"
            "right:24px;bottom:24px;width:34px;height:34px;border:3px solid #0d3a47;"
            "border-top-color:#25b6d2;border-radius:50%;animation:r 1s linear infinite}"
            f"</style><div id=s></div>{messages}")
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=str(folder)))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/chat.html"

        def cpu_ticks(root):
            total = 0
            for pid in tree_pids(root):
                try:
                    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
                    total += int(fields[11]) + int(fields[12])
                except (OSError, IndexError):
                    continue
            return total / os.sysconf("SC_CLK_TCK")

        def painted(window):
            out = subprocess.run(["import", "-window", str(window), "-crop", "1x1+5+400",
                                  "txt:-"], env=self.d.env, capture_output=True, text=True,
                                 timeout=5).stdout
            return "srgb(29,90,107)" in out

        def one(option):
            t0 = time.monotonic()
            process = subprocess.Popen([str(BENCH_BIN / "bare_window"), option, url],
                                       env=self.d.env, stdout=subprocess.DEVNULL)
            window = conftest.wait_for(lambda: [w for w in self.bare_window_id() if
                                                f"= {process.pid}" in self.d.x(
                                                    "xprop", "-id", str(w), "_NET_WM_PID")],
                                       30, 0.01)[0]
            conftest.wait_for(lambda: painted(window), 30, 0.01, "the page on screen")
            first = time.monotonic() - t0
            time.sleep(5)
            split = tree_pss_kib(process.pid)
            pss = sum(split.values()) / 1024
            before = cpu_ticks(process.pid)
            time.sleep(4)
            animation = cpu_ticks(process.pid) - before
            self.d.x("xdotool", "mousemove", "--window", str(window), "500", "400")
            before = cpu_ticks(process.pid)
            self.d.x("xdotool", "click", "--repeat", "80", "--delay", "50", "5")
            scrolling = cpu_ticks(process.pid) - before
            self.close_window(window)
            process.wait(30)
            conftest.wait_for(lambda: not processes_mapping("libwebkit2gtk-4.1"), 60, 0.1,
                              "the window's WebKit processes to end")
            return first, pss, animation, scrolling, split

        paths = {"on the CPU": "--as-shell-on-cpu", "composited": "--as-shell"}
        samples = {name: [] for name in paths}
        for _ in range(max(3, self.rounds // 2)):
            for name, option in paths.items():
                samples[name].append(one(option))
        figures = {name: [median([s[i] for s in runs]) for i in range(4)]
                   for name, runs in samples.items()}
        for name, runs in samples.items():
            kinds = sorted({kind for s in runs for kind in s[4]})
            print(f"  {name}: " + ", ".join(
                f"{kind} {median([s[4].get(kind, 0) for s in runs]) / 1024:.1f}"
                for kind in kinds) + " MiB", flush=True)
        cpu, gpu = figures["on the CPU"], figures["composited"]
        render_node = "with" if any(Path("/dev/dri").glob("renderD*")) else "without"
        for i, (what, unit, scale) in enumerate([
                ("exec to the page on screen", "ms", 1000), ("whole tree PSS", "MiB", 1),
                ("CPU time, 4 s of animation", "s", 1), ("CPU time, 4 s of scrolling", "s", 1)]):
            self.record(f"rendering on the CPU: {what}", cpu[i] * scale, gpu[i] * scale, unit,
                        f"reference: composited, bare window as the shell, machine {render_node}"
                        " a GPU render node")
        server.shutdown()

    def drop(self, size=int(os.environ.get("ORVEL_BENCH_DROP_MIB", "1024")) << 20):
        """A file of `size` bytes dropped from another program onto the page, until the page's
        drop handler holds its File; against the page fetching the same bytes into a Blob from
        a loopback server (Python's, one thread). Also the largest rise of each process's RSS
        over the drop, and the longest gap between keys typed every 50 ms meanwhile (the UI
        thread's longest stretch away from input, plus the typing's own jitter)."""
        from test_daily import drag_files  # the end-to-end tests' drag, as a user's mouse does
        folder = self.d.tmp / "drop"
        folder.mkdir(exist_ok=True)
        big = folder / "big.bin"
        with open(big, "wb") as sparse:
            sparse.truncate(size)
        # Python's file server, open to the page's origin.
        serve = ("import functools, http.server as h\n"
                 "class H(h.SimpleHTTPRequestHandler):\n"
                 "    def end_headers(self):\n"
                 "        self.send_header('Access-Control-Allow-Origin', '*')\n"
                 "        super().end_headers()\n"
                 f"s = h.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(H, directory={str(folder)!r}))\n"
                 "print(s.server_address[1], flush=True)\n"
                 "s.serve_forever()\n")
        server = subprocess.Popen(["/usr/bin/python3", "-c", serve], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        self.d.processes.append(server)
        port = int(server.stdout.readline())
        page = ("<!DOCTYPE html><title>Chat</title><div id='go' style='position:fixed;inset:0'>"
                "drop</div><script>const say = (w, v) => fetch(`/report?${w}=${v}`);"
                "addEventListener('dragover', e => { e.preventDefault(); say('over', 1); });"
                "addEventListener('keydown', e => say('key', e.key));"
                "addEventListener('drop', e => { e.preventDefault();"
                "  if (e.dataTransfer.files.length) say('dropped', e.dataTransfer.files[0].size);"
                "});"
                "addEventListener('keydown', async e => { if (e.key !== 'f') return;"
                f"  const b = await (await fetch('http://127.0.0.1:{port}/big.bin')).blob();"
                "  say('fetched', b.size); });</script>")
        self.d.install_shell()
        self.d.engine(script_page=page)
        shell = self.d.launch()
        self.d.wait_request("/")
        conftest.wait_for(lambda: shell.window(), 30, 0.1, "the window")
        window = shell.window()

        def reports(name, since):
            return [e for e in self.d.engine_events("request")
                    if e["t"] >= since and e["path"].startswith(f"/report?{name}=")]

        def watch(start, done):
            """Seconds from `start`'s end to `done`, the largest RSS rise by process, the longest
            gap between keys meanwhile."""
            pids = {"UI": shell.process.pid}
            for pid in processes_mapping("libwebkit2gtk-4.1"):
                name = Path(f"/proc/{pid}/comm").read_text().strip()
                if name.startswith("WebKit"):
                    pids[name.replace("WebKit", "").replace("Proces", "")] = pid
            base = {name: rss_kib(pid) for name, pid in pids.items()}
            peak = dict(base)
            t_asked = time.monotonic()
            start()  # for a drop, the drag up to the button's release
            t0 = next_key = time.monotonic()
            while not done(t_asked):
                if time.monotonic() - t0 > 600:  # catches a hang only
                    raise AssertionError("the drop or the fetch never reached the page")
                if time.monotonic() >= next_key:
                    self.d.x("xdotool", "key", "k")  # to the focused window: the shell's
                    next_key += 0.05
                for name, pid in pids.items():
                    peak[name] = max(peak[name], rss_kib(pid))
                time.sleep(0.01)
            took = done(t_asked)[0]["t"] - t0
            keys = [e["t"] for e in reports("key", t0)]
            gaps = [b - a for a, b in zip(keys, keys[1:])]
            return took, {n: (peak[n] - base[n]) / 1024 for n in pids}, max(gaps, default=0)

        drops, fetches = [], []
        for _ in range(max(2, self.rounds // 3)):
            # The keys go to the shell's window once the drag has left the other program's.
            drops.append(watch(lambda: (drag_files(self.d, shell, [big]),
                                        self.d.x("xdotool", "windowactivate", "--sync",
                                                 str(window))),
                               lambda t0: reports("dropped", t0)))
            self.d.x("xdotool", "windowactivate", "--sync", str(window))
            fetches.append(watch(lambda: self.d.x("xdotool", "key", "f"),
                                 lambda t0: reports("fetched", t0)))
            self.d.processes = [p for p in self.d.processes if p.poll() is None]
        self.record(f"drop of {size >> 20} MiB to the page's File", median([d[0] for d in drops]),
                    median([f[0] for f in fetches]), "s",
                    "reference: the page fetching the same bytes from a loopback server")
        self.record("  longest gap between keys meanwhile", median([d[2] for d in drops]) * 1000,
                    median([f[2] for f in fetches]) * 1000, "ms", "keys typed every 50 ms")
        for name in drops[0][1]:
            self.record(f"  RSS rise over the drop, {name}", median([d[1][name] for d in drops]),
                        median([f[1][name] for f in fetches]), "MiB", "reference: the fetch")
        self.stop_shell(shell)

    def close_by_pid(self, pid):
        if hasattr(self.d, "act_on_window"):
            self.d.act_on_window(pid, "w.delete(global.get_current_time())")
            return
        for window in self.d.windows_of(pid) or conftest.wait_for(
                lambda: [w for w in self.bare_window_id() if
                         f"= {pid}" in self.d.x("xprop", "-id", str(w), "_NET_WM_PID")], 20):
            self.close_window(window)


def instant_events(log, event, detail=None):
    """(event, time, detail) entries of the benchmark engine's log."""
    try:
        lines = Path(log).read_text().splitlines()
    except FileNotFoundError:
        return []
    entries = []
    for line in lines:
        parts = line.split(" ", 2)
        if len(parts) >= 2 and parts[0] == event and (detail is None or parts[2:] == [detail]):
            entries.append((parts[0], float(parts[1]), parts[2] if len(parts) > 2 else ""))
    return entries


def rss_kib(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def status_kib(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return 0


def memory_kib(pid):
    """(RSS, PSS) in KiB from smaps_rollup."""
    values = {}
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            parts = line.split()
            if parts and parts[0] in ("Rss:", "Pss:"):
                values[parts[0]] = int(parts[1])
    except OSError:
        pass
    return values.get("Rss:", 0), values.get("Pss:", 0)


def processes_mapping(library):
    """Pids of processes that have `library` mapped."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if library in (entry / "maps").read_text():
                    found.append(int(entry.name))
            except OSError:
                continue
    return found


def tree_pids(root, exclude=None):
    """`root` and all its descendants."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
                parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
    tree, grew = {root}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree and pid != exclude:
                tree.add(pid)
                grew = True
    return tree


def tree_pss_kib(root, exclude=None):
    """PSS of `root` and all its descendants, summed by command name; the UI process as "UI"."""
    tree = tree_pids(root, exclude)
    split = {}
    for pid in tree:
        try:
            name = "UI" if pid == root else Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        split[name] = split.get(name, 0) + memory_kib(pid)[1]
    return split


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--write", action="store_true", help="write docs/performance.md")
    parser.add_argument("--against", metavar="BIN", help="another build's bin folder, whose "
                        "shell the launch and memory benchmarks measure alternately")
    parser.add_argument("--only", choices=["launch", "engine", "paint", "frame", "second",
                                           "drain",
                                           "memory", "flood", "huge-call", "drop", "gnome",
                                           "rendering"],
                        help="run one benchmark (with --write, the report holds just that one)")
    args = parser.parse_args()
    machine = (f"{platform.machine()}, {os.cpu_count()} cores, "
               f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / GIB:.0f} GiB, "
               f"{platform.platform()}")
    print(f"machine: {machine}\nrounds: {args.rounds}\n", flush=True)
    with tempfile.TemporaryDirectory(prefix="orvel-bench-") as tmp:
        bench = Bench(tmp, args.rounds, against=args.against)
        try:
            steps = {
                "launch": [bench.launch_and_readiness],
                "engine": [bench.engine_first],
                "paint": [bench.first_paint],
                "frame": [bench.first_frame],
                "second": [bench.second_launch],
                "drain": [lambda: bench.drain(80), lambda: bench.drain(0)],
                "memory": [bench.memory],
                "flood": [bench.call_flood],
                "huge-call": [bench.huge_call],
                "drop": [bench.drop],
                "rendering": [bench.rendering],
            }
            for name, runs in steps.items():
                if args.only in (None, name):
                    for run in runs:
                        run()
        finally:
            bench.close()
    if args.only in (None, "gnome", "memory"):
        with tempfile.TemporaryDirectory(prefix="orvel-bench-gnome-") as tmp:
            gnome = Bench(tmp, args.rounds, conftest.GnomeDesktop, against=args.against)
            try:
                if args.only in (None, "gnome"):
                    gnome.gnome_launch()
                if args.only in (None, "memory"):
                    gnome.memory()
                bench.results += gnome.results
            finally:
                gnome.close()
    if args.write:
        write_report(machine, args.rounds, bench.results)


def write_report(machine, rounds, results):
    lines = ["# Performance", "",
             "Medians over repeated runs, shell and reference alternating, measured in the same "
             "run on the same machine (see the benchmark command below).", "",
             f"- Machine: {machine}",
             f"- Command: `/usr/bin/python3 bench/bench.py --rounds {rounds} --write`", "",
             "| benchmark | shell | reference | ratio | reference is |", "|---|---|---|---|---|"]
    for name, shell, reference, unit, note in results:
        ratio = f"{shell / reference:.3f}" if reference else ""
        ref = f"{reference:.1f} {unit}" if reference is not None else ""
        lines.append(f"| {name} | {shell:.1f} {unit} | {ref} | {ratio} | {note} |")
    (ROOT / "docs").mkdir(exist_ok=True)
    (ROOT / "docs/performance.md").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
