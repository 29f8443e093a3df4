"""The end-to-end rig on a Wayland desktop: weston's headless back-end in place of Xvfb and openbox.

Everything else is the X11 rig's (private bus, namespace, stand-in site, the release binary). The
client gets WAYLAND_DISPLAY and no DISPLAY, so GTK picks its Wayland backend. X tools see nothing
here: tests read the window through the page's own view, the bridge's window queries, AT-SPI and
D-Bus.

    r = WaylandRig(portal=True).start()  # weston + test keyboard + bus (+ the desktop portal)
    c = r.start_client()
    r.site.wait_load(LOGIN_PATH)
    r.press("f11")                      # through the compositor's test seat to the focused window
    r.window_query("is_fullscreen")     # the bridge's answer, asked from the page

Keys: the headless back-end has no input device, so the rig loads a small weston module of the
tests (tests/e2e/weston/test_keyboard.c, built as VLMR_WESTON_KEYBOARD) that adds a seat with a
keyboard and presses the keys the test writes to a FIFO. The shell gives that seat's focus to a
new window as it does on a real desktop.

Xwayland: with xwayland=True weston also runs an X server for X11 clients (xwayland_display), for a
client started with DISPLAY there and GDK_BACKEND=x11 in the Wayland session.

Portal: with portal=True, the real xdg-desktop-portal frontend runs on the private bus with only
the tests' GlobalShortcuts backend (portal_backend.py) described in its portal folder; the backend
records what is bound and emits Activated/Deactivated when the test asks (activate()).
"""

import json
import os
import re
import shutil
import signal
import subprocess
import time

import rig
from rig import PYTHON, wait_until

E2E_DIR = os.path.dirname(os.path.abspath(__file__))
PORTAL_FRONTEND = "/usr/libexec/xdg-desktop-portal"
DESKTOP = "vlmrtest"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.vlmrtest"

# Linux input key codes (linux/input-event-codes.h) of the keys the tests press.
KEY_CODES = {"escape": 1, "a": 30, "alt": 56, "f11": 87, "f5": 63, "ctrl": 29, "shift": 42, "r": 19}


class WaylandRig(rig.Rig):
    """A Rig on weston (headless). Options as Rig's, plus portal: True starts the desktop portal with
    the test GlobalShortcuts backend, "empty" the portal with no backend at all (it then offers no
    GlobalShortcuts interface), False nothing; backend_options: the backend's switches (["--decline"]);
    log_protocol: weston logs its clients' requests (app_ids() reads the app ids they set); xwayland:
    weston runs an X server too."""

    def __init__(self, portal=False, backend_options=(), log_protocol=False, xwayland=False, **options):
        super().__init__(**options)
        self.log_protocol = log_protocol
        self.want_xwayland = xwayland
        self.xwayland_display = None
        self.want_portal = portal
        self.backend_options = list(backend_options)
        self.weston = None
        self.backend = None
        self.portal = None

    def _start_x(self):
        module = os.environ.get("VLMR_WESTON_KEYBOARD")
        if not module or not os.path.exists(module):
            # Skipped only where weston or its module's headers are missing: with both installed
            # (scripts/install-deps.sh does), a module that was not built is a fault of the build.
            if shutil.which("weston") and subprocess.run(["pkg-config", "--exists", "libweston-10"]).returncode == 0:
                raise AssertionError("weston and libweston-10 are installed but the test keyboard module "
                                     "(VLMR_WESTON_KEYBOARD) was not built")
            raise rig.unittest.SkipTest("weston or libweston-10 is not installed")
        self.keys_fifo = os.path.join(self.tmp, "weston-keys")
        os.mkfifo(self.keys_fifo, 0o600)
        rig.give_to_player(self.keys_fifo)
        # The runtime folder is the rig's own, so any socket name is free in it.
        self.socket = "wayland-vlmr"
        argv = ["weston", "--backend=headless-backend.so", f"--socket={self.socket}",
                f"--width={self.screen[0]}", f"--height={self.screen[1]}", "--idle-time=0",
                f"--modules={module}", "--no-config"]
        if self.log_protocol:
            argv.append("--logger-scopes=log,proto")
        if self.want_xwayland:
            argv.append("--xwayland")
        # The compositor is the player's, as on a desktop: its socket is in the player's runtime folder.
        self.weston = self.spawn(argv, "weston", env={"VLMR_WESTON_KEYS": self.keys_fifo}, as_player=True)
        wait_until(lambda: "ready" in self.weston.stdout().split() or self._weston_died(), 20, 0.05,
                   "weston and its test keyboard")
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, self.socket)), 10, 0.05, "weston's socket")
        if self.want_xwayland:
            # Weston starts Xwayland on the first X client; it says where it listens.
            found = wait_until(lambda: re.search(r"xserver listening on display (:\d+)", self.weston.stderr()),
                               10, 0.05, "weston's X display")
            self.xwayland_display = found.group(1)
        self.env.pop("DISPLAY", None)
        self.env["WAYLAND_DISPLAY"] = self.socket
        self.env["XDG_SESSION_TYPE"] = "wayland"
        self.env["XDG_CURRENT_DESKTOP"] = DESKTOP
        self.display = None
        self._keys = open(self.keys_fifo, "w")

    def _weston_died(self):
        if not self.weston.alive():
            raise RuntimeError(f"weston exited: {self.weston.stderr()[-2000:]!r}")
        return False

    def _start_wm(self):
        pass  # weston is the window manager

    def _start_bus(self):
        super()._start_bus()
        if self.want_portal:
            self.start_portal()

    def start_portal(self):
        """The tests' GlobalShortcuts backend, then the real portal frontend that relays to it."""
        portals = self._dir("portals")
        if self.want_portal == "empty":
            return self._start_frontend(portals)
        with open(os.path.join(portals, f"{DESKTOP}.portal"), "w") as f:
            f.write(f"[portal]\nDBusName={BACKEND_NAME}\n"
                    "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
                    f"UseIn={DESKTOP}\n")
        self.backend = self.spawn([PYTHON, os.path.join(E2E_DIR, "portal_backend.py"), "--name", BACKEND_NAME,
                                   "--command", os.path.join(self.tmp, "portal-command"), *self.backend_options], "portal-backend")
        wait_until(lambda: self.backend_events("ready") or self._died(self.backend), 15, 0.05,
                   "the portal backend")
        self._start_frontend(portals)

    def _start_frontend(self, portals):
        env = {"XDG_DESKTOP_PORTAL_DIR": portals, "XDG_CURRENT_DESKTOP": DESKTOP}
        self.portal = self.spawn([PORTAL_FRONTEND, "--replace", "--verbose"], "portal", env=env)
        wait_until(lambda: self._bus_has("org.freedesktop.portal.Desktop") or self._died(self.portal), 20, 0.1,
                   "the portal frontend")

    def _died(self, proc):
        if not proc.alive():
            raise RuntimeError(f"{proc.name} exited: {proc.stderr()[-2000:]!r}")
        return False

    def _bus_has(self, name):
        out = self.x("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}", check=False)
        return "boolean true" in out

    # The test backend ------------------------------------------------------------------------------

    def backend_events(self, kind=None):
        """The backend's JSON event lines so far (of one kind)."""
        events = [json.loads(line) for line in self.backend.stdout().splitlines() if line.startswith("{")]
        return [e for e in events if kind is None or e["event"] == kind]

    def bound(self):
        """Every BindShortcuts the backend answered: [{"session":..., "shortcuts": [[id, {...}], ...]}]."""
        return self.backend_events("bind")

    def activate(self, shortcut_id, hold=0.0, repeat=1):
        """Makes the backend emit Activated (`repeat` times), then Deactivated `hold` seconds later, for
        the shortcut id in the last session that bound it; waits until both are sent. Returns the
        backend's emitted events of this call."""
        with open(os.path.join(self.tmp, "portal-command"), "w") as f:
            f.write(json.dumps({"activate": shortcut_id, "hold": hold, "repeat": repeat}))
        sent = len(self.backend_events("emitted"))
        self.backend.signal(signal.SIGUSR1)
        wait_until(lambda: any(e["signal"] in ("Deactivated", "none") for e in self.backend_events("emitted")[sent:]),
                   10 + hold, 0.05, "the portal backend to emit")
        return self.backend_events("emitted")[sent:]

    def app_ids(self):
        """The app ids clients gave their windows (xdg_toplevel.set_app_id), in order; needs log_protocol."""
        return re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)', self.weston.stderr())

    # Input -----------------------------------------------------------------------------------------

    def press(self, *combos, hold=0.0):
        """Presses each combination ("f11", "alt+a") on the test seat's keyboard, then lets go."""
        for combo in combos:
            names = combo.lower().split("+")
            for name in names:
                self._key(name, 1)
            if hold:
                time.sleep(hold)
            for name in reversed(names):
                self._key(name, 0)

    def close_focused(self):
        """Asks the window with the keyboard focus to close, as its close button does."""
        self._keys.write("close\n")
        self._keys.flush()

    def _key(self, name, down):
        self._keys.write(f"key {KEY_CODES[name]} {down}\n")
        self._keys.flush()

    def keyboard_focused(self):
        """Whether the test seat's keyboard focus is on some window, as weston last said."""
        lines = [line for line in self.weston.stdout().splitlines() if line.startswith("focus ")]
        return bool(lines) and lines[-1] == "focus 1"

    # The window, as the page sees it ----------------------------------------------------------------

    def window_query(self, command, match=rig.LOGIN_PATH, label="main"):
        """The bridge's answer to plugin:window|command for the window, asked from the page."""
        out = self.page_invoke(f"plugin:window|{command}", {"label": label}, match)
        if "error" in out:
            raise AssertionError(f"{command}: {out['error']}")
        return out["value"]

    # X-only helpers make no sense here.
    def close_client(self, client, answer=None, timeout=20):
        """Ends the client by its process id (SIGTERM) and returns its exit status."""
        client.signal(signal.SIGTERM)
        client.wait(timeout)
        return client.returncode

    def screenshot(self, path=None, window="root"):
        return None

    def close(self):
        if getattr(self, "_keys", None):
            try:
                self._keys.close()
            except OSError:
                pass
            self._keys = None
        super().close()


class WaylandTestCase(rig.RigTestCase):
    def make_wayland_rig(self, **options):
        r = WaylandRig(**options)
        self._rigs.append(r)
        return r.start()
