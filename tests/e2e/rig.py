"""End-to-end rig: a private desktop and the stand-in game site for the real client binary.

Per rig: an X server on a free display (Xvfb, or Xorg with the dummy driver for several monitors),
openbox, a private D-Bus session bus, a private network and mount namespace in which the maker's host
name resolves to 127.0.0.1 and the test CA is trusted, the stand-in site on 127.0.0.1:443 inside it,
and the client (the unchanged release binary) started inside it. Home, XDG directories and runtime
directory are private to the rig; everything started is stopped by process id (process groups) and the
temporary directory is removed.

The rig runs as root (the namespace needs it); the client never does. It runs as the ordinary user
PLAYER (`vlmr-player`, made once by scripts/install-deps.sh; VLMR_E2E_USER names another), through
`setpriv --reuid --regid --init-groups` inside the namespace, so its process id is the client's own.
What makes up the player's desktop session runs as that user too: the session bus (and so every
service it activates), PulseAudio, weston. The rig's folder, its home, XDG folders and the 0700
runtime folder belong to the player; whatever a test put in the rig's folder is handed to the player
again at each start_client, so profiles, stubs and recorders need nothing special. The X server, the
window manager, the namespace, the site and the test's helpers stay root's.

The session bus is hermetic: a configuration of the rig's own (session type, a path socket in the
runtime folder, a policy allowing every user of the socket, which only the player and root can reach)
with one service folder, the rig's, that holds only what the rig or the test puts there
(r.add_service): never the machine's or the user's service folders. The rig puts the accessibility
bus there, as a desktop does.

    class MyTest(rig.RigTestCase):
        def test_x(self):
            r = self.make_rig()                  # desktop + namespace + site (options: see Rig)
            c = r.start_client()                 # $VLMR_BIN inside the namespace
            w = c.window()                       # its main window id (waits for it)
            r.site.wait_load(LOGIN_PATH)         # the page's own load report
            self.assertEqual(r.title(w), "Vellmora")
            self.assertEqual(r.close_client(c), 0)

The rest at a glance (every wait has a timeout in seconds and raises TimeoutError):
  clients   r.start_client(env=, path=) (again: a restart on the same profile); r.start_on_login() ->
            (client, window) on the loaded login page; c.pid, c.alive(),
            c.wait(), c.returncode, c.stderr(), c.window(), c.windows(); r.close_client(c, answer=)
            (answers the 请确认 dialog with Return if it comes); r.add_stub(name, sh),
            r.add_recorder(name) -> calls(); r.spawn(argv, in_namespace=, as_player=) for helpers
            (as_player: run as the player, e.g. a program the player would start);
            r.start_client(as_root=True) runs the client as root (only to see it refuse)
  site      r.site (tests/site/control.py): wait_load(path), wait_report({...}|fn), wait_request(...),
            mark(), reports(), requests(), eval(js, match=, frame=), config(...), add_page(...),
            release(name) (answers requests held with ?__hold=name); r.login(domain=, query=),
            r.client_page_settled(w) (its load steps over, hot keys held),
            r.navigate(url, match=) (a page script's), r.follow_link(w, url, match=) (the player's click);
            r.start_site(cert=), r.stop_site()
  pages     r.page_call(js, match=, frame=) -> {"value"} | {"error"} of a promise; r.page_invoke(key, args);
            r.page_start(js) + r.page_outcome() for a call that waits on the player (a dialog)
  windows   find_windows(name=, pid=, cls=), wait_window(...), dialog(title), answer_dialog(title, key), focused,
            title, wm_state, allowed_actions, window_types, frame_extents, size_hints, wm_state_icccm,
            geometry, frame_geometry, frame_window, is_viewable, hidden (neither viewable nor minimized)
  events    watch_root() / watch_window(w) (XWatch: one xev) -> mark(), sync(), events(), kinds(), sizes():
            that something did NOT happen is read from these after a later action that must come after it
  input     activate, key(*keys, window=), key_down/up, type_text, click(w, x, y, button, repeat),
            close_window (the window manager's close)
  pictures  screenshot(path, window=), colour_count(w)
  services  Notifications(r) -> calls(kind), stop(): the notification service on the rig's bus
  buses     bus_config(path, address, kind=, service_dirs=) writes a configuration that activates only
            the given services; r.start_bus_daemon(config, name, env=, as_player=) -> (process, address);
            the rig's own bus: r.bus (its address), r.add_service(name, argv) (a service it starts on demand)
  sound     start_pulseaudio() (null sink test_sink), sound_level(seconds) -> RMS 0..1
  helpers   wait_until(fn, timeout), process_tree(pid), process_name(pid),
            web_processes(client), kill_web_processes(client), memory_of_tree(pid)

A test class whose tests all leave the client running shares one rig: make_class_rig() in setUpClass.
Certificates are made once per test process.

Set VLMR_E2E_KEEP=1 to keep the temporary directory, VLMR_E2E_TIMEOUT_SCALE to stretch every timeout
(the site's own waits included).
After a failed test, a RigTestCase saves a screenshot and every log (client stderr, site reports) to
$VLMR_E2E_ARTIFACTS (default <build dir>/e2e-artifacts) when either is set.
"""

import atexit
import collections
import faulthandler
import json
import os
import pwd
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zlib

E2E_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(E2E_DIR))
SITE_DIR = os.path.join(ROOT, "tests", "site")
sys.path.insert(0, SITE_DIR)
import certs  # noqa: E402
from control import SiteControl  # noqa: E402

PYTHON = "/usr/bin/python3"
# The maker's site compiled into the client under test; inside the namespace its host is 127.0.0.1.
SITE_URL = os.environ.get("VLMR_SITE", "https://www.korvane.com").rstrip("/")
MAKER_HOST = urllib.parse.urlsplit(SITE_URL).hostname
SITE_PORT = urllib.parse.urlsplit(SITE_URL).port or 443
LOGIN_PATH = "/vlmr/client/login.php"
LOGIN_URL = SITE_URL + LOGIN_PATH
GAME_PATH = "/vlmr/client/game.php"
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
CONFIRM_TITLE = "请确认"
# The ordinary user the client runs as (scripts/install-deps.sh makes it).
PLAYER = os.environ.get("VLMR_E2E_USER", "vlmr-player")
SETPRIV = "/usr/bin/setpriv"

Geometry = collections.namedtuple("Geometry", "x y width height viewable")


def timeout_scale():
    return float(os.environ.get("VLMR_E2E_TIMEOUT_SCALE", "1"))


def wait_until(check, timeout=10, interval=0.1, what=None):
    """Calls check() until it returns a truthy value and returns that; TimeoutError after timeout s."""
    deadline = time.monotonic() + timeout * timeout_scale()
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what or check}")
        time.sleep(interval)


def player():
    """The passwd entry of PLAYER; None when the rig itself runs as an ordinary user (no switch then)."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam(PLAYER)
    except KeyError:
        raise RuntimeError(f"there is no user {PLAYER!r} to run the client as: scripts/install-deps.sh makes it "
                           "(or set VLMR_E2E_USER to an ordinary user)") from None
    if entry.pw_uid == 0:
        raise RuntimeError(f"VLMR_E2E_USER={PLAYER!r} is root: the client must run as an ordinary user")
    return entry


def player_argv(argv):
    """argv run as the player (unchanged when the rig is not root). setpriv execs, keeping the pid."""
    entry = player()
    if entry is None:
        return list(argv)
    return [SETPRIV, f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--init-groups", "--", *argv]


def give_to_player(path):
    """Makes path (and everything beneath it) the player's, without following links."""
    entry = player()
    if entry is None:
        return
    ids = (entry.pw_uid, entry.pw_gid)
    os.chown(path, *ids, follow_symlinks=False)
    for top, dirs, files in os.walk(path):
        for name in dirs + files:
            try:
                os.chown(os.path.join(top, name), *ids, follow_symlinks=False)
            except FileNotFoundError:
                pass  # gone meanwhile (a helper's temporary file)


def png(width, height, pixels):
    """An RGBA PNG of `pixels`: width * height * 4 bytes, or one row of width * 4 bytes that every row
    repeats (large pictures then stay small on the wire)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    stride = width * 4
    if len(pixels) == stride:
        rows = (b"\0" + bytes(pixels)) * height
    else:
        rows = b"".join(b"\0" + bytes(pixels[y * stride:(y + 1) * stride]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def a11y(r, *args):
    """What AT-SPI shows of a program (a11y.py): `dialogs PID` and `texts PID` give the parsed list,
    `press PID BUTTON` presses it (raises when there is no such button)."""
    # As the player: AT-SPI's registry answers the session's own user.
    out = r.x(*player_argv([PYTHON, os.path.join(E2E_DIR, "a11y.py"), *args]), check=args[0] != "press")
    return out if args[0] == "press" else json.loads(out)


# Processes ---------------------------------------------------------------------------------------

def children_of():
    """Maps each pid to its child pids, from /proc."""
    kids = collections.defaultdict(list)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        kids[ppid].append(int(entry))
    return kids


def process_tree(pid):
    """pid and all its descendants that are alive now."""
    kids = children_of()
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        if os.path.exists(f"/proc/{p}"):
            tree.append(p)
        todo.extend(kids.get(p, ()))
    return tree


def process_name(pid):
    """The process's command name (at most 15 characters: "WebKitWebProces"); "" once it is gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def web_processes(client):
    """The pids of WebKit's web processes under the client."""
    return [p for p in process_tree(client.pid) if process_name(p) == "WebKitWebProces"]


def kill_web_processes(client):
    """SIGKILL to the client's web processes (the page's among them); returns how many."""
    found = web_processes(client)
    for p in found:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return len(found)


def memory_of_tree(pid):
    """Sum of (Rss, Pss) in KiB over pid and its descendants, from smaps_rollup; with the
    per-process figures: {"rss", "pss", "processes": [(pid, name, rss, pss)]}."""
    total_rss = total_pss = 0
    rows = []
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line and not line.startswith(" "))
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
        except (OSError, ValueError):
            continue
        rss = int(fields.get("Rss", "0 kB").split()[0])
        pss = int(fields.get("Pss", "0 kB").split()[0])
        total_rss += rss
        total_pss += pss
        rows.append((p, name, rss, pss))
    return {"rss": total_rss, "pss": total_pss, "processes": rows}


class Proc:
    """A process started in its own process group, output in files under the rig's log directory."""

    def __init__(self, argv, env, log_dir, name, pass_fds=(), stdin=subprocess.DEVNULL):
        self.name = name
        self.argv = list(argv)
        self.out_path = os.path.join(log_dir, name + ".out")
        self.err_path = os.path.join(log_dir, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.popen = subprocess.Popen(self.argv, env=env, stdin=stdin, stdout=out, stderr=err,
                                          start_new_session=True, pass_fds=pass_fds)
        self.pid = self.popen.pid
        self.started = time.time()

    def __repr__(self):
        return f"<{self.name} pid {self.pid}>"

    @property
    def returncode(self):
        return self.popen.poll()

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout=30):
        """The exit code; TimeoutError if still running after timeout s."""
        try:
            return self.popen.wait(timeout * timeout_scale())
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} still running after {timeout} s") from None

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def signal(self, sig):
        if self.alive():
            os.kill(self.pid, sig)

    def stop(self, grace=3):
        """Ends the process, its process group and its descendants: SIGTERM, then SIGKILL to whatever is
        left after grace s. Returns the exit code."""
        members = set(process_tree(self.pid)) if self.alive() else set()

        def left():
            return {p for p in members | group_members(self.pid) if not _zombie(p)}

        def send(sig):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass
            for p in left():
                try:
                    os.kill(p, sig)
                except ProcessLookupError:
                    pass

        for sig in (signal.SIGTERM, signal.SIGKILL):
            send(sig)
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline:
                if self.popen.poll() is not None and not left():
                    return self.popen.returncode
                time.sleep(0.05)
        return self.popen.poll()


def group_members(pgid):
    """Pids whose process group is pgid."""
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[2]) == pgid:
                        found.add(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return found


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def _read_line_from_fd(fd, timeout, what):
    """Reads one line a child writes to the pipe fd (e.g. -displayfd, --print-address)."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError(f"{what}: no answer within {timeout} s")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what}: exited before answering")
        data += chunk
    return data.decode().strip()


SESSION_BUS_LIMITS = {
    "max_incoming_bytes": 1000000000, "max_incoming_unix_fds": 250000000, "max_outgoing_bytes": 1000000000,
    "max_outgoing_unix_fds": 250000000, "max_message_size": 1000000000, "service_start_timeout": 120000,
    "auth_timeout": 240000, "pending_fd_timeout": 150000, "max_completed_connections": 100000,
    "max_incomplete_connections": 10000, "max_connections_per_user": 100000, "max_pending_service_starts": 10000,
    "max_names_per_connection": 50000, "max_match_rules_per_connection": 50000, "max_replies_per_connection": 50000}


def bus_config(path, address, kind="session", service_dirs=()):
    """Writes to path a dbus-daemon configuration of the rig's own: a bus of `kind` ("session" or
    "system") listening on `address`, open to every local user, that activates only the services
    described in `service_dirs` and never the machine's (an installed desktop's would answer)."""
    from xml.sax.saxutils import escape
    dirs = "".join(f"  <servicedir>{escape(d)}</servicedir>\n" for d in service_dirs)
    # A session bus has a desktop session's limits (dbus-daemon's built-in ones are a system bus's:
    # 128 pending replies a connection, 256 connections a user).
    limits = "".join(f'  <limit name="{k}">{v}</limit>\n' for k, v in SESSION_BUS_LIMITS.items()
                     if kind == "session")
    with open(path, "w") as f:
        f.write(f"<busconfig>\n  <type>{kind}</type>\n  <listen>{escape(address)}</listen>\n"
                f"  <auth>EXTERNAL</auth>\n{dirs}"
                '  <policy context="default">\n    <allow user="*"/>\n    <allow own="*"/>\n'
                '    <allow send_destination="*" eavesdrop="true"/>\n    <allow eavesdrop="true"/>\n'
                f"  </policy>\n{limits}</busconfig>\n")
    return path


class Client(Proc):
    """The client, run inside the rig's namespace."""

    def __init__(self, rig, argv, env, name):
        self.rig = rig
        self._window = None
        super().__init__(argv, env, rig.log_dir, name)

    def windows(self, visible=True):
        return self.rig.find_windows(pid=self.pid, visible=visible)

    def window(self, timeout=30):
        """The client's main window (its first mapped normal top-level, not a dialog); waits for it.
        The id is kept, so it still answers once the window is hidden."""
        if self._window is None:
            def find():
                if not self.alive():
                    raise RuntimeError(f"{self.name} exited with {self.returncode} before showing a window; "
                                       f"stderr: {self.stderr()!r}")
                for w in self.windows():
                    if self.rig.window_types(w) <= {"NORMAL"}:
                        return w
                return None
            self._window = wait_until(find, timeout, 0.1, f"the window of {self.name}")
        return self._window


# X helpers ----------------------------------------------------------------------------------------

def _xprop_string(text):
    """Decodes one xprop string value (a quoted C-escaped string) to text."""
    m = re.match(r'^"(.*)"', text, re.S)
    if not m:
        return text
    raw, out, i = m.group(1).encode("utf-8", "surrogateescape"), bytearray(), 0
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            nxt = raw[i + 1:i + 4]
            if re.match(rb"[0-7]{3}", nxt):
                out.append(int(nxt, 8))
                i += 4
                continue
            out.append(raw[i + 1])
            i += 2
            continue
        out.append(c)
        i += 1
    return out.decode("utf-8", "replace")


class Notifications:
    """The stand-in desktop notification service (notify_recorder.py) on the rig's bus."""

    def __init__(self, rig, name="notify-recorder"):
        self.record = os.path.join(rig.tmp, name + ".jsonl")
        self.proc = rig.spawn([PYTHON, os.path.join(E2E_DIR, "notify_recorder.py"), self.record], name)
        wait_until(lambda: self.calls("ready"), 15, 0.1, "the notification service")

    def calls(self, kind=None):
        """The calls it took, in order ({"call": "Notify", "summary": ...}); of one kind if given."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if kind is None or e["call"] == kind]

    def stop(self):
        self.proc.stop()


class XWatch:
    """Records X events from one long-running xev: by default map and configure events of the root
    window's children (the window manager's frames); with window=, the structure events of that window
    (map, unmap, its own configures). sync() makes sure everything the server did before is logged."""

    def __init__(self, rig, window=None):
        self.rig = rig
        self.target = ["-root"] if window is None else ["-id", str(window)]
        where = "substructure" if window is None else "structure"
        # Line-buffered: a file would otherwise get xev's output only in 4 KiB blocks.
        self.proc = rig.spawn(["stdbuf", "-oL", "xev", *self.target, "-event", where, "-event", "property"], "xev")
        self.pings = 0
        # Ready once it reports a ping: xev may start listening only after the first ones.
        wait_until(lambda: self._ping("_VLMR_RIG_READY") in self.proc.stdout(), 10, 0.2, "xev to listen")

    def _ping(self, name):
        """Sets the property `name` on the watched window; returns how xev shows its change."""
        self.rig.x("xprop", *self.target, "-f", name, "8s", "-set", name, "1")
        return f"({name})"

    def sync(self, timeout=10):
        """Sets a property of its own on the watched window and waits until xev reports it: every
        event the X server sent before is in the log by then."""
        self.pings += 1
        shown = self._ping(f"_VLMR_RIG_PING_{self.pings}")
        wait_until(lambda: shown in self.proc.stdout(), timeout, 0.1, "xev")

    def mark(self):
        """A position in the log: events(since=mark) gives what came after."""
        self.sync()
        return len(self.events())

    def events(self, window=None, since=0):
        """[(kind, window, (x, y) or None, (width, height) or None)] in order; kind is Map, Unmap,
        Configure, Create, Reparent (property changes are left out)."""
        text = self.proc.stdout()
        found = []
        for block in text.split("\n\n"):
            m = re.match(r"\s*(\w+)Notify event,.*?\n\s+(?:event|parent) 0x[0-9a-f]+, window (0x[0-9a-f]+)", block, re.S)
            if not m:
                continue
            kind, win = m.group(1), int(m.group(2), 16)
            pos = re.search(r"\((-?\d+),(-?\d+)\)", block)
            size = re.search(r"width (\d+), height (\d+)", block)
            if window is None or win == window:
                found.append((kind, win, (int(pos.group(1)), int(pos.group(2))) if pos else None,
                              (int(size.group(1)), int(size.group(2))) if size else None))
        return found[since:]

    def sizes(self, since=0):
        """The sizes the window changed to after `since`, from its configure events (a configure that
        repeats the size it already had is no change)."""
        out, last = [], None
        for i, (kind, _, _, size) in enumerate(self.events()):
            if kind != "Configure" or not size or size == last:
                continue
            last = size
            if i >= since:
                out.append(size)
        return out

    def kinds(self, since=0):
        return [e[0] for e in self.events(since=since)]

    def stop(self):
        self.proc.stop()


_cert_cache = {}


def _certs_for(hosts):
    """The test CA, a CA nobody trusts, their leaf certificates for the maker's host, loopback and
    `hosts`, and a CA bundle with the test CA: made once per test process for each set of host names
    (key generation is the slow part of a rig's start), removed when the process ends."""
    if hosts not in _cert_cache:
        if not _cert_cache:
            _cert_cache["dir"] = tempfile.mkdtemp(prefix="vlmr-e2e-certs-", dir=os.environ.get("VLMR_E2E_TMP") or None)
            atexit.register(shutil.rmtree, _cert_cache["dir"], True)
        d = os.path.join(_cert_cache["dir"], str(len(_cert_cache)))
        names = [MAKER_HOST, "localhost", "127.0.0.1", *hosts]
        ca = certs.make_ca(d)
        rogue = certs.make_ca(d, "rogue", "Untrusted Test CA")
        leaves = {"good": certs.make_leaf(d, ca, names),
                  "untrusted": certs.make_leaf(d, rogue, names, "untrusted"),
                  "wrong-host": certs.make_leaf(d, ca, ["other.invalid"], "wrong-host")}
        with open(CA_BUNDLE, "rb") as f:
            system = f.read()
        with open(ca[0], "rb") as f:
            ours = f.read()
        bundle = os.path.join(d, "ca-certificates.crt")
        with open(bundle, "wb") as f:
            f.write(system + b"\n" + ours)
        _cert_cache[hosts] = {"ca": ca, "certs": leaves, "bundle": bundle}
    return _cert_cache[hosts]


class Rig:
    """One private desktop + namespace + site. Start with start() (or RigTestCase.make_rig), end with close().

    Options:
      screen       (w, h) of the one Xvfb screen
      monitors     [(w, h, x, y), ...]: an Xorg dummy server with these monitors (the first is the
                   primary unless primary= names another index); needs xserver-xorg-video-dummy
      primary      index of the primary monitor (with monitors)
      site         start the stand-in site (False: nothing listens: the site is unreachable)
      cert         "good" | "untrusted" (a CA the client does not trust) | "wrong-host"
      hosts        extra host names resolving to 127.0.0.1 and in the site's certificate
      extra_ports  more HTTPS ports of the site; http_port: also serve plain HTTP there (e.g. 80)
      env          extra environment for clients; path: directories put first on the clients' PATH
      site_config  settings for the site (domain, autologin, login_target)
      display      use this running X display (e.g. a developer's ":0") instead of starting a server
                   and a window manager
    """

    def __init__(self, screen=(1365, 768), monitors=None, primary=0, site=True, cert="good", hosts=(),
                 extra_ports=(), http_port=None, env=None, path=(), site_config=None, binary=None,
                 display=None):
        self.screen = screen
        self.monitors = monitors
        self.primary = primary
        self.want_site = site
        self.cert = cert
        self.hosts = list(hosts)
        self.extra_ports = list(extra_ports)
        self.http_port = http_port
        self.client_env = dict(env or {})
        self.client_path = list(path)
        self.site_config = dict(site_config or {})
        self.binary = binary or os.environ.get("VLMR_BIN")
        self.procs = []
        self.clients = []
        self.site = None
        self.site_proc = None
        self.ns = None
        self.display = display
        self.xserver = None
        self.bus = None
        self.tmp = None
        self.pulse = None
        self._count = collections.Counter()

    # Set-up ---------------------------------------------------------------------------------------

    def start(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def _start(self):
        base = os.environ.get("VLMR_E2E_TMP") or None
        self.tmp = tempfile.mkdtemp(prefix="vlmr-e2e-", dir=base)
        give_to_player(self.tmp)
        self.log_dir = self._dir("logs")
        self.home = self._dir("home")
        self.runtime = self._dir("run")
        os.chmod(self.runtime, 0o700)
        self.bin_dir = self._dir("bin")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self._dir("home/.local/share"),
            "XDG_CONFIG_HOME": self._dir("home/.config"),
            "XDG_CACHE_HOME": self._dir("home/.cache"),
            "XDG_STATE_HOME": self._dir("home/.local/state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        }
        if self.display:
            self.env["DISPLAY"] = self.display
        else:
            self._start_x()
            self._start_wm()
        self._start_bus()
        self._make_certs()
        self._start_namespace()
        if self.want_site:
            self.start_site()

    def _dir(self, rel):
        path = os.path.join(self.tmp, rel)
        os.makedirs(path, exist_ok=True)
        give_to_player(path)
        return path

    def _name(self, base):
        self._count[base] += 1
        n = self._count[base]
        return base if n == 1 else f"{base}-{n}"

    def spawn(self, argv, name=None, env=None, in_namespace=False, pass_fds=(), as_player=False):
        """Starts a helper process (outside the namespace unless in_namespace; as root unless
        as_player), stopped at close()."""
        full_env = dict(self.env, **(env or {}))
        name = self._name(name or os.path.basename(argv[0]))
        if as_player:
            give_to_player(self.tmp)
            argv = player_argv(argv)
        if in_namespace:
            argv = self.ns_argv(argv)
        p = Proc(argv, full_env, self.log_dir, name, pass_fds)
        self.procs.append(p)
        return p

    def _start_x(self):
        r, w = os.pipe()
        try:
            if self.monitors:
                conf = os.path.join(self.tmp, "xorg.conf")
                with open(conf, "w") as f:
                    f.write(_xorg_dummy_conf(self.monitors))
                argv = ["Xorg", "-displayfd", str(w), "-config", conf, "-configdir", self._dir("xorg.conf.d"),
                        "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
                        "-logfile", os.path.join(self.log_dir, "Xorg.log")]
            else:
                argv = ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24",
                        "-nolisten", "tcp", "-noreset"]
            self.xserver = self.spawn(argv, "xserver", pass_fds=(w,))
            os.close(w)
            w = None
            self.display = ":" + _read_line_from_fd(r, 30, argv[0])
        finally:
            os.close(r)
            if w is not None:
                os.close(w)
        self.env["DISPLAY"] = self.display
        if self.monitors:
            self._arrange_monitors()

    def _arrange_monitors(self):
        args = []
        for i, (w, h, x, y) in enumerate(self.monitors):
            mode = f"vlmr{w}x{h}"
            if mode not in self.x("xrandr"):
                self.x("xrandr", "--newmode", mode, *_modeline(w, h))
            self.x("xrandr", "--addmode", f"DUMMY{i}", mode)
            args += ["--output", f"DUMMY{i}", "--mode", mode, "--pos", f"{x}x{y}"]
            if i == self.primary:
                args.append("--primary")
        self.x("xrandr", *args)
        want = sorted((x, y, w, h) for (w, h, x, y) in self.monitors)
        wait_until(lambda: sorted(self.monitor_list()) == want, 10, 0.1, "the monitor layout")

    def monitor_list(self):
        """[(x, y, w, h)] of the active monitors, from xrandr."""
        out = self.x("xrandr", "--listactivemonitors")
        return [(int(x), int(y), int(w), int(h))
                for w, h, x, y in re.findall(r"(\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)", out)]

    def _start_wm(self):
        self.wm = self.spawn(["openbox", "--sm-disable"], "openbox")
        wait_until(lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                   15, 0.1, "openbox")

    def _start_bus(self):
        self.service_dir = self._dir("dbus-services")
        # The accessibility bus, as a desktop session offers it (AT-SPI tools read dialogs through it).
        self.add_service("org.a11y.Bus", ["/usr/libexec/at-spi-bus-launcher"])
        config = bus_config(os.path.join(self.tmp, "dbus-session.conf"),
                            "unix:path=" + os.path.join(self.runtime, "bus"), service_dirs=[self.service_dir])
        # The player's, as on a desktop: what it starts on demand runs as the player.
        self.bus_proc, self.bus = self.start_bus_daemon(config, "dbus", as_player=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus

    def start_bus_daemon(self, config, name, env=None, as_player=False):
        """A dbus-daemon on a configuration file (bus_config); returns (process, its address). Services
        it activates get its environment: the rig's, with env over it, and its user (as_player: the
        player's)."""
        r, w = os.pipe()
        try:
            proc = self.spawn(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                               f"--print-address={w}"], name, env=env, pass_fds=(w,),
                              as_player=as_player)
            os.close(w)
            w = None
            return proc, _read_line_from_fd(r, 15, name)
        finally:
            os.close(r)
            if w is not None:
                os.close(w)

    def add_service(self, name, argv):
        """Makes the D-Bus name `name` activatable on the rig's bus: the bus starts argv (as the player,
        with the rig's environment) the first time someone calls it while it has no owner."""
        with open(os.path.join(self.service_dir, name + ".service"), "w") as f:
            f.write(f"[D-BUS Service]\nName={name}\nExec={shlex.join(argv)}\n")
        if self.bus:
            # Read at once, not at the bus's next look at its folders.
            self.x("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.ReloadConfig")

    def _make_certs(self):
        made = _certs_for(tuple(self.hosts))
        self.ca, self.certs, self.ca_bundle = made["ca"], made["certs"], made["bundle"]

    def _start_namespace(self):
        hosts = os.path.join(self.tmp, "hosts")
        names = " ".join([MAKER_HOST] + self.hosts)
        with open(hosts, "w") as f:
            f.write(f"127.0.0.1 localhost\n::1 localhost\n127.0.0.1 {names}\n")
        ready = os.path.join(self.tmp, "ns-ready")
        # lo needs a second address: glibc's AI_ADDRCONFIG lookup finds nothing with loopback alone.
        script = ('ip link set lo up && ip addr add 192.0.2.1/32 dev lo && '
                  'mount --bind "$1" /etc/hosts && mount --bind "$2" "$3" && touch "$4" && exec sleep infinity')
        self.ns = self.spawn(["unshare", "--net", "--mount", "--fork", "--kill-child", "--", "sh", "-c", script,
                              "sh", hosts, self.ca_bundle, CA_BUNDLE, ready], "namespace")
        wait_until(lambda: os.path.exists(ready) or (not self.ns.alive() and self._ns_failed()), 10, 0.02,
                   "the namespace")

    def _ns_failed(self):
        raise RuntimeError(f"namespace set-up failed: {self.ns.stderr()!r}")

    def ns_argv(self, argv):
        """argv wrapped to run inside the rig's network and mount namespace."""
        return ["nsenter", "-t", str(self.ns.pid), "-n", "-m", f"--wd={os.getcwd()}", "--", *argv]

    # The site ---------------------------------------------------------------------------------------

    def start_site(self, cert=None, extra_ports=None, http_port=None, config=None):
        """Starts (or restarts) the stand-in site on 127.0.0.1 at the maker's port (443) inside the
        namespace; returns its SiteControl (also self.site). cert: "good" (default), "untrusted" (from a
        CA the client does not trust), "wrong-host" (trusted CA, other host name)."""
        self.stop_site()
        cert_file, key_file = self.certs[cert or self.cert]
        sock = os.path.join(self.tmp, "site.sock")
        port_file = os.path.join(self.tmp, "site.ports")
        if os.path.exists(port_file):
            os.unlink(port_file)
        argv = [PYTHON, os.path.join(SITE_DIR, "server.py"), "--port", str(SITE_PORT), "--certdir", self._dir("site"),
                "--cert", cert_file, "--key", key_file, "--control", sock, "--port-file", port_file,
                "--reports", os.path.join(self.log_dir, "reports.jsonl"), "--timeout-scale", str(timeout_scale())]
        for p in (self.extra_ports if extra_ports is None else extra_ports):
            argv += ["--extra-port", str(p)]
        hp = self.http_port if http_port is None else http_port
        if hp is not None:
            argv += ["--http-port", str(hp)]
        self.site_proc = self.spawn(argv, "site", in_namespace=True)
        wait_until(lambda: os.path.exists(port_file) or self._site_died(), 15, 0.02, "the site")
        self.site = SiteControl(sock, timeout_scale())
        settings = dict(self.site_config, **(config or {}))
        if settings:
            self.site.config(**settings)
        return self.site

    def _site_died(self):
        if not self.site_proc.alive():
            raise RuntimeError(f"the site exited: {self.site_proc.stderr()!r}")
        return False

    def stop_site(self):
        if self.site_proc:
            self.site_proc.stop()
            self.procs.remove(self.site_proc)
            self.site_proc = None
            self.site = None

    # The client -------------------------------------------------------------------------------------

    def client_environment(self, env=None, path=()):
        full = dict(self.env, **self.client_env, **(env or {}))
        full["PATH"] = os.pathsep.join([*path, *self.client_path, self.bin_dir, full["PATH"]])
        return full

    def start_client(self, argv=None, env=None, path=(), name="client", as_root=False):
        """Starts the client inside the namespace with the rig's profile (a second call is a restart
        with the same profile), as the player. env: extra variables; path: directories put first on
        PATH; as_root: as root instead (which the client refuses)."""
        if argv is None:
            if not self.binary:
                raise unittest.SkipTest("VLMR_BIN is not set")
            argv = [self.binary]
        if not as_root:
            # What the test put in the rig's folder since (profiles, files to open) is the player's.
            give_to_player(self.tmp)
            argv = player_argv(argv)
        c = Client(self, self.ns_argv(argv), self.client_environment(env, path), self._name(name))
        self.clients.append(c)
        return c

    def start_on_login(self, **options):
        """start_client(**options), then waits for its window and the login page's load; returns
        (client, window)."""
        client = self.start_client(**options)
        window = client.window()
        self.site.wait_load(LOGIN_PATH, timeout=30)
        return client, window

    def close_client(self, client, answer="Return", timeout=20):
        """Closes the client's window as a player does (the window manager's close), answers the close
        confirmation (titled 请确认) with the key `answer` (Return picks its default button, 关闭游戏)
        and returns the exit code. The client must ask: one that ends without asking fails the test."""
        self.close_window(client.window())
        dialog = wait_until(lambda: [d for d in self.find_windows(name=f"^{CONFIRM_TITLE}$") if d in client.windows()]
                            or not client.alive(), timeout, 0.1, "the close confirmation")
        if dialog is True:
            raise AssertionError(f"{client.name} ended with {client.returncode} without asking to close")
        self.key(answer, window=dialog[0])
        client.wait(timeout)
        return client.returncode

    def login(self, domain=None, query=None, timeout=30):
        """Fills in and submits the login form of the loaded login page, as a player would, and returns
        the load report of the client page it leads to. domain: the server field (default the site's
        setting, s12); query: the client page's whole query text instead, used as given."""
        fields = {"domain": domain, "query": query}
        js = ("const f = document.getElementById('login');\n"
              + "".join(f"f.elements[{json.dumps(k)}].value = {json.dumps(v)};\n"
                        for k, v in fields.items() if v is not None)
              + "setTimeout(() => f.requestSubmit(), 50);\nreturn true;")
        self.site.eval(js, match=LOGIN_PATH, timeout=timeout)
        return self.site.wait_load(GAME_PATH, timeout)

    def page_start(self, js, match=LOGIN_PATH, frame="top"):
        """Starts a page expression giving a promise in the page whose address contains `match`,
        without waiting for it (e.g. a call that opens a dialog); page_outcome() gives its answer."""
        self.site.eval("window.__outcome = null;\n(" + js + ")"
                       ".then(v => { window.__outcome = {value: v === undefined ? null : v}; },"
                       " e => { window.__outcome = {error: String(e)}; });\nreturn true;", match=match, frame=frame)

    def page_outcome(self, match=LOGIN_PATH, frame="top", timeout=15):
        """{"value": ...} (undefined as None) or {"error": "..."} of the started call, once it settles."""
        return wait_until(lambda: self.site.eval("return window.__outcome;", match=match, frame=frame), timeout, 0.1,
                          "the page's answer")

    def page_call(self, js, match=LOGIN_PATH, frame="top", timeout=15):
        """page_start and page_outcome in one."""
        self.page_start(js, match, frame)
        return self.page_outcome(match, frame, timeout)

    def page_invoke(self, key, args=None, match=LOGIN_PATH, frame="top"):
        """A bridge call from the page: page_call of __VLMR__.core.invoke(key, args)."""
        return self.page_call(f"__VLMR__.core.invoke({json.dumps(key)}, {json.dumps(args if args is not None else {})})",
                              match, frame)

    def client_page_settled(self, window, match=GAME_PATH, timeout=20):
        """Waits until the client page's one-time steps are over: the window is maximized (the first of
        them) and a bridge call made after that is answered, so the UI thread has finished the rest
        (title, hot keys) before it. Probe the desktop only after this: a key grab tried while the
        client is still grabbing can take the key from it."""
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= self.wm_state(window), timeout, 0.1,
                   "the client page's maximize")
        answer = self.page_invoke("plugin:app|name", match=match)
        if "value" not in answer:
            raise AssertionError(f"no round trip through the client page: {answer}")

    def navigate(self, url, match="", timeout=30):
        """Makes the page whose address contains `match` go to url (page-initiated navigation)."""
        self.site.eval(f"setTimeout(() => {{ location.href = {json.dumps(url)}; }}, 50);\nreturn true;",
                       match=match, timeout=timeout)

    def follow_link(self, window, url, match="", target=""):
        """Puts a link to url over the whole page whose address contains `match` and clicks it with real
        input: a navigation the player starts in the top document (target: the link's target)."""
        self.site.eval("const a = document.createElement('a'); a.id = '__follow'; a.textContent = 'go';"
                       f"a.href = {json.dumps(url)}; a.target = {json.dumps(target)};"
                       "a.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:block;background:#fff';"
                       "document.body.appendChild(a); return true;", match=match)
        g = self.geometry(window)
        self.click(window, g.width // 2, g.height // 2)

    def add_stub(self, name, script):
        """Puts an executable `name` (a shell script body) first on the clients' PATH."""
        path = os.path.join(self.bin_dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, 0o755)
        return path

    def add_recorder(self, name, variables=()):
        """A stub program `name` that records each call's arguments; returns a function giving the list
        of calls so far, each a list of arguments, then, if `variables` names any, a dict of their values
        in the stub's environment (None where unset)."""
        record = os.path.join(self.tmp, name + ".calls")
        env = f"call.append({{v: os.environ.get(v) for v in {json.dumps(list(variables))}}}); " if variables else ""
        self.add_stub(name, f'{PYTHON} -c \'import json, os, sys; call = sys.argv[1:]; {env}'
                            f'open({json.dumps(record)}, "a").write(json.dumps(call) + "\\n")\' "$@"')

        def calls():
            if not os.path.exists(record):
                return []
            with open(record) as f:
                return [json.loads(line) for line in f if line.strip()]
        return calls

    # Windows ----------------------------------------------------------------------------------------

    def x(self, *argv, check=True, env=None):
        """Runs an X tool on the rig's display; returns its output."""
        r = subprocess.run(argv, env=dict(self.env, **(env or {})), capture_output=True, timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError(f"{shlex.join(argv)} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode("utf-8", "replace")

    def find_windows(self, name=None, pid=None, cls=None, visible=True):
        """Window ids, via xdotool search (name and cls are regular expressions)."""
        argv = ["xdotool", "search"]
        if visible:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        if name is not None:
            argv += ["--name", name]
        elif cls is not None:
            argv += ["--class", cls]
        elif pid is None:
            argv += ["--name", "."]
        return [int(w) for w in self.x(*argv, check=False).split()]

    def wait_window(self, name=None, pid=None, cls=None, timeout=20):
        return wait_until(lambda: (self.find_windows(name, pid, cls) or [None])[0], timeout, 0.1,
                          f"a window name={name} pid={pid} class={cls}")

    def dialog(self, title, timeout=20):
        """The id of a visible window titled exactly `title`."""
        return self.wait_window(name="^" + re.escape(title) + "$", timeout=timeout)

    def answer_dialog(self, title, key="Return", timeout=20):
        """Finds the dialog titled `title` and presses `key` in it (Return: its default button)."""
        d = self.dialog(title, timeout)
        self.key(key, window=d)
        return d

    def props(self, window, *names):
        """{atom name: raw xprop text} for the named properties that are set."""
        out = self.x("xprop", "-id", str(window), *names, check=False)
        found, current = {}, None
        for line in out.splitlines():
            if line[:1].isspace() and current:
                found[current] += "\n" + line.strip()
                continue
            m = re.match(r"^([A-Za-z_0-9]+)\(([^)]*)\)(?: = |:)\s*(.*)$", line)
            if m:
                current = m.group(1)
                found[current] = m.group(3)
            else:
                m = re.match(r"^([A-Za-z_0-9]+)\(([^)]*)\) =$", line)
                current = m.group(1) if m else None
                if current:
                    found[current] = ""
        return found

    def title(self, window):
        """_NET_WM_NAME as text (None when unset)."""
        value = self.props(window, "_NET_WM_NAME").get("_NET_WM_NAME")
        return None if value is None else _xprop_string(value)

    def _atoms(self, window, prop, prefix):
        value = self.props(window, prop).get(prop, "")
        return {a.strip()[len(prefix):] if a.strip().startswith(prefix) else a.strip()
                for a in value.split(",") if a.strip()}

    def wm_state(self, window):
        """_NET_WM_STATE without its prefix: e.g. {"MAXIMIZED_VERT", "MAXIMIZED_HORZ", "FULLSCREEN", "HIDDEN"}."""
        return self._atoms(window, "_NET_WM_STATE", "_NET_WM_STATE_")

    def allowed_actions(self, window):
        """_NET_WM_ALLOWED_ACTIONS without its prefix: e.g. {"MOVE", "RESIZE", "MAXIMIZE_HORZ", "CLOSE"}."""
        return self._atoms(window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_")

    def window_types(self, window):
        return self._atoms(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_")

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame."""
        value = self.props(window, "_NET_FRAME_EXTENTS").get("_NET_FRAME_EXTENTS")
        return tuple(int(v) for v in value.split(",")) if value else (0, 0, 0, 0)

    def size_hints(self, window):
        """WM_NORMAL_HINTS as {"min": (w, h), "max": (w, h), ...} (the parts that are set)."""
        text = self.props(window, "WM_NORMAL_HINTS").get("WM_NORMAL_HINTS", "")
        hints = {}
        for key, label in (("min", "minimum size"), ("max", "maximum size"), ("base", "base size"),
                           ("increment", "resize increment")):
            m = re.search(label + r": (\d+) by (\d+)", text)
            if m:
                hints[key] = (int(m.group(1)), int(m.group(2)))
        m = re.search(r"window gravity: (\w+)", text)
        if m:
            hints["gravity"] = m.group(1)
        return hints

    def wm_state_icccm(self, window):
        """WM_STATE's state: "Normal", "Iconic", "Withdrawn" or None."""
        m = re.search(r"window state: (\w+)", self.props(window, "WM_STATE").get("WM_STATE", ""))
        return m.group(1) if m else None

    def geometry(self, window):
        """The client area: absolute position, size and whether it is viewable."""
        out = self.x("xwininfo", "-id", str(window))

        def field(label):
            return int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                        field("Height"), "IsViewable" in out)

    def frame_geometry(self, window):
        """Outer rectangle (x, y, width, height) including the window manager's frame."""
        g = self.geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return (g.x - left, g.y - top, g.width + left + right, g.height + top + bottom)

    def frame_window(self, window):
        """The root child holding the window (the window manager's frame)."""
        current = window
        while True:
            out = self.x("xwininfo", "-children", "-id", str(current))
            root = int(re.search(r"Root window id: (0x[0-9a-f]+)", out).group(1), 16)
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
            if parent == root:
                return current
            current = parent

    def hidden(self, window):
        """Withdrawn from the screen: neither viewable nor minimized (a minimized window is not viewable
        either, but the player still sees it in a task bar)."""
        return not self.is_viewable(window) and self.wm_state_icccm(window) != "Iconic"

    def focused(self, window):
        """Whether the window manager holds `window` as the active window."""
        return self.x("xprop", "-root", "_NET_ACTIVE_WINDOW").strip().endswith(hex(window))

    def is_viewable(self, window):
        try:
            return self.geometry(window).viewable
        except (RuntimeError, AttributeError):
            return False

    def watch_root(self):
        """Starts recording frame map/configure events (XWatch); call before starting the client."""
        return XWatch(self)

    def watch_window(self, window):
        """Starts recording the window's own map, unmap and configure events (XWatch)."""
        return XWatch(self, window)

    # Input ------------------------------------------------------------------------------------------

    def activate(self, window):
        self.x("xdotool", "windowactivate", "--sync", str(window))

    def key(self, *keys, window=None):
        """Real key presses (XTEST); with window, that window is activated first."""
        if window is not None:
            self.activate(window)
        self.x("xdotool", "key", *keys)

    def key_down(self, key):
        self.x("xdotool", "keydown", key)

    def key_up(self, key):
        self.x("xdotool", "keyup", key)

    def type_text(self, text, window=None):
        if window is not None:
            self.activate(window)
        self.x("xdotool", "type", "--delay", "20", text)

    def click(self, window, x, y, button=1, repeat=1):
        """Moves the pointer to (x, y) inside the window and clicks (real input)."""
        self.x("xdotool", "mousemove", "--window", str(window), "--sync", str(x), str(y))
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button))

    def close_window(self, window):
        """Asks the window manager to close the window (the title bar's close button)."""
        self.x("wmctrl", "-i", "-c", hex(window))

    # Pictures and sound -----------------------------------------------------------------------------

    def screenshot(self, path=None, window="root"):
        path = path or os.path.join(self.log_dir, self._name("screen") + ".png")
        self.x("import", "-window", str(window), path)
        return path

    def pixel(self, window, x, y):
        """(r, g, b) of the window's pixel at (x, y), as the screen shows it."""
        png = self.screenshot(window=window)
        out = self.x("convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:")
        return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())

    def colour_count(self, window):
        """How many distinct colours the window's client area shows (1: blank)."""
        png = self.screenshot(window=window)
        return int(self.x("identify", "-format", "%k", png).strip())

    def start_pulseaudio(self):
        """A PulseAudio daemon with a null sink `test_sink` on the rig's runtime directory."""
        if self.pulse is None:
            self.pulse = self.spawn(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                     "--load=module-native-protocol-unix",
                                     "--load=module-null-sink sink_name=test_sink",
                                     "--load=module-always-sink", "--disallow-exit", "--log-target=stderr"],
                                    "pulseaudio", as_player=True)
            # The sound server is the player's: PulseAudio's tools refuse to talk to another user's.
            wait_until(lambda: subprocess.run(player_argv(["pactl", "info"]), env=self.env,
                                              capture_output=True).returncode == 0, 15, 0.1, "pulseaudio")
            self.x(*player_argv(["pactl", "set-default-sink", "test_sink"]))
        return self.pulse

    def sound_level(self, seconds=0.5):
        """RMS amplitude (0..1) of what the null sink plays over the next `seconds`."""
        rate = 44100
        n = int(rate * seconds) * 4
        rec = subprocess.Popen(player_argv(["parec", "-d", "test_sink.monitor", "--raw", "--format=s16le",
                                            "--channels=2", f"--rate={rate}"]), env=self.env, stdout=subprocess.PIPE)
        try:
            data = b""
            while len(data) < n:
                chunk = rec.stdout.read(n - len(data))
                if not chunk:
                    break
                data += chunk
        finally:
            rec.kill()
            rec.wait()
        import array
        samples = array.array("h", data[:len(data) // 2 * 2])
        if not samples:
            return 0.0
        return (sum(s * s for s in samples) / len(samples)) ** 0.5 / 32768

    # Teardown ---------------------------------------------------------------------------------------

    def save_artifacts(self, directory):
        """Copies the logs and a screenshot of the screen to directory."""
        os.makedirs(directory, exist_ok=True)
        try:
            if self.xserver is None or self.xserver.alive():
                self.screenshot(os.path.join(directory, "screen.png"))
        except Exception:  # noqa: BLE001 - best effort on a failed test
            pass
        if self.tmp and os.path.isdir(self.log_dir):
            for name in os.listdir(self.log_dir):
                shutil.copy(os.path.join(self.log_dir, name), directory)

    def close(self):
        for c in reversed(self.clients):
            c.stop()
        for p in reversed(self.procs):
            p.stop()
        self.procs, self.clients = [], []
        if self.tmp:
            if os.environ.get("VLMR_E2E_KEEP"):
                print(f"rig: kept {self.tmp}", file=sys.stderr)
            else:
                shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


def _modeline(w, h):
    """Modeline numbers for exactly w x h at 60 Hz (cvt would round the width to a multiple of 8);
    the dummy driver accepts any timings within the monitor ranges of its configuration."""
    htotal, vtotal = w + 32, h + 10
    return [f"{htotal * vtotal * 60 / 1e6:.2f}", str(w), str(w + 8), str(w + 16), str(htotal),
            str(h), str(h + 3), str(h + 6), str(vtotal)]


def _xorg_dummy_conf(monitors):
    """One dummy card whose outputs DUMMY0.. become the monitors (arranged with xrandr), on a screen
    large enough to hold them all; no input devices."""
    width = max(x + w for (w, h, x, y) in monitors)
    height = max(y + h for (w, h, x, y) in monitors)
    return (
        'Section "ServerFlags"\n  Option "AutoAddDevices" "false"\n  Option "AutoEnableDevices" "false"\n'
        '  Option "DontVTSwitch" "true"\n  Option "AllowMouseOpenFail" "true"\nEndSection\n'
        'Section "Monitor"\n  Identifier "Monitor0"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n'
        'EndSection\n'
        'Section "Device"\n  Identifier "Card0"\n  Driver "dummy"\n  VideoRam 256000\nEndSection\n'
        'Section "Screen"\n  Identifier "Screen0"\n  Device "Card0"\n  Monitor "Monitor0"\n'
        '  DefaultDepth 24\n  SubSection "Display"\n    Depth 24\n'
        f'    Virtual {width} {height}\n  EndSubSection\nEndSection\n'
        'Section "ServerLayout"\n  Identifier "Layout0"\n  Screen "Screen0"\nEndSection\n')


_hang_report = [False]


class RigTestCase(unittest.TestCase):
    """A TestCase whose rigs are closed after the test, with artifacts saved when it failed. A class
    whose tests all leave the client running may share one rig: make_class_rig() in setUpClass (closed
    after the class's last test)."""

    _class_rigs = ()

    def make_rig(self, **options):
        r = Rig(**options)
        self._rigs.append(r)
        return r.start()

    @classmethod
    def make_class_rig(cls, **options):
        r = Rig(**options)
        cls._class_rigs = [*cls._class_rigs, r]
        cls.addClassCleanup(cls._close_class_rigs)
        return r.start()

    @classmethod
    def _close_class_rigs(cls):
        for r in reversed(cls._class_rigs):
            r.close()
        cls._class_rigs = ()

    def run(self, result=None):
        # A test file that hangs says where, every thread's stack on stderr, before ctest's limit for
        # a file (600 s) ends it without a word. Armed once, at the file's first test.
        if not _hang_report[0]:
            _hang_report[0] = True
            faulthandler.dump_traceback_later(570 * timeout_scale(), exit=True)
        self._rigs = []
        before = len(result.failures) + len(result.errors) if result is not None else 0
        try:
            return super().run(result)
        finally:
            failed = result is not None and len(result.failures) + len(result.errors) > before
            where = os.environ.get("VLMR_E2E_ARTIFACTS")
            if not where and os.environ.get("VLMR_BUILD_DIR"):
                where = os.path.join(os.environ["VLMR_BUILD_DIR"], "e2e-artifacts")
            mine = list(reversed(self._rigs))
            for i, r in enumerate(mine + [r for r in self._class_rigs if r.tmp]):
                if failed and where:
                    r.save_artifacts(os.path.join(where, f"{self.id()}-{i}"))
            for r in mine:
                r.close()
