"""KDE Plasma 5.27 sessions for end-to-end tests: the rig's namespace, site, CA and client on a real
Plasma desktop nested in the rig's Xvfb screen.

    r = PlasmaRig(session="wayland").start()   # or session="x11"
    c = r.start_client()
    r.site.wait_load(LOGIN_PATH)
    w = r.kwin_window(c)                       # KWin's own record of the client's main window
    r.press("alt+a")                           # real X input into the desktop

Wayland: kwin_wayland in windowed mode on the Xvfb screen (a copy of the binary without its file
capability, which the sandbox's bounding set lacks), plasmashell (panel, system tray, notification
server), kded5 (the StatusNotifierWatcher) and kactivitymanagerd; KWin itself is the global-shortcut
daemon. The client gets WAYLAND_DISPLAY and no DISPLAY. X11: kwin_x11 on the Xvfb screen, the same
shell and daemons, and kglobalaccel5.

Both: the session bus runs on a configuration of its own that activates nothing (every service of
the desktop is started here, by process id, as the player, like the client; the accessibility bus
among them), and the real xdg-desktop-portal frontend runs with an XDG_DESKTOP_PORTAL_DIR that holds
only KDE's backend description, beside xdg-desktop-portal-kde.

The desktop's state is read as the desktop itself holds it: KWin's window list through its D-Bus
scripting interface (kwin_windows), the StatusNotifierWatcher's items and Plasma's tray host, and the
notification server's answers (a bus monitor records every Notify call and its reply).
"""

import json
import os
import re
import shutil

import rig
from rig import wait_until

LIBEXEC = "/usr/lib/x86_64-linux-gnu/libexec"
PORTAL_FRONTEND = "/usr/libexec/xdg-desktop-portal"
KDE_PORTAL = "/usr/share/xdg-desktop-portal/portals/kde.portal"
SOCKET = "wayland-plasma"


def plasma_installed():
    return all(shutil.which(p) for p in ("kwin_wayland", "kwin_x11", "plasmashell", "kded5", "kglobalaccel5")) \
        and os.path.exists(os.path.join(LIBEXEC, "xdg-desktop-portal-kde")) \
        and os.path.isdir("/usr/share/plasma/shells/org.kde.plasma.desktop")


# Lists KWin's windows as JSON on its standard error, after a marker the caller picks (%MARK%).
LIST_SCRIPT = """
var out = [];
var all = workspace.clientList();
for (var i = 0; i < all.length; i++) {
  var c = all[i];
  var area = workspace.clientArea(KWin.MaximizeArea, c);
  out.push({caption: c.caption, pid: c.pid, app: String(c.desktopFileName || ""),
            resource_class: String(c.resourceClass || ""), normal: c.normalWindow, dialog: c.dialog,
            transient: c.transient, notification: c.notification || c.criticalNotification,
            x: c.x, y: c.y, width: c.width, height: c.height, full_screen: c.fullScreen,
            minimized: c.minimized, resizeable: c.resizeable, maximizable: c.maximizable,
            closeable: c.closeable, active: c.active, area: [area.x, area.y, area.width, area.height]});
}
print("%MARK% " + JSON.stringify(out));
"""

# Asks KWin to close a process's windows titled %TITLE% (or, with %OTHERS% true, its windows titled
# otherwise), as their title bar's close button does.
CLOSE_SCRIPT = """
var all = workspace.clientList();
for (var i = 0; i < all.length; i++)
  if (all[i].pid == %PID% && (all[i].caption == %TITLE%) != %OTHERS%) all[i].closeWindow();
print("%MARK% true");
"""


class PlasmaRig(rig.Rig):
    """A Rig on KDE Plasma. Options as Rig's, plus session: "wayland" or "x11"."""

    def __init__(self, session="wayland", screen=(1366, 768), **options):
        super().__init__(screen=screen, **options)
        if session not in ("wayland", "x11"):
            raise ValueError(session)
        self.session = session
        self.kwin = None
        self._bus_conn = None
        self._scripts = 0

    # Set-up ---------------------------------------------------------------------------------------

    def _start(self):
        if not plasma_installed():
            raise rig.unittest.SkipTest("KDE Plasma (kwin, plasmashell, the KDE portal) is not installed")
        super()._start()

    def _start_wm(self):
        pass  # the desktop needs its bus first: it starts with it

    def _start_bus(self):
        config = rig.bus_config(os.path.join(self.tmp, "session-bus.conf"),
                                f"unix:path={os.path.join(self.runtime, 'bus')}")
        self.bus_proc, self.bus = self.start_bus_daemon(config, "dbus", as_player=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        self._start_desktop()

    def _desktop_env(self):
        portals = self._dir("portals")
        shutil.copy(KDE_PORTAL, portals)
        self.env.update({
            "XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_DESKTOP": "KDE", "DESKTOP_SESSION": "plasma",
            "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5", "XDG_SESSION_TYPE": self.session,
            "XDG_DESKTOP_PORTAL_DIR": portals,
        })

    def _start_desktop(self):
        self._desktop_env()
        if self.session == "wayland":
            # The packaged binary carries cap_sys_resource, which exec refuses where the bounding set
            # lacks it; a copy carries no file capability.
            kwin = shutil.copy("/usr/bin/kwin_wayland", os.path.join(self.tmp, "kwin_wayland"))
            self.kwin = self.spawn([kwin, "--x11-display", self.display, "--socket", SOCKET,
                                    "--width", str(self.screen[0]), "--height", str(self.screen[1]),
                                    "--no-lockscreen"], "kwin", as_player=True)
            wait_until(lambda: os.path.exists(os.path.join(self.runtime, SOCKET)) or self._died(self.kwin), 30, 0.1,
                       "kwin_wayland's socket")
            self.env["WAYLAND_DISPLAY"] = SOCKET
            qt = {"QT_QPA_PLATFORM": "wayland"}
        else:
            self.kwin = self.spawn(["kwin_x11"], "kwin", as_player=True)
            qt = {"QT_QPA_PLATFORM": "xcb"}
        self.wait_name("org.kde.KWin", self.kwin)
        if self.session == "x11":
            self.wait_name("org.kde.kglobalaccel",
                           self.spawn(["kglobalaccel5"], "kglobalaccel", env=qt, as_player=True))
        self.wait_name("org.kde.ActivityManager",
                       self.spawn([os.path.join(LIBEXEC, "kactivitymanagerd")], "kactivitymanagerd", env=qt,
                                  as_player=True))
        self.wait_name("org.kde.StatusNotifierWatcher", self.spawn(["kded5"], "kded5", env=qt, as_player=True))
        self.plasmashell = self.spawn(["plasmashell", "--no-respawn"], "plasmashell", env=qt, as_player=True)
        self.wait_name("org.freedesktop.Notifications", self.plasmashell, timeout=60)
        wait_until(lambda: self.watcher_property("IsStatusNotifierHostRegistered"), 60, 0.2, "Plasma's tray")
        self.wait_name("org.freedesktop.impl.portal.desktop.kde",
                       self.spawn([os.path.join(LIBEXEC, "xdg-desktop-portal-kde")], "portal-kde", env=qt,
                                  as_player=True))
        self.wait_name("org.freedesktop.portal.Desktop",
                       self.spawn([PORTAL_FRONTEND, "--replace"], "portal", as_player=True))
        # The accessibility bus of the session, as Plasma's session starts it.
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi", env=qt, as_player=True)
        self.wait_name("org.a11y.Bus", self.procs[-1])
        # The calls the desktop got that tests read: notifications (with the server's answers), the
        # tray host's reads of items, and what the portal frontend asks KDE's backend.
        self.monitor = self.spawn(["stdbuf", "-oL", "dbus-monitor", "--address", self.bus,
                                   "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
                                   "type='method_call',interface='org.freedesktop.DBus.Properties',member='GetAll',"
                                   "arg0='org.kde.StatusNotifierItem'",
                                   "type='method_call',interface='org.freedesktop.impl.portal.GlobalShortcuts'",
                                   "type='method_return'"], "dbus-monitor")
        wait_until(lambda: "NameAcquired" in self.monitor.stdout() or self._died(self.monitor), 10, 0.05,
                   "the bus monitor")

    def _died(self, proc):
        if not proc.alive():
            raise RuntimeError(f"{proc.name} exited with {proc.returncode}: {proc.stderr()[-3000:]!r}")
        return False

    def wait_name(self, name, proc, timeout=30):
        wait_until(lambda: self.has_owner(name) or self._died(proc), timeout, 0.1, f"{name} on the bus")

    def client_environment(self, env=None, path=()):
        full = super().client_environment(env, path)
        if self.session == "wayland":
            full.pop("DISPLAY", None)  # the Xvfb screen is the desktop's, not the player's
        return full

    # The bus --------------------------------------------------------------------------------------

    def session_bus(self):
        """A connection of the test's own to the session bus (made once)."""
        if self._bus_conn is None:
            from gi.repository import Gio
            self._bus_conn = Gio.DBusConnection.new_for_address_sync(
                self.bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return self._bus_conn

    def call(self, dest, path, iface, method, args=None, reply=None, timeout=10):
        """A method call on the session bus; its unpacked answer."""
        from gi.repository import Gio, GLib
        value = self.session_bus().call_sync(dest, path, iface, method, args,
                                             GLib.VariantType(reply) if reply else None,
                                             Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
        return value.unpack() if value is not None else None

    def has_owner(self, name):
        from gi.repository import GLib
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (name,)), "(b)")[0]

    def watcher_property(self, name):
        from gi.repository import GLib
        try:
            return self.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                             "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", name)), "(v)")[0]
        except GLib.Error:
            return None

    def tray_items(self):
        """The StatusNotifierWatcher's registered items ("bus name/path"), as Plasma's tray reads them."""
        return self.watcher_property("RegisteredStatusNotifierItems") or []

    def monitored(self, interface, member):
        """The monitored calls of interface.member, in order: {"sender", "destination", "body" (the
        arguments as dbus-monitor shows them), "reply" (the answer's text, None before it comes)}."""
        return [c for c in _calls(self.monitor.stdout()) if c["interface"] == interface and c["member"] == member]

    def notifications(self):
        """Every Notify call the notification server got: {"sender", "app_name", "summary", "body",
        "hints": {name: text ("" unless a string)}, "id": the id it answered (None before it does)}."""
        out = []
        for c in self.monitored("org.freedesktop.Notifications", "Notify"):
            strings = re.findall(r'^\s+string "(.*)"$', c["body"], re.M)
            value = re.search(r"^\s+uint32 (\d+)$", c["reply"] or "", re.M)
            out.append({"sender": c["sender"], "app_name": strings[0] if strings else None,
                        "summary": strings[2] if len(strings) > 2 else None,
                        "body": strings[3] if len(strings) > 3 else None,
                        "hints": dict(re.findall(r'dict entry\(\s+string "(.*)"\s+variant\s+(?:string "(.*)")?',
                                                 c["body"])),
                        "id": int(value.group(1)) if value else None})
        return out

    def item_reads(self):
        """Who read a StatusNotifierItem's properties: [{"sender", "destination"}]."""
        return self.monitored("org.freedesktop.DBus.Properties", "GetAll")

    def portal_calls(self, method):
        """The frontend's calls of `method` on KDE's GlobalShortcuts backend, with the ids of the
        shortcuts they carried ({"shortcuts": [...]})."""
        out = []
        for c in self.monitored("org.freedesktop.impl.portal.GlobalShortcuts", method):
            # CreateSession's options: what follows the option's name; BindShortcuts: the list argument.
            parts = c["body"].split('string "shortcuts"', 1)
            listed = (parts[1] if len(parts) > 1 else "") if method == "CreateSession" else c["body"]
            out.append(dict(c, shortcuts=re.findall(r'struct \{\s+string "([^"]*)"', listed)))
        return out

    # KWin -----------------------------------------------------------------------------------------

    def kwin_script(self, body):
        """Runs a script in KWin's scripting engine; returns the JSON it prints after its marker."""
        self._scripts += 1
        mark = f"VLMR_KWIN_{os.getpid()}_{self._scripts}"
        path = os.path.join(self.tmp, f"kwin-{self._scripts}.js")
        with open(path, "w") as f:
            f.write(body.replace("%MARK%", mark))
        name = f"vlmr{self._scripts}"
        from gi.repository import GLib
        scripting = ("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting")
        self.call(*scripting, "loadScript", GLib.Variant("(ss)", (path, name)), "(i)")
        self.call(*scripting, "start")
        try:
            line = wait_until(lambda: next((ln for ln in self.kwin.stderr().splitlines() if mark + " " in ln), None),
                              10, 0.05, "KWin's script")
        finally:
            self.call(*scripting, "unloadScript", GLib.Variant("(s)", (name,)), "(b)")
        return json.loads(line.split(mark + " ", 1)[1])

    def kwin_windows(self):
        """KWin's windows: caption, pid, app (desktop file name / app id), geometry, area (the
        maximize area of its screen), full_screen, minimized, resizeable, maximizable, ..."""
        return self.kwin_script(LIST_SCRIPT)

    def client_windows(self, client):
        """KWin's windows of the client's processes."""
        pids = set(rig.process_tree(client.pid))
        return [w for w in self.kwin_windows() if w["pid"] in pids]

    def kwin_window(self, client, timeout=30):
        """KWin's record of the client's main window (its normal window not titled as the close
        confirmation: on Wayland a dialog without a parent is a normal window too); waits for it."""
        return wait_until(lambda: next((w for w in self.client_windows(client)
                                        if w["normal"] and w["caption"] != rig.CONFIRM_TITLE), None),
                          timeout, 0.2, "the client's window in KWin")

    def close_in_kwin(self, client, title=None):
        """Closes the client's windows titled `title` (by default its main window: those not titled
        as a dialog) as their title bar's close button does."""
        for pid in set(rig.process_tree(client.pid)):
            self.kwin_script(CLOSE_SCRIPT.replace("%PID%", str(pid))
                             .replace("%TITLE%", json.dumps(title or rig.CONFIRM_TITLE))
                             .replace("%OTHERS%", "false" if title else "true"))

    # Input ----------------------------------------------------------------------------------------

    def press(self, *keys):
        """Real key presses on the desktop (XTEST on the Xvfb screen: on Wayland into KWin's window,
        which passes them to its Wayland clients and its global shortcuts)."""
        if self.session == "wayland":
            # No window manager on the Xvfb screen: the keyboard follows the pointer into KWin's window.
            self.x("xdotool", "mousemove", str(self.screen[0] // 2), str(self.screen[1] // 2))
        self.x("xdotool", "key", *keys)

    # X-only helpers that a Wayland session lacks.
    def close_client(self, client, answer="Return", timeout=20):
        if self.session == "x11":
            return super().close_client(client, answer, timeout)
        client.signal(rig.signal.SIGTERM)
        client.wait(timeout)
        return client.returncode


def _calls(text):
    """The method calls in dbus-monitor's output, each with the text of its answer when it came."""
    calls, by_serial = [], {}
    for block in re.split(r"\n(?=\S)", text):
        head = block.split("\n", 1)[0]

        def field(name):
            m = re.search(name + r"=(\S+?);?(?:\s|$)", head)
            return m.group(1) if m else None
        if head.startswith("method call"):
            call = {"sender": field("sender"), "destination": field("destination"), "interface": field("interface"),
                    "member": field("member"), "body": block.split("\n", 1)[1] if "\n" in block else "",
                    "reply": None}
            calls.append(call)
            by_serial[(call["sender"], field(" serial"))] = call
        elif head.startswith("method return"):
            call = by_serial.get((field("destination"), field("reply_serial")))
            if call is not None:
                call["reply"] = block
    return calls
