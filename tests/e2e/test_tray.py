"""The tray as a player meets it: the icon with its tooltip and menu in a panel, the left click that
brings a hidden window back, every menu entry, mute for real, and the XEmbed tray of panels without a
StatusNotifierWatcher. The test plays the panel: it runs the watcher and reads and clicks the item
over the rig's private session bus."""

import json
import os
import shutil
import signal
import unittest

from gi.repository import Gio, GLib

import rig
from rig import LOGIN_PATH, PYTHON, SITE_URL, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM_PATH = "/StatusNotifierItem"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
MENU = [("official_website", "游戏官网"), ("contact_us", "客服中心"), ("full_screen", "全屏模式"),
        ("mute", "静音模式"), ("refresh", "刷新"), ("help", "使用帮助"), ("quit", "退出")]
LABELS = [label for _, label in MENU]
HELP_TITLE = "使用帮助"
# The sizes of the picture the game's item offers.
TRAY_SIZES = (16, 22, 24, 32, 48, 64, 128)
HELP_TEXT = "1.F11键进入全屏/Esc键取消全屏. \n2.Alt + A 为老板键. \n3.按Ctrl+R键刷新游戏."


class Panel:
    """A panel's StatusNotifierWatcher (sni_watcher.py) and the calls a tray host makes on the item."""

    def __init__(self, r, host=True, fail=0):
        self.rig = r
        self.control = os.path.join(r.tmp, r._name("sni-watcher-control"))
        self.proc = r.spawn([PYTHON, os.path.join(HERE, "sni_watcher.py"), "--fail", str(fail),
                             "--control", self.control] + (["--host"] if host else []), "sni-watcher")
        wait_until(lambda: self._events("ready"), 15, 0.1, "the watcher")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            r.bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.name = None

    def _events(self, kind):
        return [e for e in map(json.loads, self.proc.stdout().splitlines()) if e["event"] == kind]

    def registered(self):
        """The bus names of the items registered with the watcher, in order."""
        return [e["sender"] if e["service"].startswith("/") else e["service"] for e in self._events("registered")]

    def item(self, timeout=30):
        """The bus name of the first item registered with the watcher; waits for it."""
        if self.name is None:
            self.name = wait_until(self.registered, timeout, 0.1, "an item to register")[0]
        return self.name

    def has_owner(self, name):
        return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                  0, 5000, None).unpack()[0]

    def call(self, path, iface, method, args=None, reply=None):
        value = self.bus.call_sync(self.item(), path, iface, method, args, GLib.VariantType(reply) if reply else None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return value.unpack() if value is not None else None

    def properties(self):
        return self.call(ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM_IFACE,)),
                         "(a{sv})")[0]

    def menu_path(self):
        return self.properties()["Menu"]

    def layout(self):
        """[(number, properties)] of the menu's top-level entries, top to bottom."""
        revision, (root, props, children) = self.call(self.menu_path(), MENU_IFACE, "GetLayout",
                                                      GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(number, p) for number, p, _ in children]

    def entry(self, label):
        """(number, properties) of the entry with this label."""
        return next(e for e in self.layout() if e[1].get("label") == label)

    def pick(self, label):
        """Clicks the entry as a panel does when the player picks it."""
        number, _ = self.entry(label)
        self.call(self.menu_path(), MENU_IFACE, "Event",
                  GLib.Variant("(isvu)", (number, "clicked", GLib.Variant("i", 0), 0)))

    def activate(self, x=10, y=10):
        self.call(ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (x, y)))

    def context_menu(self, x=10, y=10):
        self.call(ITEM_PATH, ITEM_IFACE, "ContextMenu", GLib.Variant("(ii)", (x, y)))

    def secondary_activate(self, x=10, y=10):
        self.call(ITEM_PATH, ITEM_IFACE, "SecondaryActivate", GLib.Variant("(ii)", (x, y)))

    def set_host(self, registered):
        """Registers or unregisters the tray host, and waits until the item has read the new state
        back (it reads it when the watcher signals the change)."""
        reads = len(self._events("host-read"))
        self.proc.signal(signal.SIGUSR1 if registered else signal.SIGUSR2)
        wait_until(lambda: any(e["registered"] == registered for e in self._events("host-read")[reads:]), 10, 0.1,
                   "the item to read the host change")

    def lose_items(self, drop=True, fail=-1):
        """Drops every item (drop) and fails the next `fail` registrations (-1: all of them), as GNOME's
        extension does when it cannot set an item up."""
        with open(self.control, "w") as f:
            json.dump({"drop": drop, "fail": fail}, f)
        done = len(self._events("command"))
        self.proc.signal(signal.SIGHUP)
        wait_until(lambda: len(self._events("command")) > done, 10, 0.1, "the watcher to take the command")

    def listed_since(self, reads):
        """Whether the item read the list of items after its first `reads` reads and found itself there."""
        ours = (self.item(), self.item() + ITEM_PATH)
        return any(set(ours) & set(e["items"]) for e in self._events("items-read")[reads:])

    def close(self):
        self.bus.close_sync(None)


class TrayTest(rig.RigTestCase):
    def start(self, host=True, **options):
        """A rig with a panel and the client on its login page; returns (rig, panel, client, window)."""
        r = self.make_rig(**options)
        panel = Panel(r, host=host)
        self.addCleanup(panel.close)
        client, w = r.start_on_login()
        panel.item()
        return r, panel, client, w

    def close_to_tray(self, r, w):
        """Closes the window and answers the confirmation with anything but 关闭游戏."""
        r.close_window(w)
        r.answer_dialog(rig.CONFIRM_TITLE, "Escape")

    # The item and its menu, as a panel reads them ------------------------------------------------

    def test_item_menu_and_links(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        opened = r.add_recorder("xdg-open")
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        props = panel.properties()
        # Registered by its object path, sent from the connection that serves it (where the
        # properties were just read): no bus name of the item's for a panel to watch.
        self.assertEqual([e["service"] for e in panel._events("registered")], [ITEM_PATH])
        self.assertEqual(props["ToolTip"][2], "Vellmora")
        self.assertEqual(props["Status"], "Active")
        self.assertFalse(props["ItemIsMenu"])  # a left click is ours, not the menu's
        # The picture at the sizes panels draw, a scaled panel's among them; no theme has its name here.
        self.assertEqual([(w, h) for w, h, _ in props["IconPixmap"]], [(s, s) for s in TRAY_SIZES])
        for width, height, pixels in props["IconPixmap"]:
            self.assertEqual(len(pixels), width * height * 4)
            self.assertTrue(any(pixels[0::4]), f"the {width}-pixel icon is fully transparent")
        self.assertEqual((props["IconName"], props["IconThemePath"]), ("", ""))

        entries = panel.layout()
        self.assertEqual([p.get("label") for _, p in entries], LABELS)
        for _, p in entries:
            self.assertTrue(p.get("enabled", True))
            self.assertTrue(p.get("visible", True))
            self.assertNotEqual(p.get("type"), "separator")
            self.assertNotIn("children-display", p)
            self.assertNotIn("shortcut", p)
        checks = [(p["label"], p.get("toggle-state")) for _, p in entries if p.get("toggle-type") == "checkmark"]
        self.assertEqual(checks, [("静音模式", 0)])

        # The desktop's link handler gets each address as its one argument; the official site comes
        # from the configuration, not from the page shown at the time.
        def pick(label):
            count = len(opened())
            panel.pick(label)
            return wait_until(lambda: opened()[count:], 10, 0.1, "xdg-open")

        for label, address, page in (("游戏官网", "/vlmr/", None), ("客服中心", "/service/", None),
                                     ("游戏官网", "/vlmr/", "/service/")):
            with self.subTest(label=label, page=page):
                if page:
                    r.navigate(SITE_URL + page, match=LOGIN_PATH)
                    r.site.wait_load(page)
                self.assertEqual(pick(label), [[SITE_URL + address]])

        # A pick the menu does not hold is refused by the item and opens nothing: the next real pick
        # is the only one that follows.
        with self.assertRaises(GLib.Error):
            panel.call(panel.menu_path(), MENU_IFACE, "Event",
                       GLib.Variant("(isvu)", (4242, "clicked", GLib.Variant("i", 0), 0)))
        self.assertEqual(pick("客服中心"), [[SITE_URL + "/service/"]])
        self.assertTrue(client.alive())

    def test_icon_name_where_the_theme_has_it(self):
        # The item names its icon only where a panel can find it: in the desktop's theme, or in the
        # program's own install prefix (then with that folder as the theme path). A name no theme has
        # would have a panel draw a missing icon instead of the pixels.
        def install_icons(icons):
            for size in (16, 32, 48, 256):
                folder = os.path.join(icons, "hicolor", f"{size}x{size}", "apps")
                os.makedirs(folder, exist_ok=True)
                shutil.copy(os.path.join(rig.ROOT, "host", "icons", "hicolor", f"{size}x{size}.png"),
                            os.path.join(folder, "vlmr.korvane.com.png"))

        for where in ("the desktop's theme", "the install prefix"):
            with self.subTest(where):
                r = self.make_rig()
                panel = Panel(r)
                self.addCleanup(panel.close)
                if where == "the desktop's theme":
                    install_icons(os.path.join(r.env["XDG_DATA_HOME"], "icons"))
                    binary, theme_path = r.binary, ""
                else:
                    prefix = r._dir("prefix")
                    install_icons(os.path.join(prefix, "share", "icons"))
                    binary = os.path.join(r._dir("prefix/bin"), "vlmr")
                    shutil.copy(r.binary, binary)
                    theme_path = os.path.join(prefix, "share", "icons")
                r.start_client(argv=[binary])
                r.site.wait_load(LOGIN_PATH, timeout=30)
                props = panel.properties()
                self.assertEqual((props["IconName"], props["IconThemePath"]), ("vlmr.korvane.com", theme_path))
                self.assertEqual(len(props["IconPixmap"]), len(TRAY_SIZES))

    def test_no_link_handler_leaves_the_game_running(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        # A PATH with nothing but what the rig needs to start the client: no xdg-open anywhere.
        only = r._dir("only-nsenter")
        os.symlink("/usr/bin/nsenter", os.path.join(only, "nsenter"))
        client = r.start_client(env={"PATH": only})
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        panel.pick("客服中心")
        wait_until(lambda: "xdg-open" in client.stderr(), 10, 0.1, "the diagnostic")
        lines = [line for line in client.stderr().splitlines() if "xdg-open" in line]
        self.assertEqual(len(lines), 1, client.stderr())
        self.assertIn(SITE_URL + "/service/", lines[0])
        # The game ran on: it still answers the menu.
        panel.pick("退出")
        self.assertEqual(client.wait(20), 0)

    # Icon clicks and the way back to a hidden window ---------------------------------------------

    def test_left_click_brings_the_hidden_window_back(self):
        r, panel, client, w = self.start()
        self.close_to_tray(r, w)
        wait_until(lambda: r.hidden(w), 10, 0.1, "the window to hide")

        # Right and middle clicks leave it hidden (the left click after them brings it back, and it
        # was not shown in between); the right one opens the menu at the pointer.
        watch = r.watch_window(w)
        since = watch.mark()
        panel.context_menu(200, 5)
        popup = wait_until(lambda: [x for x in client.windows() if "POPUP_MENU" in r.window_types(x)], 10, 0.1,
                           "the tray menu")
        r.key("Escape")
        wait_until(lambda: popup[0] not in client.windows(), 10, 0.1, "the menu to close")
        panel.secondary_activate()
        panel.activate()
        wait_until(lambda: r.is_viewable(w) and r.focused(w), 10, 0.1, "the window to come back")
        watch.sync()
        self.assertEqual(watch.kinds(since).count("Map"), 1, watch.events(since=since))

        # A double click is two releases: the window just stays shown and focused (a menu opened
        # after them shows the window was not hidden in between).
        self.close_to_tray(r, w)
        wait_until(lambda: r.hidden(w), 10, 0.1, "the window to hide")
        since = watch.mark()
        panel.activate()
        panel.activate()
        panel.context_menu(200, 5)
        popup = wait_until(lambda: [x for x in client.windows() if "POPUP_MENU" in r.window_types(x)], 10, 0.1,
                           "the tray menu")
        r.key("Escape")
        wait_until(lambda: popup[0] not in client.windows(), 10, 0.1, "the menu to close")
        watch.sync()
        self.assertEqual(watch.kinds(since).count("Map"), 1, watch.events(since=since))
        self.assertNotIn("Unmap", watch.kinds(since))
        self.assertTrue(r.is_viewable(w) and r.focused(w))

    def test_without_a_tray_host_close_minimizes(self):
        # A watcher that reports no tray host: a hidden window could never come back.
        r, panel, client, w = self.start(host=False)
        self.close_to_tray(r, w)
        wait_until(lambda: r.wm_state_icccm(w) == "Iconic", 10, 0.1, "the window to minimize")
        self.assertTrue(client.alive())

        # Once a panel's tray shows the icon, the same answer hides the window to the tray.
        r.activate(w)
        panel.set_host(True)
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the window back")
        self.close_to_tray(r, w)
        wait_until(lambda: r.hidden(w), 10, 0.1, "the window to hide")
        panel.activate()
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the window to come back")

    def test_an_icon_the_tray_drops_registers_again(self):
        # The panel fails to set the first registration up, as GNOME's extension sometimes does at the
        # start of a session: the item registers again and is listed.
        r = self.make_rig()
        panel = Panel(r, fail=1)
        self.addCleanup(panel.close)
        client, w = r.start_on_login()
        wait_until(lambda: len(panel.registered()) == 2, 20, 0.1, "the item to register again")
        wait_until(lambda: panel.listed_since(0), 10, 0.1, "the item to find itself listed")
        self.assertEqual(len(panel._events("failed")), 1)
        self.close_to_tray(r, w)
        wait_until(lambda: r.hidden(w), 10, 0.1, "the window to hide to the tray")
        panel.activate()
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the window to come back")

        # The panel drops the icon later and fails every new registration: with no icon shown, the
        # same answer minimizes the window, so the game never vanishes.
        tries = len(panel.registered())
        panel.lose_items(fail=-1)
        wait_until(lambda: len(panel.registered()) > tries, 20, 0.1, "the item to try again")
        self.close_to_tray(r, w)
        wait_until(lambda: r.wm_state_icccm(w) == "Iconic", 10, 0.1, "the window to minimize")
        r.activate(w)
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the window back")

        # The panel takes items again: the next try is listed, and the answer hides to the tray.
        reads = len(panel._events("items-read"))
        panel.lose_items(drop=False, fail=0)
        wait_until(lambda: panel.listed_since(reads), 30, 0.1, "the item to register and be listed")
        self.close_to_tray(r, w)
        wait_until(lambda: r.hidden(w), 10, 0.1, "the window to hide to the tray")
        panel.activate()
        wait_until(lambda: r.is_viewable(w) and r.focused(w), 10, 0.1, "the window to come back")
        self.assertTrue(client.alive())

    # Menu actions ---------------------------------------------------------------------------------

    def test_refresh_full_screen_help_and_quit(self):
        r, panel, client, w = self.start()

        r.site.mark()
        panel.pick("刷新")
        r.site.wait_load(LOGIN_PATH, timeout=30)

        # Before the game's client page the window is not maximizable: full screen does nothing (the
        # login after it opens the window up, and it never went full screen in between).
        watch = r.watch_window(w)
        since = watch.mark()
        panel.pick("全屏模式")
        r.login()
        wait_until(lambda: "MAXIMIZE_HORZ" in r.allowed_actions(w), 20, 0.1, "the client page to open the window up")
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), 20, 0.1, "the maximize")
        watch.sync()
        self.assertNotIn(r.screen, watch.sizes(since))

        panel.pick("全屏模式")
        wait_until(lambda: "FULLSCREEN" in r.wm_state(w), 10, 0.1, "full screen")
        # The entry never leaves full screen: after a second pick, one F11 leaves it, and the window
        # changed size only once.
        wait_until(lambda: r.geometry(w)[2:4] == r.screen, 10, 0.1, "the full-screen size")
        since = watch.mark()
        panel.pick("全屏模式")
        r.key("F11")
        wait_until(lambda: "FULLSCREEN" not in r.wm_state(w), 10, 0.1, "F11 to leave full screen")
        watch.sync()
        self.assertEqual(len(watch.sizes(since)), 1, watch.sizes(since))
        self.assertNotIn(r.screen, watch.sizes(since))

        # Reload works on whatever page is shown, the client page included.
        r.site.mark()
        panel.pick("刷新")
        r.site.wait_load(rig.GAME_PATH, timeout=30)

        # Two picks, two dialogs, and the game goes on meanwhile.
        panel.pick("使用帮助")
        panel.pick("使用帮助")
        dialogs = wait_until(lambda: (lambda d: d if len(d) == 2 else None)(
            r.find_windows(name="^" + HELP_TITLE + "$")), 20, 0.1, "two usage-tips dialogs")
        # The dialogs do not hold the UI thread: a bridge call from the page is answered meanwhile.
        self.assertEqual(r.page_invoke("plugin:window|title", match=rig.GAME_PATH), {"value": r.title(w)})
        shown = wait_until(lambda: (lambda d: d if len(d) == 2 else None)(a11y_dialogs(r, client)), 20, 0.1,
                           "the dialogs' contents")
        for d in shown:
            # GTK names an alert after its kind: "Information" is the information dialog.
            self.assertEqual((d["name"], d["labels"], len(d["buttons"]), len(d["icons"])),
                             ("Information", [HELP_TEXT], 1, 1))
        for d in dialogs:
            r.key("Return", window=d)
        wait_until(lambda: not r.find_windows(name="^" + HELP_TITLE + "$"), 10, 0.1, "the dialogs to close")

        # Quit asks nothing: no window appears between the pick and the exit.
        root = r.watch_root()
        since = root.mark()
        panel.pick("退出")
        self.assertEqual(client.wait(20), 0)
        root.sync()
        self.assertNotIn("Map", root.kinds(since))

    def test_mute_silences_the_page(self):
        r = self.make_rig()
        r.start_pulseaudio()
        panel = Panel(r)
        self.addCleanup(panel.close)
        client, _ = r.start_on_login()
        r.site.mark()
        r.navigate(SITE_URL + "/test/tone.html?freq=440&gain=0.5", match=LOGIN_PATH)
        # The game's own site may start its sound without a click.
        r.site.wait_report({"event": "audio", "state": "running"}, timeout=30)
        wait_until(lambda: r.sound_level(0.3) > 0.3, 20, 0, "the tone")

        def mark():
            return panel.entry("静音模式")[1]["toggle-state"]

        panel.pick("静音模式")
        wait_until(lambda: mark() == 1, 10, 0.1, "the check mark")
        wait_until(lambda: r.sound_level(0.3) < 0.001, 20, 0, "silence")
        self.assertTrue(client.alive())

        panel.pick("静音模式")
        wait_until(lambda: mark() == 0, 10, 0.1, "the check mark to go")
        wait_until(lambda: r.sound_level(0.3) > 0.3, 20, 0, "the tone to come back")

    # The XEmbed tray of panels without a watcher ---------------------------------------------------

    def test_xembed_tray_icon(self):
        r = self.make_rig()
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        # No tray yet: closing to the tray minimizes, since nothing could bring a hidden window back.
        self.close_to_tray(r, w)
        wait_until(lambda: r.wm_state_icccm(w) == "Iconic", 10, 0.1, "the window to minimize")
        r.activate(w)

        r.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                 "--SetDockType", "true", "--expand", "true", "--transparent", "false"], "trayer")
        icon = wait_until(lambda: embedded_icon(r), 20, 0.1, "the icon in the tray")

        self.close_to_tray(r, w)
        wait_until(lambda: r.hidden(w), 10, 0.1, "the window to hide")
        r.click(icon, 8, 8, button=1)
        wait_until(lambda: r.is_viewable(w) and r.focused(w), 10, 0.1, "the window to come back")

        # A right click opens the menu; the last entry quits.
        r.click(icon, 8, 8, button=3)
        wait_until(lambda: [x for x in client.windows() if "POPUP_MENU" in r.window_types(x)], 10, 0.1,
                   "the tray menu")
        r.key("Up")
        r.key("Return")
        self.assertEqual(client.wait(20), 0)


def embedded_icon(r):
    """Our icon's window once a tray has embedded it (a viewable window of the icon's class)."""
    for w in r.find_windows(cls="vlmr.korvane.com-tray", visible=False):
        if r.is_viewable(w):
            return w
    return None


def a11y_dialogs(r, client):
    """The client's dialogs as AT-SPI shows them: [{"name", "labels", "buttons", "icons"}] (a11y.py)."""
    return rig.a11y(r, "dialogs", str(client.pid))


if __name__ == "__main__":
    unittest.main()
