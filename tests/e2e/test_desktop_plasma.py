"""The client on KDE Plasma 5.27, on Wayland and on X11, as a player meets it there: the login window,
the game window that opens up to the work area with the server's title, the icon in Plasma's tray
and its menu, the close confirmation and its answers, the game's hot keys, a second launch, and a
notification on Plasma's own server. Everything is read from the desktop itself: KWin's window list
(its scripting interface), the tray's watcher and what Plasma's tray reads of the item, the
notification server's answers, and the portal traffic of the session bus.

One session per test: the checks run in a player's order, each reported on its own."""

import re
import unittest

from gi.repository import GLib

import rig
from desktop_kde import PlasmaRig
from rig import GAME_PATH, LOGIN_PATH, a11y, wait_until
from test_hotkeys import CLOSE_GAME, CONFIRM_MESSAGE, TO_TRAY
from test_tray import ITEM_IFACE, LABELS, MENU_IFACE

TITLE_START = "双线12服 - Vellmora - Korvane游戏"
CONFIRM = rig.CONFIRM_TITLE
IDENTITY = "vlmr.korvane.com"
# Lines of the client's standard error that are the desktop's or the engine's, not the client's.
FOREIGN = re.compile(r"^\((WebKitWebProcess|vlmr):\d+\): \S+-WARNING \*\*|^\*\* \(WebKitWebProcess|^$")


def own_lines(client):
    return [line for line in client.stderr().splitlines() if not FOREIGN.match(line)]


class PlasmaLane:
    """The checks, for one session kind (SESSION)."""

    SESSION = None

    def setUp(self):
        self.r = PlasmaRig(session=self.SESSION)
        self._rigs.append(self.r)
        self.r.start()

    def game_window(self, client, timeout=20, **state):
        """KWin's record of the game window once it matches `state` (e.g. full_screen=True)."""
        def found():
            w = self.r.kwin_window(client, timeout)
            return w if all(w[k] == v for k, v in state.items()) else None
        return wait_until(found, timeout, 0.2, f"the game window with {state}")

    def confirmation(self, client):
        return wait_until(lambda: [d for d in self.r.client_windows(client) if d["caption"] == CONFIRM], 20, 0.2,
                          "the close confirmation")

    def gone(self, client, timeout=20):
        """Waits until KWin shows no window of the client's (hidden, not minimized)."""
        wait_until(lambda: not self.r.client_windows(client), timeout, 0.2, "the client's windows to go")

    def item_call(self, item, path, iface, method, args=None, reply=None):
        return self.r.call(item, path, iface, method, args, reply)

    def test_the_game_on_plasma(self):
        r = self.r
        client = r.start_client()
        r.site.wait_load(LOGIN_PATH, timeout=60)

        with self.subTest(check="login window"):
            w = self.game_window(client)
            self.assertEqual(w["caption"], "Vellmora")
            self.assertFalse(w["resizeable"] or w["maximizable"], w)
            self.assertEqual(w["width"], 600, w)
            # Matched to the desktop entry, whose icon KWin shows.
            self.assertEqual(w["resource_class"], IDENTITY)
            if self.SESSION == "wayland":
                self.assertEqual(w["app"], IDENTITY)

        with self.subTest(check="tray icon in Plasma's tray and its menu"):
            item = wait_until(r.tray_items, 30, 0.2, "the item in the watcher")
            self.assertEqual(len(item), 1, item)
            name, path = item[0].split("/", 1)
            path = "/" + path
            self.assertTrue(r.watcher_property("IsStatusNotifierHostRegistered"))
            # Plasma's tray itself read the item: the icon is in its panel.
            shell = r.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                           GLib.Variant("(s)", ("org.kde.plasmashell",)), "(s)")[0]
            wait_until(lambda: any(c["sender"] == shell and c["destination"] == name for c in r.item_reads()), 30, 0.2,
                       "Plasma's tray to read the item")
            props = self.item_call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                   GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")[0]
            self.assertEqual(props["ToolTip"][2], "Vellmora")
            _, (_, _, entries) = self.item_call(name, props["Menu"], MENU_IFACE, "GetLayout",
                                                GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
            self.assertEqual([p.get("label") for _, p, _ in entries if p.get("type") != "separator"], LABELS)

        r.login()
        with self.subTest(check="opening up"):
            # Maximized: the window fills the work area Plasma's panel leaves, and the player may resize it.
            w = self.game_window(client, resizeable=True)
            wait_until(lambda: self.game_window(client)["width"] == w["area"][2]
                       and self.game_window(client)["height"] == w["area"][3], 20, 0.2, "the window to open up")
            self.assertTrue(self.game_window(client)["maximizable"])

        with self.subTest(check="title"):
            wait_until(lambda: self.game_window(client)["caption"].startswith(TITLE_START), 20, 0.2, "the title")

        with self.subTest(check="hot keys"):
            r.page_invoke("plugin:app|name", match=GAME_PATH)  # the client page's steps are over
            if self.SESSION == "wayland":
                # Bound through KDE's portal when the session is made: the desktop never got a
                # BindShortcuts (which opens its shortcut settings over the game), and nothing failed.
                created = wait_until(lambda: r.portal_calls("CreateSession"), 20, 0.2, "the hot-key session")
                self.assertEqual(len(created), 1)
                # Esc is not among them: it is the game's only in full screen, in the game window.
                self.assertEqual(sorted(created[0]["shortcuts"]), ["alt+a", "f11"])
                # A page's key joins them: the session is made again with it, still without
                # BindShortcuts; a real press reaches the page, and the key leaves with the page's call.
                r.site.eval("window.__presses = []; return true;", match=GAME_PATH)
                self.assertEqual(r.page_call("__VLMR__.globalShortcut.register('ctrl+f5',"
                                             " (e) => window.__presses.push(e.state))", GAME_PATH, timeout=20),
                                 {"value": None})
                self.assertEqual(len(r.portal_calls("CreateSession")), 2)
                self.assertEqual(sorted(r.portal_calls("CreateSession")[1]["shortcuts"]),
                                 ["alt+a", "control+f5", "f11"])
                r.press("ctrl+F5")
                wait_until(lambda: r.site.eval("return window.__presses;", match=GAME_PATH) == ["Pressed", "Released"],
                           20, 0.2, "the page's key")
                self.assertEqual(r.page_call("__VLMR__.globalShortcut.unregister('ctrl+f5')", GAME_PATH),
                                 {"value": None})
                wait_until(lambda: len(r.portal_calls("CreateSession")) == 3, 20, 0.2, "the session without it")
                self.assertEqual(sorted(r.portal_calls("CreateSession")[2]["shortcuts"]), ["alt+a", "f11"])
                self.assertEqual(r.portal_calls("BindShortcuts"), [])
            self.assertEqual(own_lines(client), [])
            r.press("alt+a")
            self.gone(client)
            # Global: the hidden window has no focus, yet the key brings it back.
            r.press("alt+a")
            self.game_window(client)
            r.press("F11")
            w = self.game_window(client, full_screen=True)
            self.assertEqual((w["width"], w["height"]), r.screen)
            # Esc is taken once the client has heard of full screen: a round trip through its UI thread.
            r.page_invoke("plugin:app|name", match=GAME_PATH)
            r.press("Escape")
            self.game_window(client, full_screen=False)

        with self.subTest(check="close confirmation: minimize to the tray, the tray brings it back"):
            r.close_in_kwin(client)
            self.assertEqual(len(self.confirmation(client)), 1)
            shown = wait_until(lambda: a11y(r, "dialogs", str(client.pid)), 10, 0.2, "the dialog's texts")
            self.assertIn(CONFIRM_MESSAGE, shown[0]["labels"])
            self.assertEqual(sorted(shown[0]["buttons"]), sorted([TO_TRAY, CLOSE_GAME]))
            a11y(r, "press", str(client.pid), TO_TRAY)
            self.gone(client)
            # A left click on the icon: Plasma's tray calls Activate.
            self.item_call(name, path, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
            self.game_window(client)

        with self.subTest(check="close confirmation closed without an answer"):
            r.close_in_kwin(client)
            self.confirmation(client)
            r.close_in_kwin(client, title=CONFIRM)
            self.gone(client)
            self.assertTrue(client.alive())

        with self.subTest(check="second launch"):
            second = r.start_client(name="second")
            self.assertEqual(second.wait(30), 0)
            self.game_window(client)

        with self.subTest(check="notification on Plasma's server"):
            sent = r.page_invoke("plugin:notification|notify",
                                 {"options": {"title": "Vellmora 测试", "body": "第二封信"}}, match=GAME_PATH)
            self.assertNotIn("error", sent)
            got = wait_until(lambda: [n for n in r.notifications() if n["summary"] == "Vellmora 测试"
                                      and n["id"]], 20, 0.2, "Plasma's notification server to answer")
            self.assertEqual(len(got), 1)
            self.assertEqual(got[0]["body"], "第二封信")
            # Listed for the game: Plasma files it under the desktop entry.
            self.assertEqual(got[0]["hints"].get("desktop-entry"), IDENTITY)
            # Plasma shows it: a notification window of the shell's.
            wait_until(lambda: [w for w in r.kwin_windows() if w["notification"]], 20, 0.2,
                       "Plasma's notification popup")

        with self.subTest(check="close confirmation: close the game"):
            r.close_in_kwin(client)
            self.confirmation(client)
            wait_until(lambda: a11y(r, "dialogs", str(client.pid)), 20, 0.2, "the dialog's texts")
            a11y(r, "press", str(client.pid), CLOSE_GAME)
            self.assertEqual(client.wait(20), 0)


class PlasmaWaylandTest(PlasmaLane, rig.RigTestCase):
    SESSION = "wayland"


class PlasmaX11Test(PlasmaLane, rig.RigTestCase):
    SESSION = "x11"


if __name__ == "__main__":
    unittest.main()
