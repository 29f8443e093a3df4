"""Driver for Windows programs under wine against the stand-in WebView2 runtime (windows/standin/).

Per desktop: an Xvfb on a free display, openbox, and a wine prefix of its own copied from a template the
build tree keeps (made once: fonts for Chinese, no crash dialog), so that wine's desktop and wineserver are
the test's alone; the runtime's registry key written into it when asked. Everything started is ended by
process id and the folder removed at close. The stand-in connects to the test's Control (a TCP listener on
127.0.0.1) as VLMR_STANDIN_CONTROL tells it; each program that makes an environment is one Session.

    with WineDesktop(build_dir) as d:
        control = d.control()
        d.register_runtime()                     # the key naming the build's stand-in runtime
        p = d.run([program, arg], env=control.env)
        s = control.accept(setup=[{"cmd": "page", "uri": URL, "title": "登录"}])
        s.wait("document", uri=URL)              # a report matching every given field
        s.command("message", string="ping", source=URL)
        w = d.wait_window(pid=None, name="登录")  # X windows: the e2e rig's helpers

Every wait has a timeout in seconds (VLMR_E2E_TIMEOUT_SCALE stretches them) and raises TimeoutError.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import rig  # noqa: E402

STANDIN_VERSION = "120.0.2210.91"
CLIENT_STATE_KEY = r"Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# Wine draws boxes for Chinese without these.
FONT_REPLACEMENTS = ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Segoe UI", "Microsoft Sans Serif", "SimSun")
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEARCH": "win64"}
# Files this large are wine's own programs and libraries, which nothing writes: shared with the template.
SHARED_SIZE = 256 * 1024


def scaled(timeout):
    return timeout * rig.timeout_scale()


def windows_path(path):
    """The path as wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def _reg_text(keys):
    """A REGEDIT4 file setting {key: {name: value}} (str, or int for a DWORD)."""
    lines = ["REGEDIT4", ""]
    for key, values in keys.items():
        lines.append(f"[{key}]")
        for name, value in values.items():
            if isinstance(value, int):
                lines.append(f'"{name}"=dword:{value:08x}')
            else:
                lines.append('"{}"="{}"'.format(name, value.replace("\\", "\\\\").replace('"', '\\"')))
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def template_prefix(build_dir):
    """The build tree's template prefix, made once (the first caller makes it, others wait for it)."""
    import fcntl
    path = os.path.join(build_dir, "wine-prefix-standin")
    done = os.path.join(path, ".made")
    if os.path.exists(done):
        return path
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(done):
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
            env = dict(os.environ, WINEPREFIX=path, **WINE_ENV)
            env.pop("DISPLAY", None)
            subprocess.run(["wineboot", "-i"], env=env, check=True, capture_output=True, timeout=300)
            reg = os.path.join(path, "setup.reg")
            with open(reg, "w", encoding="utf-8") as f:
                f.write(_reg_text({
                    r"HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements":
                        {name: "WenQuanYi Micro Hei" for name in FONT_REPLACEMENTS},
                    # A crash ends the program instead of waiting on a dialog nobody answers.
                    r"HKEY_CURRENT_USER\Software\Wine\WineDbg": {"ShowCrashDialog": 0},
                }))
            subprocess.run(["wine", "regedit", "/S", reg], env=env, check=True, capture_output=True, timeout=120)
            subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)
            open(done, "w").close()
    return path


def copy_prefix(template, target):
    """A prefix of the test's own: registry and small files copied, wine's big files linked."""
    for directory, dirs, files in os.walk(template):
        rel = os.path.relpath(directory, template)
        os.makedirs(os.path.join(target, rel), exist_ok=True)
        for name in dirs:
            source = os.path.join(directory, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), os.path.join(target, rel, name))
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(directory, d))]
        for name in files:
            source, dest = os.path.join(directory, name), os.path.join(target, rel, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), dest)
            elif os.path.getsize(source) >= SHARED_SIZE and not name.endswith(".reg"):
                os.link(source, dest)
            else:
                shutil.copy2(source, dest)


class Session:
    """One stand-in (one program's environment): the reports it sent, and commands to it."""

    def __init__(self, sock):
        self.sock = sock
        self.events = []
        self.replies = {}
        self.lock = threading.Condition()
        self.closed = False
        self._next_id = 0
        self._buffer = b""
        self.hello = None
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                with self.lock:
                    self.closed = True
                    self.lock.notify_all()
                return
            self._buffer += data
            while b"\n" in self._buffer:
                line, self._buffer = self._buffer.split(b"\n", 1)
                if not line.strip():
                    continue
                message = json.loads(line)
                with self.lock:
                    if "reply" in message:
                        self.replies[message["reply"]] = message
                    else:
                        self.events.append(message)
                    self.lock.notify_all()

    def send(self, cmd, **fields):
        """Sends a command without waiting; its id, whose reply reply() waits for."""
        with self.lock:
            self._next_id += 1
            ident = self._next_id
        self.sock.sendall((json.dumps(dict(fields, cmd=cmd, id=ident)) + "\n").encode())
        return ident

    def reply(self, ident, timeout=20):
        with self.lock:
            if not self.lock.wait_for(lambda: ident in self.replies or self.closed, scaled(timeout)):
                raise TimeoutError(f"no reply to command {ident} within {timeout} s")
            if ident not in self.replies:
                raise ConnectionError("the stand-in went away before answering")
            return self.replies.pop(ident)

    def command(self, cmd, timeout=20, **fields):
        """Sends a command and returns its reply; AssertionError when the stand-in refused it."""
        answer = self.reply(self.send(cmd, **fields), timeout)
        if not answer.get("ok"):
            raise AssertionError(f"the stand-in refused {cmd}: {answer.get('error')}")
        return answer

    def mark(self):
        """A position in the reports: find()/wait() with since= look only at what came after it."""
        with self.lock:
            return len(self.events)

    def find(self, event, since=0, **fields):
        """Reports of that kind so far (after since) whose fields have the given values."""
        with self.lock:
            return [e for e in self.events[since:] if e.get("event") == event and
                    all(e.get(k) == v for k, v in fields.items())]

    def wait(self, event, timeout=20, since=0, **fields):
        """The first report of that kind (after since) with the given field values."""
        def found():
            matches = self.find(event, since, **fields)
            return matches[0] if matches else None
        with self.lock:
            if not self.lock.wait_for(lambda: found() is not None or self.closed, scaled(timeout)):
                raise TimeoutError(f"no {event} {fields} within {timeout} s; last reports: {self.events[-5:]}")
            hit = found()
            if hit is None:
                raise ConnectionError(f"the stand-in went away before {event} {fields}")
            return hit

    def wait_closed(self, timeout=20):
        with self.lock:
            if not self.lock.wait_for(lambda: self.closed, scaled(timeout)):
                raise TimeoutError(f"the stand-in still connected after {timeout} s")

    def state(self, **fields):
        return self.command("state", **fields)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Control:
    """The test's end of the stand-in's line: a listener on 127.0.0.1, and a Session per connection."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.env = {"VLMR_STANDIN_CONTROL": self.address}
        self.sessions = []

    def accept(self, setup=(), timeout=60):
        """The next stand-in to connect, once it said hello (in .hello) and ran `setup` (commands that
        hold before anything happens: "page", "script_result")."""
        self.listener.settimeout(scaled(timeout))
        try:
            sock, _ = self.listener.accept()
        except socket.timeout:
            raise TimeoutError(f"no stand-in connected within {timeout} s") from None
        sock.settimeout(None)
        session = Session(sock)
        self.sessions.append(session)
        session.hello = session.wait("hello", timeout)
        for command in setup:
            fields = dict(command)
            session.command(fields.pop("cmd"), **fields)
        session.command("start")
        return session

    def close(self):
        for s in self.sessions:
            s.close()
        self.listener.close()


class WineDesktop:
    """Xvfb + openbox + a wine prefix of the test's own; programs run in it, X read as in the e2e rig."""

    # The e2e rig's X helpers, which need only env, x and the log folder.
    x = rig.Rig.x
    find_windows = rig.Rig.find_windows
    wait_window = rig.Rig.wait_window
    props = rig.Rig.props
    title = rig.Rig.title
    _atoms = rig.Rig._atoms
    wm_state = rig.Rig.wm_state
    allowed_actions = rig.Rig.allowed_actions
    size_hints = rig.Rig.size_hints
    geometry = rig.Rig.geometry
    frame_extents = rig.Rig.frame_extents
    focused = rig.Rig.focused
    is_viewable = rig.Rig.is_viewable
    hidden = rig.Rig.hidden
    wm_state_icccm = rig.Rig.wm_state_icccm
    activate = rig.Rig.activate
    key = rig.Rig.key
    key_down = rig.Rig.key_down
    key_up = rig.Rig.key_up
    click = rig.Rig.click
    close_window = rig.Rig.close_window
    watch_window = rig.Rig.watch_window
    screenshot = rig.Rig.screenshot
    add_stub = rig.Rig.add_stub
    add_recorder = rig.Rig.add_recorder
    spawn = rig.Rig.spawn
    _name = rig.Rig._name
    _start_x = rig.Rig._start_x
    _start_wm = rig.Rig._start_wm

    def __init__(self, build_dir, screen=(1365, 768)):
        self.build_dir = build_dir
        self.screen = screen
        self.monitors = None
        self.procs = []
        self.controls = []
        self.tmp = None
        import collections
        self._count = collections.Counter()

    def start(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def _start(self):
        template = template_prefix(self.build_dir)
        self.tmp = tempfile.mkdtemp(prefix="vlmr-wine-", dir=os.environ.get("VLMR_E2E_TMP") or None)
        self.log_dir = os.path.join(self.tmp, "logs")
        os.makedirs(self.log_dir)
        self.prefix = os.path.join(self.tmp, "prefix")
        copy_prefix(template, self.prefix)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        # Stubs (add_stub, add_recorder: xdg-open, which wine hands addresses to) come first on PATH.
        self.bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin_dir)
        self.env = {"PATH": self.bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "LANG": "C.UTF-8", "WINEPREFIX": self.prefix, **WINE_ENV}
        self._start_x()
        self._start_wm()

    def control(self):
        c = Control()
        self.controls.append(c)
        return c

    def wine(self, *argv, timeout=120):
        """Runs a wine tool (reg, regedit...) in the prefix to its end; its output."""
        r = subprocess.run(["wine", *argv], env=self.env, capture_output=True, timeout=scaled(timeout))
        if r.returncode != 0:
            raise RuntimeError(f"wine {argv} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode("utf-8", "replace")

    def set_registry(self, keys):
        """Writes {key: {name: value}} (full key names, HKEY_...) into the prefix's registry."""
        path = os.path.join(self.tmp, "set.reg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(_reg_text(keys))
        self.wine("regedit", "/S", path)

    def register_runtime(self, folder=None):
        """The stable channel's per-user key, naming the build's stand-in runtime (or `folder`)."""
        folder = folder or os.path.join(self.build_dir, "standin-runtime", STANDIN_VERSION)
        self.set_registry({"HKEY_CURRENT_USER\\" + CLIENT_STATE_KEY: {"EBWebView": windows_path(folder)}})

    def run(self, argv, env=None, name=None, desktop=None):
        """Starts a Windows program under wine (in wine's virtual desktop NAME,WxH when desktop is
        given); a rig.Proc, ended at close()."""
        program = ["wine"]
        if desktop:
            program += ["explorer", f"/desktop={desktop}"]
        return self.spawn(program + list(argv), name or os.path.basename(argv[0]), env=env)

    def close(self):
        for c in self.controls:
            c.close()
        if self.tmp and os.path.isdir(self.prefix if hasattr(self, "prefix") else ""):
            # Ends every program of this prefix, wine's own services with them, and waits for the
            # server, which writes the registry into the prefix as it goes.
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
            subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=30)
        for p in reversed(self.procs):
            p.stop()
        self.procs = []
        if self.tmp:
            if os.environ.get("VLMR_E2E_KEEP"):
                print(f"standin: kept {self.tmp}", file=sys.stderr)
            else:
                shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def save_artifacts(self, directory):
        os.makedirs(directory, exist_ok=True)
        try:
            self.screenshot(os.path.join(directory, "screen.png"))
        except Exception:  # noqa: BLE001 - best effort on a failed test
            pass
        if self.tmp:
            for name in os.listdir(self.log_dir):
                shutil.copy(os.path.join(self.log_dir, name), directory)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
