"""The client on a Wayland desktop (weston, headless): the login page, the game page that opens up to
the whole screen and takes the server's title, the tray item, and the hot keys, through the desktop
portal when it binds them and as window-local keys when it cannot. The window is read from the
page's own view and the bridge's window queries; keys come from the compositor's test seat (real
Wayland key events to the focused window) or from the tests' portal backend."""

import re

import rig
from rig import CONFIRM_TITLE, LOGIN_PATH, wait_until
from test_hotkeys import CLOSE_GAME, CONFIRM_MESSAGE, TO_TRAY, a11y
from test_tray import Panel
from wayland_rig import WaylandTestCase

CLIENT_PAGE = rig.GAME_PATH
SCREEN = (1365, 768)
# The keys the portal binds: Esc is not among them, as it is the game's only in full screen, where the
# game window has the keyboard focus.
GAME_KEYS = {"f11": ("进入或退出全屏", "F11"), "alt+a": ("老板键：隐藏或显示游戏窗口", "ALT+a")}

# The notification that tells the player of keys the desktop does not give.
FOCUS_ONLY = "快捷键无法全局使用"
FOCUS_ONLY_BODY = " 只在游戏窗口处于前台时有效。用 Alt+A 隐藏游戏后，请点击托盘图标找回。"

# A page that takes full screen on the A key (a key press counts as the gesture it needs).
FULL_SCREEN_ON_A = """<!doctype html><html><head><meta charset="utf-8"><title>landing</title>
<script src="/site.js"></script></head><body><script>
addEventListener('keydown', (e) => { if (e.key === 'a') document.documentElement.requestFullscreen(); });
</script></body></html>"""

# Records, in the page, the heights its view takes: full screen is the screen's whole height.
SIZE_LOG = ("window.__heights = [innerHeight];"
            "if (!window.__sizeLog) { window.__sizeLog = true;"
            " addEventListener('resize', () => window.__heights.push(innerHeight)); }"
            "return true;")

# Records, in the page, the keys that reach it.
KEY_LOG = ("window.__keys = window.__keys || [];"
           "if (!window.__keyLog) { window.__keyLog = true;"
           " addEventListener('keydown', (e) => window.__keys.push(e.key), true); }"
           "return true;")


# GTK inside WebKit's sandboxed web process reads the desktop's settings through the portal, and says
# so when the portal has no Settings (the tests' portal has none); that line is GTK's, not the client's.
GTK_PORTAL_SETTINGS = re.compile(
    r"^\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: [\d:.]+: Failed to read portal settings: ")


def own_lines(client):
    """The client's own lines on its standard error."""
    return [line for line in client.stderr().strip().splitlines() if not GTK_PORTAL_SETTINGS.match(line)]


class WaylandTest(WaylandTestCase):
    def start_game(self, r, panel=True):
        """The client on its login page, seen from the page; returns the client."""
        if panel:
            self.panel = Panel(r)
            self.addCleanup(self.panel.close)
        client = r.start_client()
        first = r.site.wait_load(LOGIN_PATH, timeout=60)
        self.assertEqual((first["width"], first["height"]), (600, 430))
        self.assertEqual(r.window_query("title"), "Vellmora")
        self.assertFalse(r.window_query("is_maximizable"))
        return client

    def enter_client_page(self, r, client):
        r.login()
        # The title is the first client page's last step before the hot keys.
        try:
            wait_until(lambda: str(self.query(r, "title")).startswith("双线12服"), 30, 0.2, "the server title")
        except TimeoutError:
            self.alive(client)  # a crash says so rather than timing out
            raise
        wait_until(lambda: self.query(r, "is_maximized"), 20, 0.1, "the window to maximize")
        self.assertTrue(client.alive(), client.stderr())

    def alive(self, client):
        if not client.alive():
            raise AssertionError(f"the client ended with {client.returncode}: {client.stderr()[-2000:]}")
        return True

    def query(self, r, command):
        return r.window_query(command, CLIENT_PAGE)

    def page_keys(self, r):
        return r.site.eval("return window.__keys;", match=CLIENT_PAGE)

    def wait_focus(self, r):
        wait_until(lambda: r.keyboard_focused() and self.query(r, "is_focused"), 20, 0.1, "the keyboard focus")

    def check_full_screen_keys(self, r, tap, hold, leave=None):
        """F11 switches full screen on and off, once for a held key however often it repeats; Esc
        leaves it. tap(key) and hold(key) press a key briefly and for a while; leave() presses Esc
        (tap by default)."""
        def full():
            return self.query(r, "is_fullscreen")

        def switches():
            """Full screen on (True) or off (False), each time the page's height changed between them."""
            out = []
            for h in r.site.eval("return window.__heights;", match=CLIENT_PAGE):
                if not out or out[-1] != (h == SCREEN[1]):
                    out.append(h == SCREEN[1])
            return out
        tap("f11")
        wait_until(full, 10, 0.1, "full screen")
        wait_until(lambda: r.site.eval("return innerHeight;", match=CLIENT_PAGE) == SCREEN[1], 10, 0.1,
                   "the page at full screen")
        r.site.eval(SIZE_LOG, match=CLIENT_PAGE)
        hold("f11")
        # The tap after the hold must come after whatever the hold did: the page saw the hold switch
        # full screen off once, then the tap switch it on.
        tap("f11")
        wait_until(full, 10, 0.1, "full screen again")
        wait_until(lambda: switches()[-1:] == [True] and len(switches()) > 1, 10, 0.1, "the page at full screen again")
        self.assertEqual(switches(), [True, False, True], "a held F11 switched more than once")
        (leave or (lambda: tap("escape")))()
        wait_until(lambda: not full(), 10, 0.1, "Esc to leave full screen")

    def test_without_the_portal_the_keys_act_in_the_focused_window(self):
        # The portal runs with no backend for hot keys: it offers no GlobalShortcuts interface.
        r = self.make_wayland_rig(portal="empty")
        notes = rig.Notifications(r)
        client = self.start_game(r)
        self.panel.item()
        self.assertEqual(self.panel.properties()["ToolTip"][2], "Vellmora")

        # On the login page nothing is registered: F11 reaches the page and changes nothing.
        wait_until(r.keyboard_focused, 20, 0.1, "the keyboard focus")
        r.site.eval(KEY_LOG, match=LOGIN_PATH)
        r.press("f11")
        wait_until(lambda: r.site.eval("return window.__keys;", match=LOGIN_PATH) == ["F11"], 10, 0.1,
                   "F11 in the login page")
        self.assertFalse(r.window_query("is_fullscreen"))

        # The game page opens up to the screen and takes the title; it did not crash on the way.
        self.enter_client_page(r, client)
        for query in ("is_maximizable", "is_resizable", "is_visible"):
            self.assertTrue(self.query(r, query), query)
        wait_until(lambda: r.site.eval("return innerWidth;", match=CLIENT_PAGE) == SCREEN[0], 20, 0.1,
                   "the page to fill the screen's width")
        self.assertGreater(r.site.eval("return innerHeight;", match=CLIENT_PAGE), SCREEN[1] - 100)

        # One line says the keys are not global; the game runs on. Esc is not among them: it is the
        # game's only in full screen, in the game window.
        lines = wait_until(lambda: own_lines(client), 20, 0.1, "the hot-key report")
        self.assertEqual(len(lines), 1, lines)
        for name in ("f11", "alt+a", "GlobalShortcuts"):
            self.assertIn(name, lines[0])
        self.assertNotIn("escape", lines[0])
        # The player is told once, in a notification.
        told = wait_until(lambda: notes.calls("Notify"), 10, 0.1, "the notification")
        self.assertEqual([(n["summary"], n["body"]) for n in told], [(FOCUS_ONLY, "F11、Alt+A" + FOCUS_ONLY_BODY)])

        # F11, Esc and Alt+A act while the window has the keyboard focus, before the page sees them.
        self.wait_focus(r)
        r.site.eval(KEY_LOG, match=CLIENT_PAGE)
        # The window repeats a held key itself.
        self.check_full_screen_keys(r, r.press, lambda key: r.press(key, hold=1.2))
        # Keys nobody registered still reach the page, and Esc out of full screen; the game's keys
        # never did.
        r.press("escape", "a")
        wait_until(lambda: self.page_keys(r) == ["Escape", "a"], 10, 0.1, "Esc and the A key in the page")

        r.press("alt+a")
        wait_until(lambda: not self.query(r, "is_visible"), 10, 0.1, "the boss key to hide the window")
        # A hidden window has no focus for the key; the tray brings it back.
        self.panel.activate()
        wait_until(lambda: self.query(r, "is_visible"), 10, 0.1, "the tray to show the window")
        self.assertEqual(len(own_lines(client)), 1)
        self.assertEqual(len(notes.calls("Notify")), 1)
        self.assertTrue(client.alive())

    def test_close_confirmation(self):
        r = self.make_wayland_rig(portal="empty", log_protocol=True)
        client = self.start_game(r)
        self.panel.item()
        wait_until(r.keyboard_focused, 20, 0.1, "the keyboard focus")
        # The compositor matches the window to the desktop entry by its app id.
        self.assertEqual(r.app_ids(), ["vlmr.korvane.com"])

        def confirmation():
            shown = wait_until(lambda: a11y(r, "dialogs", str(client.pid)), 10, 0.1, "the close confirmation")
            # The title is drawn by the dialog itself here (client-side decorations): one more label.
            self.assertEqual([(d["labels"], d["buttons"]) for d in shown],
                             [([CONFIRM_TITLE, CONFIRM_MESSAGE], [TO_TRAY, CLOSE_GAME])])

        # "Minimize to tray" hides the window; the tray brings it back.
        r.close_focused()
        confirmation()
        a11y(r, "press", str(client.pid), TO_TRAY)
        wait_until(lambda: not r.window_query("is_visible"), 10, 0.1, "the window to hide")
        self.assertEqual(a11y(r, "dialogs", str(client.pid)), [])
        self.assertEqual(set(r.app_ids()), {"vlmr.korvane.com"}, "the dialog's app id")
        self.panel.activate()
        wait_until(lambda: r.window_query("is_visible"), 10, 0.1, "the tray to show the window")

        # "Close the game" ends it with 0.
        wait_until(r.keyboard_focused, 20, 0.1, "the keyboard focus back")
        r.close_focused()
        confirmation()
        a11y(r, "press", str(client.pid), CLOSE_GAME)
        self.assertEqual(client.wait(20), 0)

    def test_reload_keys_reload_once_per_press(self):
        r = self.make_wayland_rig()
        self.start_game(r, panel=False)
        wait_until(r.keyboard_focused, 20, 0.1, "the keyboard focus")

        def reload(*keys, hold=0.0):
            requests = len(r.site.requests())
            r.site.mark()
            r.press(*keys, hold=hold)
            r.site.wait_load(LOGIN_PATH, timeout=30)
            return [q for q in r.site.requests()[requests:] if q.get("path") == LOGIN_PATH]

        for keys, cache in (("f5", None), ("ctrl+r", None), ("shift+f5", "no-cache"), ("ctrl+shift+r", "no-cache")):
            got = reload(keys)
            self.assertEqual([q["cache_control"] for q in got], [cache], keys)
        # The window repeats a held key itself; the hold reloads once, and the tap after it once more.
        requests = len(r.site.requests())
        reload("f5", hold=1.2)
        reload("f5")
        self.assertEqual(len([q for q in r.site.requests()[requests:] if q.get("path") == LOGIN_PATH]), 2)

    def test_the_portal_binds_the_keys_once_and_delivers_them(self):
        r = self.make_wayland_rig(portal=True)
        client = self.start_game(r)
        self.enter_client_page(r, client)

        # One session, one bind of F11 and Alt+A (Esc is not bound there) with the game's descriptions and
        # triggers.
        wait_until(r.bound, 20, 0.1, "the keys to be bound")
        self.assertEqual(len(r.bound()), 1, r.bound())
        self.assertEqual(len(r.backend_events("session")), 1)
        bind = r.bound()[0]
        self.assertEqual(bind["session"], r.backend_events("session")[0]["session"])
        self.assertEqual({i: (o["description"], o["preferred_trigger"]) for i, o in bind["shortcuts"]}, GAME_KEYS)

        # Activated again before Deactivated is the same hold. Esc, in full screen, is the game window's.
        self.wait_focus(r)
        self.check_full_screen_keys(r, r.activate, lambda key: r.activate(key, hold=0.3, repeat=2),
                                    leave=lambda: r.press("escape"))
        r.activate("alt+a")
        wait_until(lambda: not self.query(r, "is_visible"), 10, 0.1, "the boss key to hide the window")
        r.activate("alt+a")
        wait_until(lambda: self.query(r, "is_visible"), 10, 0.1, "the boss key to show the window")

        # A page's key joins the same session, reaches the page, and leaves with it.
        r.site.eval("window.__presses = [];"
                    "__VLMR__.globalShortcut.register('ctrl+f5', (e) => window.__presses.push(e.state))"
                    ".then(() => { window.__registered = true; }, (e) => { window.__registered = String(e); });"
                    "return true;", match=CLIENT_PAGE)
        self.assertIs(wait_until(lambda: r.site.eval("return window.__registered;", match=CLIENT_PAGE), 20, 0.1,
                                 "the page's registration"), True)
        second = r.bound()[-1]
        self.assertEqual(len(r.bound()), 2)
        self.assertEqual(second["session"], bind["session"])
        # Its id is the key's canonical name; the description is the game's, with the key as the page wrote it.
        self.assertEqual(dict(second["shortcuts"])["control+f5"], {"description": "游戏页面快捷键 ctrl+f5",
                                                                    "preferred_trigger": "CTRL+F5"})
        self.assertEqual(len(second["shortcuts"]), 3)
        r.activate("control+f5")
        wait_until(lambda: r.site.eval("return window.__presses;", match=CLIENT_PAGE) == ["Pressed", "Released"],
                   10, 0.1, "the page's key")
        self.assertEqual(r.page_call("__VLMR__.globalShortcut.unregister('ctrl+f5')", CLIENT_PAGE), {"value": None})
        wait_until(lambda: len(r.bound()) == 3, 10, 0.1, "the keys bound again without the page's")
        self.assertEqual(sorted(i for i, _ in r.bound()[-1]["shortcuts"]), sorted(GAME_KEYS))

        self.assertEqual(own_lines(client), [])
        self.assertEqual(len(r.backend_events("session")), 1)
        # Quitting from the tray ends the game, and with it its portal session.
        self.panel.pick("退出")
        self.assertEqual(client.wait(20), 0)
        wait_until(lambda: r.backend_events("closed"), 10, 0.1, "the session to close")

    def test_esc_leaves_a_full_screen_the_page_took_before_the_game_opened_up(self):
        r = self.make_wayland_rig(portal="empty")
        client = self.start_game(r, panel=False)
        wait_until(r.keyboard_focused, 20, 0.1, "the keyboard focus")
        # A first client page that sends the window on at once, before it opens up: the hot keys are
        # there, the window stays the fixed login window.
        r.site.add_page("/test/bounce.html", "<script>location.replace('/test/landing.html');</script>")
        r.site.add_page("/test/landing.html", FULL_SCREEN_ON_A)
        r.site.mark()
        r.navigate(rig.SITE_URL + "/test/bounce.html?is_client=1", match=LOGIN_PATH)
        r.site.wait_load("/test/landing.html", timeout=30)
        wait_until(lambda: own_lines(client), 20, 0.1, "the hot-key report: the keys are registered")
        page = "/test/landing.html"
        self.assertFalse(r.window_query("is_maximizable", page))

        def page_full():
            return r.site.eval("return !!document.fullscreenElement;", match=page)

        r.press("a")
        wait_until(lambda: r.window_query("is_fullscreen", page) and page_full(), 10, 0.1, "the page's full screen")
        r.press("escape")
        wait_until(lambda: not r.window_query("is_fullscreen", page) and not page_full(), 10, 0.1,
                   "Esc to leave the page's full screen")

    def test_an_x11_client_in_the_wayland_session_takes_its_keys_from_the_portal_or_tells_the_player(self):
        # Xwayland grabs would succeed and deliver only while an X window has the focus: the keys go
        # through the portal, and without one the player is told.
        for portal in (True, "empty"):
            with self.subTest(portal=portal):
                r = self.make_wayland_rig(portal=portal, xwayland=True)
                notes = rig.Notifications(r)
                client = r.start_client(env={"DISPLAY": r.xwayland_display, "GDK_BACKEND": "x11"})
                r.site.wait_load(LOGIN_PATH, timeout=60)
                self.enter_client_page(r, client)
                if portal is True:
                    wait_until(r.bound, 20, 0.1, "the keys to be bound")
                    self.assertEqual(sorted(i for i, _ in r.bound()[0]["shortcuts"]), sorted(GAME_KEYS))
                    r.activate("f11")
                    wait_until(lambda: self.query(r, "is_fullscreen"), 10, 0.1, "F11 from the portal")
                    self.assertEqual((own_lines(client), notes.calls("Notify")), ([], []))
                else:
                    lines = wait_until(lambda: own_lines(client), 20, 0.1, "the hot-key report")
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn("GlobalShortcuts", lines[0])
                    told = wait_until(lambda: notes.calls("Notify"), 10, 0.1, "the notification")
                    self.assertEqual([n["body"] for n in told], ["F11、Alt+A" + FOCUS_ONLY_BODY])
                self.assertTrue(client.alive())
                r.close()

    def test_keys_the_desktop_does_not_bind_are_reported_once_and_act_in_the_focused_window(self):
        # The player declines; or the desktop answers with none of the keys bound, which says
        # nothing about other programs holding them.
        refuse_all = [arg for key in GAME_KEYS for arg in ("--refuse", key)]
        for options, said in ((["--decline"], "the player declined them"),
                              (refuse_all, "the desktop's portal bound none of them")):
            with self.subTest(said=said):
                r = self.make_wayland_rig(portal=True, backend_options=options)
                notes = rig.Notifications(r)
                client = self.start_game(r, panel=False)
                self.enter_client_page(r, client)
                lines = wait_until(lambda: own_lines(client), 20, 0.1, "the hot-key report")
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(said, lines[0])
                self.assertNotIn("taken", lines[0])
                # The player is told once, in a notification.
                told = wait_until(lambda: notes.calls("Notify"), 10, 0.1, "the notification")
                self.assertEqual([(n["summary"], n["body"]) for n in told],
                                 [(FOCUS_ONLY, "F11、Alt+A" + FOCUS_ONLY_BODY)])
                self.wait_focus(r)
                self.check_full_screen_keys(r, r.press, lambda key: r.press(key, hold=1.2))
                self.assertEqual((len(own_lines(client)), len(notes.calls("Notify"))), (1, 1))
                self.assertTrue(client.alive())
                r.close()


if __name__ == "__main__":
    import unittest

    unittest.main()
