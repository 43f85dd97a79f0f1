"""End-to-end harness: every test gets its own X server (Xvfb), window manager (openbox),
session bus (dbus-daemon) and temporary directory with a copy of the shell beside a fake
engine written for the case. What the window shows is read from outside: the accessibility
tree, X properties, screenshots and the fake engine's own log."""
import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

import fakeengine

BUILD_BIN = Path(os.environ.get("ORVEL_BUILD_BIN", Path(__file__).resolve().parents[2] / "build/bin"))
PROBE = Path(__file__).resolve().parent / "atspi_probe.py"
FAKE_SYSTEMD = Path(__file__).resolve().parent / "fake_systemd.py"
PYTHON = "/usr/bin/python3"
GNOME_START_LIMIT = 90
TITLE = "Orvel VT"
START_FAILED = "Could not start Orvel VT's engine: "


def not_started(folder):
    """The message for an engine that never got ready, naming its logs folder."""
    return (f"Orvel VT's engine did not start. Open the logs folder in your user {folder} and "
            "send orvel.log.")


# The test sessions' data folder lies under their home: $HOME/data.
NOT_STARTED = not_started("~/data/OrvelVT/logs")

# WebKitGTK 2.50's web process can print this, rarely and under load, while it ends with a
# window closed early: most likely its AT-SPI bus-name request still in flight (WebKit bug
# 309693, fixed upstream in 2026). It is WebKit's own process, not the shell, so output() sets
# it aside and says so in the test log. On Debian 13 the sandboxed web process (pid 2 in its
# namespace, with no program name) can also warn, as it ends, that its bus name could not be
# released because its bus connection had closed first.
WEBKIT_EXIT_NOISE = re.compile(
    r"^\(WebKitWebProcess:\d+\): GLib-GObject-CRITICAL \*\*: (?:[\d:.]+: )?"
    r"g_object_ref: assertion 'G_IS_OBJECT \(object\)' failed$"
    r"|^\(process:\d+\): GLib-GIO-WARNING \*\*: (?:[\d:.]+: )?Error releasing name "
    r"ai\.orvel\.vt\.Sandboxed\.WebProcess-[0-9a-f-]+: The connection is closed$")


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def process_alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def session_processes(home):
    """Pids of live processes started for the session whose home is `home`: everything it
    starts inherits that HOME, bus-activated services and forked helpers included, whoever
    their parent is by now."""
    marker = f"HOME={home}".encode() + b"\0"
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            environ = (entry / "environ").read_bytes()
        except OSError:
            continue
        if environ.startswith(marker) or b"\0" + marker in environ:
            if process_alive(int(entry.name)):
                found.append(int(entry.name))
    return found


def kill_session_processes(home, timeout=30):
    """Kills every process of the session until none is left; returns what was found the
    first time."""
    first = session_processes(home)
    deadline = time.monotonic() + timeout
    left = first
    while left:
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if time.monotonic() > deadline:
            raise AssertionError(f"processes of the test session survive SIGKILL: {left}")
        time.sleep(0.02)
        left = session_processes(home)
    return first


def processes_running(executable_dir):
    """Pids of live processes whose command line runs something from `executable_dir`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cmdline = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if any(arg.startswith(str(executable_dir).encode()) for arg in cmdline[:2]) \
                and process_alive(int(entry.name)):
            found.append(int(entry.name))
    return found


def thread_report(pid):
    """What each thread of `pid` waits in, and its stacks where gdb is at hand."""
    lines = []
    for task in sorted(Path(f"/proc/{pid}/task").glob("*")):
        try:
            lines.append(f"{task.name} {(task / 'comm').read_text().strip()} "
                         f"{(task / 'wchan').read_text().strip()}")
        except OSError:
            continue
    if shutil.which("gdb"):
        result = subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 30"],
                                capture_output=True, text=True, timeout=120)
        lines.append(result.stdout[-20000:])
    return "\n".join(lines)


class Shell:
    """One launch of the shell."""

    def __init__(self, desktop, process):
        self.desktop = desktop
        self.process = process
        self.pid = process.pid

    def wait_exit(self, timeout=20):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"the shell has not exited after {timeout} s; where its threads are:\n"
                  + thread_report(self.pid))
            raise
        return self.process.returncode

    def output(self):
        """What the shell printed, without the known noise of WebKit's web process."""
        out, err = self.process.communicate(timeout=20)
        lines = err.decode().splitlines(keepends=True)
        noise = {i for i, line in enumerate(lines) if WEBKIT_EXIT_NOISE.match(line.rstrip("\n"))}
        noise |= {i - 1 for i in noise if i > 0 and lines[i - 1] == "\n"}  # GLib's blank line
        for i in sorted(noise):
            if lines[i] != "\n":
                print(f"set aside, WebKit's web process printed: {lines[i].rstrip()}")
        return out.decode(), "".join(line for i, line in enumerate(lines) if i not in noise)

    def tree(self):
        result = subprocess.run([PYTHON, str(PROBE), "dump", str(self.pid)],
                                env=self.desktop.env, capture_output=True, timeout=30)
        try:
            return json.loads(result.stdout or b"[]")
        except json.JSONDecodeError:
            return []

    def dialogs(self):
        """The nodes of the shell's windows other than its main one: its dialogs."""
        result = subprocess.run([PYTHON, str(PROBE), "dialogs", str(self.pid)],
                                env=self.desktop.env, capture_output=True, timeout=30)
        try:
            return json.loads(result.stdout or b"[]")
        except json.JSONDecodeError:
            return []

    def element_text(self, element_id):
        """Text of the page element with that id, or None while there is none."""
        for node in self.tree():
            if node.get("attributes", {}).get("id") == element_id:
                return node.get("text", "")
        return None

    def wait_element_text(self, element_id, expected, timeout=30):
        return wait_for(lambda: self.element_text(element_id) == expected, timeout,
                        interval=0.2, what=f"#{element_id} to read {expected!r}")

    def activate_menu_item(self, name):
        result = subprocess.run([PYTHON, str(PROBE), "activate", str(self.pid), name],
                                env=self.desktop.env, capture_output=True, timeout=30)
        assert result.stdout.strip() == b"activated", result.stdout + result.stderr

    def press(self, button):
        """Presses the push button named `button` (in a dialog of the shell, for instance)."""
        result = subprocess.run([PYTHON, str(PROBE), "press", str(self.pid), button],
                                env=self.desktop.env, capture_output=True, timeout=30)
        return result.stdout.strip() == b"pressed"

    def fill(self, text):
        """Replaces the text of the shell's first editable, showing text field."""
        result = subprocess.run([PYTHON, str(PROBE), "fill", str(self.pid), text],
                                env=self.desktop.env, capture_output=True, timeout=30)
        return result.stdout.strip() == b"filled"

    def window(self, timeout=20):
        return wait_for(lambda: self.desktop.windows_of(self.pid), timeout,
                        what="the shell's window")[0]

    def close(self):
        """Asks the window manager to close the window, as a user would."""
        subprocess.run(["wmctrl", "-i", "-c", hex(self.window())], env=self.desktop.env,
                       check=True)


class Desktop:
    """An X11 session: Xvfb and openbox on a private session bus."""

    def __init__(self, tmp):
        self._prepare(tmp)
        try:
            self._start_bus()
            self._start_display()
        except BaseException:
            self.close()
            raise

    def _prepare(self, tmp):
        self.processes = []
        self.begin_test(tmp)
        self.home = home = tmp / "home"
        for sub in ("data", "cache", "config", "runtime"):
            (home / sub).mkdir(parents=True)
        (home / "runtime").chmod(0o700)
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": str(home),
            "LANG": "C.UTF-8",
            "XDG_DATA_HOME": str(home / "data"),
            "XDG_CACHE_HOME": str(home / "cache"),
            "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_RUNTIME_DIR": str(home / "runtime"),
            "GSETTINGS_BACKEND": "memory",
        }

    def _start_display(self):
        self._start_x()
        self._start_window_manager()

    # -- the session -------------------------------------------------------------------
    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start_bus(self):
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.bus_process = bus
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

    X_OPTIONS = ()  # further Xvfb options, for sessions that need them

    def _start_x(self):
        read, write = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                     "-nolisten", "tcp", "-noreset", *self.X_OPTIONS], pass_fds=(write,),
                    stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()

    def _start_window_manager(self):
        self._spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        # About 0.2 s on a quiet machine.
        try:
            wait_for(lambda: self.xprop_root("_NET_SUPPORTING_WM_CHECK"), 30, what="openbox")
        except AssertionError as error:
            raise SessionDidNotStart(str(error)) from None

    def begin_test(self, tmp):
        """A test's own folder (the shell and its engine go there) in this session."""
        self.tmp = tmp
        self.app_dir = tmp / "app"
        self.app_dir.mkdir()
        self.engine_log = tmp / "engine.log"
        self.shells = []
        self.test_processes = len(self.processes)

    def end_test(self):
        """Ends what the test started: its shells, their engines, its other programs."""
        for shell in self.shells:
            if shell.process.poll() is None:
                shell.process.kill()
                shell.process.wait()
        for pid in processes_running(self.app_dir):
            os.kill(pid, signal.SIGKILL)
        for process in self.processes[self.test_processes:]:
            if process.poll() is None:
                process.kill()
                process.wait()
        del self.processes[self.test_processes:]

    def close(self):
        """Ends the session and everything it started, whatever state it is in."""
        Desktop.end_test(self)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        # What the session's own processes started and left behind (bus-activated services,
        # a compositor's helpers): it all carries the session's HOME.
        kill_session_processes(self.home)

    # -- the shell ------------------------------------------------------------------------
    def install_shell(self, directory=None):
        directory = directory or self.app_dir
        directory.mkdir(parents=True, exist_ok=True)
        for name in ("orvel-vt", "orvel-vt-graphics-probe", "liborvel-vt-gui.so",
                     "liborvel-vt-web.so"):
            shutil.copy2(BUILD_BIN / name, directory / name)
        shutil.copytree(BUILD_BIN / "gio-modules", directory / "gio-modules", dirs_exist_ok=True)
        return directory / "orvel-vt"

    def engine(self, directory=None, **behaviour):
        """Writes a fake engine for this test beside the shell."""
        return fakeengine.write_engine((directory or self.app_dir) / "orvel-backend",
                                       self.engine_log, **behaviour)

    def engine_events(self, event=None):
        events = fakeengine.read_log(self.engine_log)
        return [e for e in events if event is None or e["event"] == event]

    def wait_request(self, path, timeout=30):
        return wait_for(lambda: [e for e in self.engine_events("request") if e["path"] == path],
                        timeout, what=f"the engine's server to see GET {path}")

    def running_shell(self, **engine):
        """Installs the shell beside a fake engine, launches it and waits until the window
        shows the engine's chat page."""
        self.install_shell()
        self.engine(**engine)
        shell = self.launch()
        self.wait_request("/")
        wait_for(lambda: any(n.get("text") == "fake chat page" for n in shell.tree()), 60, 0.2,
                 "the engine's page")
        return shell

    def launch(self, executable=None, args=(), cwd=None, env=None, closed_fd=None):
        """Starts the shell; `closed_fd` (0, 1 or 2) is closed in it, as a careless launcher
        may leave it."""
        executable = executable or self.app_dir / "orvel-vt"
        env = dict(env or self.env)
        if os.environ.get("G_MESSAGES_DEBUG"):  # the shell's debug messages, when asked
            env["G_MESSAGES_DEBUG"] = os.environ["G_MESSAGES_DEBUG"]
        process = subprocess.Popen([str(executable), *args], env=env,
                                   cwd=cwd or self.tmp, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=None if closed_fd is None
                                   else lambda: os.close(closed_fd))
        shell = Shell(self, process)
        self.shells.append(shell)
        return shell

    # -- X -----------------------------------------------------------------------------
    def x(self, *args):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        return result.stdout

    def xprop_root(self, prop):
        out = self.x("xprop", "-root", prop)
        return "" if "not found" in out or "no such atom" in out else out

    def minimise(self, window):
        """Minimises the window and waits until the window manager has also moved the focus
        off it: a raise whose timestamp the focus fallback outdates would be ignored."""
        self.x("xdotool", "windowminimize", "--sync", str(window))
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in self.xprop(window, "_NET_WM_STATE")
                 and hex(window) not in self.xprop_root("_NET_ACTIVE_WINDOW"),
                 what="the window to be minimised and no longer active")

    def visible_windows(self):
        """The shell's windows the window manager shows; GTK's own helper windows (the 1x1
        one a drop leaves mapped off screen, say) are not among them."""
        # xdotool gives up on the whole search when a window it walks goes away meanwhile
        # (the shell's own child windows come and go as its view is created): search again.
        for _ in range(100):
            result = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=self.env,
                capture_output=True, text=True, timeout=30)
            if "BadWindow" not in result.stderr:
                break
        out = result.stdout
        managed = self.xprop_root("_NET_CLIENT_LIST")
        return [int(w) for w in out.split() if f"0x{int(w):x}" in managed.replace(",", " ").split()]

    def windows_of(self, pid):
        return [w for w in self.visible_windows()
                if f"= {pid}" in self.x("xprop", "-id", str(w), "_NET_WM_PID")]

    def xprop(self, window, prop):
        return self.x("xprop", "-id", str(window), prop)

    def rect(self, window):
        """Where `window` is on the screen: x, y, width and height."""
        out = self.x("xwininfo", "-id", str(window))
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                              "Width", "Height"))

    def geometry(self, window):
        return self.rect(window)[2:]

    def screenshot(self, window, name="window.png"):
        path = self.tmp / name
        subprocess.run(["import", "-window", str(window), str(path)], env=self.env, check=True,
                       timeout=30)
        return path

    def pixel(self, image, x, y):
        out = subprocess.run(["convert", str(image), "-crop", f"1x1+{x}+{y}", "txt:"],
                             capture_output=True, text=True, check=True).stdout
        pixel_line = out.splitlines()[1]  # after the "# ImageMagick pixel enumeration" header
        return pixel_line.split("#", 1)[1][:6].lower()


class GnomeDesktop(Desktop):
    """GNOME Shell on Wayland, headless, on private session and system buses. What the
    compositor knows (focus, stacking, minimised state, the app a window belongs to) is read
    through GNOME Shell's Eval, which its unsafe mode allows."""

    WAYLAND_DISPLAY = "wl-test"
    MONITOR = "1280x800"
    SCALE = 1

    def _prepare(self, tmp):
        super()._prepare(tmp)
        self.env.update({
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "WAYLAND_DISPLAY": self.WAYLAND_DISPLAY,
            "GDK_BACKEND": "wayland",
        })

    def _start_bus(self):
        super()._start_bus()
        # GNOME Shell needs a system bus; an empty private one is enough.
        system = subprocess.run(
            ["dbus-daemon", "--session", f"--address=unix:path={self.home}/runtime/sysbus",
             "--fork", "--print-address=1"], env=self.env, capture_output=True, text=True,
            check=True, timeout=60).stdout.split()
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = system[0]
        manager = self._spawn([PYTHON, str(FAKE_SYSTEMD)], stdout=subprocess.PIPE)
        if manager.stdout.readline().strip() != b"ready":
            raise AssertionError("the stand-in systemd user manager did not start")

    def _gnome_shell_command(self):
        command = ["gnome-shell", "--wayland", "--headless", "--no-x11", "--unsafe-mode",
                   "--virtual-monitor", self.MONITOR, f"--wayland-display={self.WAYLAND_DISPLAY}"]
        if os.geteuid() != 0:
            return command
        # On a GNOME desktop GNOME Shell runs as a systemd user unit, and so it finds IBus
        # there instead of forking to start it (see fake_systemd.py). It learns its unit from
        # /proc/self/cgroup: give it that of a GNOME session, in a mount namespace of its own.
        unit = "/user.slice/user-0.slice/user@0.service/session.slice/" \
               "org.gnome.Shell@wayland.service"
        cgroup = self.tmp / "gnome-shell.cgroup"
        cgroup.write_text(f"1:name=systemd:{unit}\n0::{unit}\n")
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /proc/$$/cgroup && exec "$@"', str(cgroup), *command]

    def _start_display(self):
        self._spawn(self._gnome_shell_command(), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        # About 3 s on a quiet machine; the limit only tells a hang from a slow start.
        try:
            wait_for(lambda: self.eval("!Main.layoutManager._startingUp") is True,
                     GNOME_START_LIMIT, 0.2, "GNOME Shell")
        except AssertionError as error:
            raise SessionDidNotStart(str(error)) from None
        self.eval("Main.overview.hide(); true")
        wait_for(lambda: self.eval("!Main.overview.visible") is True, 30, 0.1,
                 "the overview to close")
        if self.SCALE != 1:
            assert self.eval(SET_SCALE % self.SCALE)
            wait_for(lambda: self.eval("global.__orvelScale") == "applied", 30, 0.1,
                     f"the monitor at scale {self.SCALE}")
            assert self.eval("global.display.get_monitor_scale(0)") == self.SCALE

    def end_test(self):
        """Leaves the session as the next test expects it: no window, no notification."""
        super().end_test()
        wait_for(lambda: self.gnome_windows() == [], 30, 0.1, "the test's windows to go")
        self.eval("Main.messageTray.getSources().forEach(s => s.destroy()); true")

    def eval(self, script):
        """Runs `script` in GNOME Shell; its value, which Eval hands back as JSON (None on
        failure)."""
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
             "/org/gnome/Shell", "--method", "org.gnome.Shell.Eval",
             f"(() => {{ return {script}; }})()"],
            env=self.env, capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            return None
        from gi.repository import GLib
        ok, value = GLib.Variant.parse(None, result.stdout.strip(), None, None).unpack()
        return json.loads(value) if ok and value not in ("", "undefined") else None

    def gnome_windows(self):
        """Every window GNOME Shell manages, bottom to top of the stacking order."""
        return self.eval("""global.display.sort_windows_by_stacking(
            global.display.list_all_windows()).map(w => ({
                title: w.get_title(), pid: w.get_pid(), minimized: w.minimized,
                focused: w.has_focus(), attention: w.demands_attention,
                wm_class: w.get_wm_class(), gtk_app_id: w.get_gtk_application_id(),
                app: imports.gi.Shell.WindowTracker.get_default().get_window_app(w)?.get_id()
                     ?? null}))""") or []

    def gnome_window_of(self, pid):
        return next((w for w in self.gnome_windows() if w["pid"] == pid), None)

    def on_top(self):
        windows = self.gnome_windows()
        return windows[-1] if windows else None

    def focused_title(self):
        return self.eval("global.display.focus_window?.get_title() ?? null")

    def act_on_window(self, pid, action):
        """Calls `action` (JS with `w`) on the window of process `pid`."""
        return self.eval(f"""(() => {{ const w = global.display.list_all_windows().find(
            w => w.get_pid() === {int(pid)}); if (!w) return false; {action}; return true; }})()""")

    def launch_with_context(self, command):
        """Launches `command` (a shell command line) the way GNOME Shell's own launchers do:
        through a launch context, which gives it a real activation token."""
        return self.eval(f"""imports.gi.Gio.AppInfo.create_from_commandline(
            {json.dumps(command)}, null,
            imports.gi.Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION).launch([],
            global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1))""")

    def notifications(self):
        return self.eval("""Main.messageTray.getSources().flatMap(s => s.notifications.map(
            n => n.title))""") or []

    def gnome_screenshot(self, name="gnome.png"):
        path = self.tmp / name
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell.Screenshot",
                        "--object-path", "/org/gnome/Shell/Screenshot", "--method",
                        "org.gnome.Shell.Screenshot.Screenshot", "false", "false", str(path)],
                       env=self.env, check=True, capture_output=True, timeout=30)
        return path


class GnomeHiDpiDesktop(GnomeDesktop):
    """GNOME Shell on a screen of twice the pixels at scale 2: the same 1280x800 in layout."""
    MONITOR = "2560x1600"
    SCALE = 2


# Mutter's own display settings, asked from inside GNOME Shell (which serves them, so the call
# cannot wait there): the one monitor at its current mode and the given scale, until it ends.
SET_SCALE = """(() => {
  const {Gio, GLib} = imports.gi;
  const call = (method, args, then) => Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig',
    '/org/gnome/Mutter/DisplayConfig', 'org.gnome.Mutter.DisplayConfig', method, args, null, 0,
    -1, null, (bus, result) => {
      try { then(bus.call_finish(result)); } catch (e) { global.__orvelScale = String(e); }
    });
  call('GetCurrentState', null, reply => {
    const [serial, monitors] = reply.deepUnpack();
    const [[connector], modes] = monitors[0];
    const mode = modes.find(m => m[6]['is-current'] && m[6]['is-current'].unpack());
    call('ApplyMonitorsConfig', new GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})',
      [serial, 1, [[0, 0, %s, 0, true, [[connector, mode[0], {}]]]], {}]),
      () => { global.__orvelScale = 'applied'; });
  });
  return true;
})()"""


class SessionDidNotStart(AssertionError):
    pass


# The home of every session started, checked at the end for processes left behind.
SESSION_HOMES = []


def start_session(kind, tmp):
    """A new session of `kind`. A session whose desktop did not come up is torn down and
    started again, once, saying so in the test's output."""
    for attempt in (1, 2):
        folder = tmp if attempt == 1 else tmp / f"attempt-{attempt}"
        folder.mkdir(exist_ok=True)
        SESSION_HOMES.append(folder / "home")
        try:
            return kind(folder)
        except SessionDidNotStart as error:
            if attempt == 2:
                raise
            print(f"RETRY: {error}; the session was torn down and is started again")
    raise AssertionError("unreachable")


@contextlib.contextmanager
def session(kind, tmp):
    """A session of `kind` (see start_session) for as long as the block runs."""
    d = start_session(kind, tmp)
    try:
        yield d
    finally:
        d.close()


@pytest.fixture
def desktop(tmp_path):
    with session(Desktop, tmp_path) as d:
        yield d


@pytest.fixture(scope="module")
def gnome_session(tmp_path_factory):
    """One GNOME Shell for a file's tests: it takes seconds to start, and each test leaves it
    with no window and no notification."""
    with session(GnomeDesktop, tmp_path_factory.mktemp("gnome")) as d:
        yield d


@pytest.fixture
def gnome(gnome_session, tmp_path):
    gnome_session.begin_test(tmp_path)
    try:
        yield gnome_session
    finally:
        gnome_session.end_test()


@pytest.fixture
def gnome_hidpi(tmp_path):
    """A GNOME Shell of its own at scale 2, for one test."""
    with session(GnomeHiDpiDesktop, tmp_path) as d:
        yield d


def pytest_sessionfinish(session):
    """Nothing a test started outlives the run."""
    left = {str(home): kill_session_processes(home) for home in SESSION_HOMES}
    left = {home: pids for home, pids in left.items() if pids}
    if left:
        print(f"\nprocesses left behind by test sessions (now killed): {left}")
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
