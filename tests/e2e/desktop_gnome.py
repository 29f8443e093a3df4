"""The end-to-end rig on GNOME Shell 43: the rig's namespace, site and client on a real GNOME session.

    r = GnomeRig("wayland").start()   # or "x11"
    c = r.start_client()
    r.site.wait_load(LOGIN_PATH)
    w = r.wait_game_window(c)          # the shell's view of it: {"title", "maximized", "app", ...}

Sessions:
  wayland  `gnome-shell --nested --wayland` in a window of the rig's Xvfb screen; the client is a
           native Wayland client (WAYLAND_DISPLAY, no DISPLAY).
  x11      `gnome-shell --x11 --replace` on the Xvfb screen itself, with gsd-xsettings as a GNOME
           session starts it; the client is an X11 client, so the rig's X helpers see its windows too.

Either way input is real X input to the Xvfb screen (xdotool), which the nested shell passes on as
Wayland input: a click at screen coordinates lands where the shell shows that point.

The session is the player's, as the client is: the shell, gsd-xsettings, the session bus and every
service it starts run as the rig's ordinary user. The session bus activates only GNOME's services
(dconf, the shell's notification service, the desktop portal with GNOME's backends, the
accessibility bus); the shell gets a private, empty system bus (root's), the portal an
XDG_DESKTOP_PORTAL_DIR with only GNOME's portals, and the settings are the player's own dconf database
in the rig's home, where the AppIndicator extension and a test-only extension are enabled. The test-only
extension (written into the rig's home, nowhere else) sets the shell's unsafe mode, so that
org.gnome.Shell.Eval answers: the rig reads what the player sees through it (windows, the top bar's
status area, the tray menu, the message tray). The build is installed into the rig's own prefix,
whose share/ is on XDG_DATA_DIRS (and bin/ on PATH), as a package puts the desktop entry and icons
where GNOME looks.

The AppIndicator extension (46) sometimes fails to set an item up. Where it then unregisters the item,
the client registers it again by itself. Where it keeps the item with no menu and logs that it could
not read the item's properties, no client could tell: the client registers in the form that keeps the
extension from that, and tray_item() fails at once, saying so, if the extension logs it all the same.
"""

import json
import os
import shutil
import subprocess

from gi.repository import Gio, GLib

import rig
from rig import wait_until

APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
# What the AppIndicator extension (46) logs when it has lost an item's properties while setting it up:
# it then shows the icon with no menu and still lists the item, so a client cannot tell.
STUCK_ITEM = "Impossible to get basic properties"
TEST_EXTENSION = "vlmr-e2e-eval@tests.korvane.com"
SCREEN = (1366, 768)
# Meta.WindowType values.
NORMAL = 0
DIALOGS = (3, 4)

# The services a GNOME session activates on its session bus (names of the machine's .service files).
SESSION_SERVICES = ("ca.desrt.dconf", "org.gnome.Shell.Notifications", "org.freedesktop.portal.Desktop",
                    "org.freedesktop.impl.portal.desktop.gnome", "org.freedesktop.impl.portal.desktop.gtk",
                    "org.freedesktop.impl.portal.PermissionStore", "org.a11y.Bus")
PORTALS = ("gnome.portal", "gtk.portal", "gnome-shell.portal")
MACHINE_SERVICES = "/usr/share/dbus-1/services"
MACHINE_PORTALS = "/usr/share/xdg-desktop-portal/portals"

EXTENSION_JS = """\
// Test-only: lets org.gnome.Shell.Eval answer, so a test reads what the shell shows.
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""

# Shell-side helpers every Eval has at hand (the shell's own modules are globals there).
PRELUDE = """
const Main = imports.ui.main;
const { Meta, Shell } = imports.gi;
const __win = (w) => {
    const app = Shell.WindowTracker.get_default().get_window_app(w);
    const r = w.get_frame_rect();
    const parent = w.get_transient_for();
    return {
        id: w.get_id(), title: w.get_title(), wm_class: w.get_wm_class(),
        gtk_app_id: w.get_gtk_application_id(), app: app ? app.get_id() : null,
        app_name: app ? app.get_name() : null,
        pid: w.get_pid(), type: w.get_window_type(), x11: w.get_client_type() === Meta.WindowClientType.X11,
        transient_for: parent ? parent.get_id() : null,
        maximized: w.get_maximized() === Meta.MaximizeFlags.BOTH, fullscreen: w.is_fullscreen(),
        minimized: w.minimized, shown: w.showing_on_its_workspace() && !w.minimized && !w.is_hidden(),
        focused: w.has_focus(), resizable: w.resizeable, maximizable: w.can_maximize(),
        rect: [r.x, r.y, r.width, r.height],
    };
};
"""


class ShellError(RuntimeError):
    pass


class GnomeRig(rig.Rig):
    """A Rig whose desktop is a GNOME Shell session ("wayland" or "x11"). Options as Rig's."""

    def __init__(self, session="wayland", **options):
        if session not in ("wayland", "x11"):
            raise ValueError(f"unknown GNOME session {session!r}")
        options.setdefault("screen", SCREEN)
        super().__init__(**options)
        self.session = session
        self.shell = None
        self._conn = None

    # Set-up -----------------------------------------------------------------------------------------

    def _start_wm(self):
        pass  # the shell starts once its buses are up

    def _start_bus(self):
        if not shutil.which("gnome-shell") or not os.path.isdir(
                os.path.join("/usr/share/gnome-shell/extensions", APPINDICATOR)):
            raise rig.unittest.SkipTest("GNOME Shell or its AppIndicator extension is not installed")
        self._install_build()
        # The rig's own service folder, with GNOME's services in it (they run as the player).
        self.service_dir = self._dir("dbus-services")
        for name in SESSION_SERVICES:
            shutil.copy(os.path.join(MACHINE_SERVICES, name + ".service"), self.service_dir)
        portals = self._dir("gnome/portals")
        for name in PORTALS:
            shutil.copy(os.path.join(MACHINE_PORTALS, name), portals)
        # A name in the runtime folder, not a path: WebKit's sandbox gives its web processes only
        # $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY.
        self.wayland_socket = "wayland-gnome"
        self.env.update({
            "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome", "DESKTOP_SESSION": "gnome",
            "XDG_SESSION_TYPE": self.session, "XDG_DESKTOP_PORTAL_DIR": portals,
            "XDG_DATA_DIRS": os.pathsep.join([os.path.join(self.prefix, "share"), "/usr/local/share", "/usr/share"]),
            "GSETTINGS_BACKEND": "dconf",
            # GLib lists a desktop entry only when its program is on PATH.
            "PATH": os.pathsep.join([os.path.join(self.prefix, "bin"), self.env["PATH"]]),
        })
        if self.session == "wayland":
            # What the shell's clients are told; the rig's own X tools keep the Xvfb screen.
            self.env["WAYLAND_DISPLAY"] = self.wayland_socket
        # The machine's system bus stays out of it: the shell gets an empty one of the rig's.
        _, self.system_bus = self.start_bus_daemon(
            rig.bus_config(os.path.join(self.tmp, "system-bus.conf"),
                           f"unix:path={os.path.join(self.tmp, 'system_bus_socket')}", "system"), "system-bus")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        # The player's session bus; it starts activated services with its own environment: the session's.
        self.bus_proc, self.bus = self.start_bus_daemon(
            rig.bus_config(os.path.join(self.tmp, "session-bus.conf"),
                           f"unix:path={os.path.join(self.runtime, 'bus')}", "session", [self.service_dir]),
            "dbus", as_player=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        self._configure_shell()
        self._start_shell()

    def _install_build(self):
        """The build installed into the rig's prefix, as a package installs it (desktop entry, icons)."""
        self.prefix = self._dir("prefix")
        build = os.environ.get("VLMR_BUILD_DIR")
        if not build:
            raise rig.unittest.SkipTest("VLMR_BUILD_DIR is not set")
        out = subprocess.run(["cmake", "--install", build, "--prefix", self.prefix], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(f"cmake --install failed: {out.stdout}{out.stderr}")

    def _configure_shell(self):
        ext = self._dir(f"home/.local/share/gnome-shell/extensions/{TEST_EXTENSION}")
        with open(os.path.join(ext, "metadata.json"), "w") as f:
            json.dump({"uuid": TEST_EXTENSION, "name": "Vellmora tests: Eval", "shell-version": ["43"],
                       "description": "Lets the end-to-end tests read the shell through org.gnome.Shell.Eval."}, f)
        with open(os.path.join(ext, "extension.js"), "w") as f:
            f.write(EXTENSION_JS)
        # Written through dconf on the session bus, into the rig's home: the machine's settings stay.
        for key, value in (("enabled-extensions", f"['{APPINDICATOR}', '{TEST_EXTENSION}']"),
                           ("welcome-dialog-last-shown-version", "'99'")):
            self.gsettings("org.gnome.shell", key, value)
        # No screen lock or blanking in the middle of a test.
        self.gsettings("org.gnome.desktop.session", "idle-delay", "uint32 0")
        self.gsettings("org.gnome.desktop.screensaver", "lock-enabled", "false")

    def gsettings(self, schema, key, value):
        """Sets a key in the player's own settings (dconf in the rig's home)."""
        rig.give_to_player(self.tmp)
        self.x(*rig.player_argv(["gsettings", "set", schema, key, value]))

    def gsettings_get(self, schema, key):
        """A key of the player's settings as gsettings prints it (e.g. "['a', 'b']")."""
        return self.x(*rig.player_argv(["gsettings", "get", schema, key])).strip()

    def _start_shell(self):
        if self.session == "wayland":
            argv = ["gnome-shell", "--nested", "--wayland", "--wayland-display", self.wayland_socket]
        else:
            argv = ["gnome-shell", "--x11", "--replace"]
        mode = "x".join(map(str, self.screen))
        self.shell = self.spawn(argv, "gnome-shell", env={"MUTTER_DEBUG_DUMMY_MODE_SPECS": mode}, as_player=True)
        # Up once the shell has finished starting and both extensions are enabled (state 1).
        wait_until(lambda: self._shell_ready(), 60, 0.2, "GNOME Shell to start")
        # A session opens in the overview; the player's game shows on the desktop.
        self.shell_eval("Main.overview.hide(); return true;")
        wait_until(lambda: self.shell_eval("return !Main.overview.visible && !Main.overview.animationInProgress;"),
                   10, 0.1, "the overview to close")
        if self.session == "x11":
            self.spawn(["/usr/libexec/gsd-xsettings"], "gsd-xsettings", as_player=True)
            wait_until(lambda: self._bus_has("org.gtk.Settings"), 20, 0.1, "gsd-xsettings")

    def _shell_ready(self):
        if not self.shell.alive():
            raise RuntimeError(f"gnome-shell exited with {self.shell.returncode}: {self.shell.stderr()[-3000:]}")
        try:
            return self.shell_eval(
                "return !Main.layoutManager._startingUp && "
                f"[{json.dumps(APPINDICATOR)}, {json.dumps(TEST_EXTENSION)}]"
                ".every(u => Main.extensionManager.lookup(u)?.state === 1);")
        except (GLib.Error, ShellError):
            return False

    def _bus_has(self, name):
        return self._connection().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                            Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    def _connection(self):
        if self._conn is None:
            self._conn = Gio.DBusConnection.new_for_address_sync(
                self.bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return self._conn

    def client_environment(self, env=None, path=()):
        full = super().client_environment(env, path)
        if self.session == "wayland":
            full.pop("DISPLAY", None)
        return full

    # What the shell shows ---------------------------------------------------------------------------

    def shell_eval(self, body):
        """Runs a function body in the shell (org.gnome.Shell.Eval) and returns what it returns, as JSON."""
        code = PRELUDE + "JSON.stringify((() => {\n" + body + "\n})());"
        ok, result = self._connection().call_sync(
            "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval", GLib.Variant("(s)", (code,)),
            GLib.VariantType("(bs)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()
        if not ok:
            raise ShellError(f"the shell refused the evaluation: {result}")
        # Eval answers with the JSON of the value, and our value is a JSON text itself.
        text = json.loads(result) if result else "null"
        return json.loads(text) if text is not None else None

    def shell_windows(self):
        """The shell's normal windows and dialogs, each as __win describes it, in stacking order."""
        return self.shell_eval("return global.display.sort_windows_by_stacking("
                               "global.get_window_actors().map(a => a.meta_window))"
                               ".filter(w => w.get_window_type() !== Meta.WindowType.DESKTOP"
                               " && w.get_title() !== 'gnome-shell').map(__win);")

    def client_windows(self, client):
        tree = set(rig.process_tree(client.pid))
        return [w for w in self.shell_windows() if w["pid"] in tree]

    def game_window(self, client):
        """The client's main window as the shell sees it (None while it has none)."""
        found = [w for w in self.client_windows(client) if w["type"] == NORMAL]
        return found[0] if found else None

    def wait_game_window(self, client, check=lambda w: True, timeout=30, what="the game window"):
        def find():
            if not client.alive():
                raise RuntimeError(f"{client.name} exited with {client.returncode}: {client.stderr()[-2000:]}")
            w = self.game_window(client)
            return w if w is not None and check(w) else None
        return wait_until(find, timeout, 0.1, what)

    def dialogs(self, client, title=None):
        return [w for w in self.client_windows(client)
                if w["type"] in DIALOGS and (title is None or w["title"] == title)]

    def wait_dialog(self, client, title, timeout=20):
        return wait_until(lambda: (self.dialogs(client, title) or [None])[0], timeout, 0.1, f"the dialog {title}")

    def work_area(self):
        """[x, y, width, height] of the screen less the top bar: what a maximized window covers."""
        return self.shell_eval("const a = global.workspace_manager.get_active_workspace()"
                               ".get_work_area_all_monitors(); return [a.x, a.y, a.width, a.height];")

    def status_items(self):
        """The AppIndicator extension's icons in the top bar: {"key", "title", "id", "shown", "entries" (in
        its menu), "rect"}."""
        return self.shell_eval("""
            return Object.entries(Main.panel.statusArea)
                .filter(([k, i]) => k.startsWith('appindicator-') && i._indicator)
                .map(([k, i]) => {
                    const [x, y] = i.get_transformed_position();
                    return {key: k, title: i._indicator.title, id: i._indicator.id,
                            shown: i.visible && i.is_mapped() && i.container.visible,
                            entries: i.menu.numMenuItems,
                            rect: [Math.round(x), Math.round(y), Math.round(i.width), Math.round(i.height)]};
                });""")

    def tray_item(self, title, timeout=30):
        """The status item titled `title`, once the top bar shows it with its menu read (a click
        before then opens nothing)."""
        seen = []

        def find():
            seen[:] = self.status_items()
            found = next((i for i in seen if i["title"] == title and i["shown"] and i["entries"]), None)
            if not found and STUCK_ITEM in self.shell.stderr():
                raise AssertionError("the AppIndicator extension lost the item's properties while setting it up "
                                     f"(it logged {STUCK_ITEM!r}); the top bar shows {seen}")
            return found
        try:
            return wait_until(find, timeout, 0.1, f"the tray icon {title} with its menu")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; the top bar shows {seen}") from None

    def tray_menu(self, key):
        """The item's menu as the top bar shows it: None while closed, else [{"label", "checked", "rect"}]."""
        return self.shell_eval(f"""
            const i = Main.panel.statusArea[{json.dumps(key)}];
            if (!i || !i.menu.isOpen) return null;
            return i.menu._getMenuItems().filter(m => m.actor.visible).map(m => {{
                const [x, y] = m.actor.get_transformed_position();
                return {{label: m.label ? m.label.get_text() : null,
                         checked: m._ornament === imports.ui.popupMenu.Ornament.CHECK,
                         rect: [Math.round(x), Math.round(y), Math.round(m.actor.width), Math.round(m.actor.height)]}};
            }});""")

    def message_tray(self):
        """The notifications the shell lists: [{"source", "app", "title", "body"}] over every source."""
        return self.shell_eval("""
            return Main.messageTray.getSources().flatMap(s => s.notifications.map(n => ({
                source: s.title, app: s.app ? s.app.get_id() : null, title: n.title, body: n.bannerBodyText})));""")

    # Input --------------------------------------------------------------------------------------------

    def click_at(self, x, y, repeat=1):
        """A real click at screen coordinates (the shell's stage: the nested shell fills the screen)."""
        self.x("xdotool", "mousemove", "--sync", str(x), str(y))
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "80", "1")

    def click_rect(self, rect, repeat=1):
        x, y, w, h = rect
        self.click_at(x + w // 2, y + h // 2, repeat)

    def press(self, *keys):
        """Real key presses (XTEST) to whatever the shell has focused."""
        self.x("xdotool", "key", "--delay", "60", *keys)

    def close(self):
        if self._conn is not None:
            try:
                self._conn.close_sync(None)
            except GLib.Error:
                pass
            self._conn = None
        super().close()


class GnomeTestCase(rig.RigTestCase):
    def make_gnome_rig(self, session, **options):
        r = GnomeRig(session, **options)
        self._rigs.append(r)
        return r.start()
