"""The client on GNOME Shell 43, as a player meets it there, on Wayland (a native Wayland client) and on
X11: the login window, opening up, the title, the tray icon the AppIndicator extension shows and its
menu, the close confirmation and its answers, a second launch, the hot keys (or, on Wayland, what the
client does without global keys), and a notification in the shell's message tray. What the player sees
is read from the shell itself (desktop_gnome.py); input is real X input to the screen."""

import rig
from desktop_gnome import GnomeTestCase
from rig import CONFIRM_TITLE, GAME_PATH, LOGIN_PATH, wait_until
from test_hotkeys import CLOSE_GAME, CONFIRM_MESSAGE, TO_TRAY, a11y
from test_page_load import TIP
from test_tray import LABELS

TITLE = "Vellmora"
APP_ID = "vlmr.korvane.com"


class GnomeLane:
    """The desktop lane's checks; each desktop of the table below runs all of them."""

    SESSION = None

    def start_game(self):
        """A GNOME session with the client on its login page; returns (rig, client, window, tray item)."""
        r = self.make_gnome_rig(self.SESSION)
        client = r.start_client()
        first = r.site.wait_load(LOGIN_PATH, timeout=60)
        self.assertEqual((first["width"], first["height"]), (600, 430))
        w = r.wait_game_window(client, lambda w: w["shown"] and w["focused"], what="the login window, focused")
        item = r.tray_item(TITLE)
        return r, client, w, item

    def enter_game(self, r, client):
        """Logs in; returns the game window once the shell shows it opened up."""
        r.login()
        area = r.work_area()
        w = r.wait_game_window(client, lambda w: w["maximized"] and w["rect"] == area
                               and w["title"].startswith("双线12服"),
                               what=f"the game window maximized over {area}, with the server's title")
        # A bridge call answered after that: the client page's one-time steps (hot keys) are over.
        self.assertEqual(r.page_invoke("plugin:app|name", match=GAME_PATH), {"value": TITLE})
        return w

    def ask_to_close(self, r, client, how="alt+F4"):
        """Closes the focused game as a player does, with Alt+F4 or a click on the title bar's × ("×");
        returns the confirmation, focused."""
        w = r.wait_game_window(client, lambda w: w["focused"], what="the game focused")
        if how == "×":
            x, y, width, _ = w["rect"]
            r.click_at(x + width - 19, y + 18)
        else:
            r.press(how)
        return wait_until(lambda: next((d for d in r.dialogs(client, CONFIRM_TITLE) if d["focused"]), None), 20, 0.1,
                          "the close confirmation, focused")

    def hidden(self, r, client):
        # Withdrawn, not minimized: the shell forgets the window (no dash or overview entry) until it
        # is shown again.
        return r.game_window(client) is None

    def back(self, r, client):
        w = r.game_window(client)
        return w is not None and w["shown"] and w["focused"]

    def test_login_opening_up_tray_menu_and_notification(self):
        r, client, w, item = self.start_game()
        # The small login window: neither maximizable nor resizable, titled with the game's name.
        self.assertEqual((w["title"], w["maximized"], w["resizable"], w["maximizable"]), (TITLE, False, False, False))
        self.assertEqual(w["x11"], self.SESSION == "x11")
        # The shell knows the window as the game's installed desktop entry (name and icon in the top bar).
        self.assertEqual((w["wm_class"], w["app"], w["app_name"]), (APP_ID, APP_ID + ".desktop", TITLE))

        # The tray icon in the top bar: one click opens its menu with the seven entries, mute unmarked.
        r.click_rect(item["rect"])
        menu = wait_until(lambda: r.tray_menu(item["key"]), 10, 0.1, "the tray menu to open")
        self.assertEqual([m["label"] for m in menu], LABELS)
        self.assertEqual([m["label"] for m in menu if m["checked"]], [])
        r.press("Escape")
        wait_until(lambda: r.tray_menu(item["key"]) is None, 10, 0.1, "the tray menu to close")
        # The extension took the item by its connection and object path: it watches no bus name of the
        # item's, whose report, coming in after the item was read, would lose the item's menu for good.
        self.assertRegex(item["key"], r"^appindicator-:\d+\.\d+@/StatusNotifierItem$")

        # Logged in, the window opens up to the screen, resizable, with the server's title.
        w = self.enter_game(r, client)
        self.assertTrue(w["resizable"])
        self.assertEqual(w["title"], "双线12服 - Vellmora" + TIP)
        self.assertEqual([i["title"] for i in r.status_items() if i["shown"]], [TITLE])

        # A notification from the game is listed in the shell's message tray.
        got = r.page_invoke("plugin:notification|notify",
                            {"options": {"title": "集结号", "body": "公会战开始了"}}, GAME_PATH)
        self.assertIn("value", got)
        listed = wait_until(lambda: [n for n in r.message_tray() if n["title"] == "集结号"], 15, 0.1,
                            "the notification in the message tray")
        self.assertEqual([(n["source"], n["app"], n["body"]) for n in listed],
                         [(TITLE, APP_ID + ".desktop", "公会战开始了")])
        self.assertTrue(client.alive())

    def test_close_confirmation_answers_tray_and_second_launch(self):
        r, client, _, item = self.start_game()
        self.enter_game(r, client)

        # The question, with its two answers, in front of the game.
        self.ask_to_close(r, client, "×")
        shown = a11y(r, "dialogs", str(client.pid))
        self.assertEqual(len(shown), 1)
        self.assertIn(CONFIRM_MESSAGE, shown[0]["labels"])
        self.assertEqual(shown[0]["buttons"], [TO_TRAY, CLOSE_GAME])

        # 最小化到系统托盘: the game leaves the screen, its icon stays; a double click on it brings it back.
        a11y(r, "press", str(client.pid), TO_TRAY)
        wait_until(lambda: self.hidden(r, client), 10, 0.1, "the game to hide")
        wait_until(lambda: not r.dialogs(client), 10, 0.1, "the question to go")
        self.assertTrue(r.tray_item(TITLE)["shown"])

        # Hidden, the game has no window the shell could match a notification by: it is still listed
        # as the game's (by its desktop entry), and Settings → Notifications lists the game.
        self.assertIn("value", r.page_invoke("plugin:notification|notify",
                                             {"options": {"title": "集结号", "body": "公会战开始了"}}, GAME_PATH))
        listed = wait_until(lambda: [n for n in r.message_tray() if n["title"] == "集结号"], 15, 0.1,
                            "the notification in the message tray")
        self.assertEqual([(n["source"], n["app"]) for n in listed], [(TITLE, APP_ID + ".desktop")])
        self.assertIn("'vlmr-korvane-com'",
                      r.gsettings_get("org.gnome.desktop.notifications", "application-children"))
        r.click_rect(item["rect"], repeat=2)
        wait_until(lambda: self.back(r, client), 10, 0.1, "a double click on the icon to bring the game back")
        self.assertIsNone(r.tray_menu(item["key"]), "the double click opened the menu as well")

        # In full screen, Esc answers 最小化到系统托盘 as well; hidden so, the game is launched again
        # from the desktop: the running game comes forward and the new process ends with 0.
        r.press("F11")
        r.wait_game_window(client, lambda w: w["fullscreen"], what="full screen")
        self.ask_to_close(r, client)
        r.press("Escape")
        wait_until(lambda: self.hidden(r, client), 10, 0.1, "Esc to hide the game")
        again = r.start_client(name="again")
        self.assertEqual(again.wait(30), 0, again.stderr())
        wait_until(lambda: self.back(r, client), 10, 0.1, "the second launch to bring the game forward")
        self.assertEqual(len([w for w in r.shell_windows() if w["title"].startswith("双线12服")]), 1)

        # 关闭游戏, the default answer (Return): the game ends with 0 and its icon leaves the top bar.
        self.ask_to_close(r, client)
        r.press("Return")
        self.assertEqual(client.wait(20), 0)
        wait_until(lambda: not [i for i in r.status_items() if i["title"] == TITLE], 10, 0.1, "the icon to go")

    def test_hot_keys(self):
        r, client, _, item = self.start_game()
        self.enter_game(r, client)

        def full_screen(on):
            wait_until(lambda: r.game_window(client)["fullscreen"] == on, 10, 0.1, f"full screen {on}")

        # F11 and Esc switch full screen, and Alt+A hides the game, while it has the focus. Esc is the
        # game's once the client has heard of full screen: a round trip through its UI thread.
        r.press("F11")
        full_screen(True)
        r.page_invoke("plugin:app|name", match=GAME_PATH)
        r.press("Escape")
        full_screen(False)
        r.press("alt+a")
        wait_until(lambda: self.hidden(r, client), 10, 0.1, "the boss key to hide the game")
        if self.SESSION == "x11":
            # The keys are the whole desktop's: Alt+A brings the hidden game back.
            r.press("alt+a")
            wait_until(lambda: self.back(r, client), 10, 0.1, "the boss key to bring the game back")
        else:
            # GNOME 43 has no GlobalShortcuts portal: the keys act only in the focused game, and the
            # client says so. The hidden game comes back through the command a player binds to a
            # custom shortcut in GNOME's settings, and through its tray icon.
            said = wait_until(lambda: [line for line in client.stderr().splitlines() if "cannot be global" in line],
                              10, 0.1, "the client to say the keys are not global")
            self.assertEqual(len(said), 1, said)
            for name in ('"f11"', '"alt+a"', "no GlobalShortcuts portal"):
                self.assertIn(name, said[0])
            # Esc is not among them: it is the game's only in full screen, in the game window.
            self.assertNotIn('"escape"', said[0])
            # The player is told in GNOME's message tray, once.
            told = wait_until(lambda: [n for n in r.message_tray() if n["title"] == "快捷键无法全局使用"], 15, 0.1,
                              "the hot-key notice in the message tray")
            self.assertEqual([(n["source"], n["body"]) for n in told],
                             [(TITLE, "F11、Alt+A 只在游戏窗口处于前台时有效。用 Alt+A 隐藏游戏后，请点击托盘图标找回。")])
            r.x(*rig.player_argv(["gapplication", "action", APP_ID, "boss-key"]))
            wait_until(lambda: self.back(r, client), 10, 0.1, "the boss-key action to bring the game back")
            r.press("alt+a")
            wait_until(lambda: self.hidden(r, client), 10, 0.1, "the boss key to hide the game again")
            r.click_rect(item["rect"], repeat=2)
            wait_until(lambda: self.back(r, client), 10, 0.1, "a double click on the icon to bring the game back")
        self.assertTrue(client.alive())


# The table: one test class per GNOME session.
for _name, _session in (("GnomeWaylandTest", "wayland"), ("GnomeX11Test", "x11")):
    globals()[_name] = type(_name, (GnomeLane, GnomeTestCase), {"SESSION": _session})


if __name__ == "__main__":
    rig.unittest.main()
