"""The real vlmr.exe under wine on Xvfb + openbox, against the stand-in WebView2 runtime: the login
window and the client page that opens it up, the hot keys with the window focused, the bridge's
judgement by the message's Source, mute, a second launch, and no runtime at all."""

import os
import unittest

import standin
from standin import rig

BUILD = os.environ["VLMR_BUILD_DIR"]
CLIENT = os.environ["VLMR_WINDOWS_CLIENT"]
SITE = "https://www.korvane.com"
LOGIN = SITE + "/vlmr/client/login.php"
GAME = SITE + "/vlmr/client/game.php"
TIP = (" - Korvane游戏   |   小提示：1.F11键进入全屏/Esc键取消全屏. 2.Alt + A 为老板键. "
       "3.按Ctrl+R键刷新游戏.")
OPEN_ACTIONS = {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}
SCREEN = (1365, 768)


def call(number, command, args=None, call_id=1):
    """A bridge call as the page's end of the bridge posts it."""
    import json
    envelope = json.dumps({"cmd": command, "args": args or {}})
    return f"call\n{number}\n{call_id}:{envelope}"


class ClientTest(unittest.TestCase):
    def start(self, registered=True, setup=()):
        """A desktop, the client on it and its stand-in, the login page shown: (desktop, client,
        session, window)."""
        d = standin.WineDesktop(BUILD, screen=SCREEN).start()
        self.addCleanup(d.close)
        control = d.control()
        if registered:
            d.register_runtime()
        client = d.run([CLIENT], env=control.env, name="vlmr")
        s = control.accept(setup=[{"cmd": "page", "uri": LOGIN, "title": "登录"}, *setup])
        s.wait("document", uri=LOGIN, timeout=30)
        w = d.wait_window(name="^Vellmora$", timeout=30)
        return d, client, s, w

    def enter_client_page(self, d, s, w, domain="s1s2"):
        """The player logs in: the page goes to a client page, and the window opens up."""
        address = f"{GAME}?is_client=1&domain={domain}"
        mark = s.mark()
        s.command("navigate", uri=address, user=True)
        s.wait("navigation_completed", since=mark, success=True, timeout=30)
        rig.wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= d.wm_state(w), 20, 0.1, "the maximize")
        return address

    def quiet(self, d, s, watch):
        """No change of the window on its way: a round trip through the client's UI thread (a
        stand-in command runs there) and the X server brings no further event."""
        seen = len(watch.events())
        s.state()
        watch.sync()
        return len(watch.events()) == seen

    def settled(self, d, s, w, watch, full, normal):
        """The window in full screen (the screen's size) or out of it (its maximized size), with the
        window manager, and quiet: under wine a switch passes through sizes of its own."""
        want = SCREEN if full else normal

        def steady():
            if ("FULLSCREEN" in d.wm_state(w)) != full or d.geometry(w)[2:4] != want:
                return False
            return self.quiet(d, s, watch) and d.geometry(w)[2:4] == want
        rig.wait_until(steady, 20, 0.1, f"full screen {'on' if full else 'off'} at {want}")

    def press(self, d, s, w, watch, key, full, normal):
        d.key(key)
        self.settled(d, s, w, watch, full, normal)

    def assert_entered_once(self, watch, since, normal):
        """Full screen came once after `since`: wine passes through sizes of its own on the way in and
        out, but a way out ends at the maximized size, which never came after the full screen's."""
        watch.sync()
        sizes = watch.sizes(since)
        self.assertIn(SCREEN, sizes)
        self.assertNotIn(normal, sizes[sizes.index(SCREEN):], f"full screen flickered: {sizes}")

    def test_login_window_opens_up_maximized_and_titled_on_the_client_page(self):
        d, client, s, w = self.start()
        g = d.geometry(w)
        self.assertEqual((g.width, g.height), (600, 430))
        self.assertEqual(d.allowed_actions(w) & OPEN_ACTIONS, set())
        hints = d.size_hints(w)
        self.assertEqual(hints.get("min"), hints.get("max"))
        # What the client set up in its webview before the first page.
        settings = s.state()["settings"]
        self.assertEqual((settings["AreDevToolsEnabled"], settings["IsZoomControlEnabled"]), (False, False))
        self.assertTrue(s.find("script_added"))

        self.enter_client_page(d, s, w)
        self.assertGreaterEqual(d.allowed_actions(w), OPEN_ACTIONS)
        hints = d.size_hints(w)
        self.assertFalse(hints.get("min") and hints.get("min") == hints.get("max"), hints)
        rig.wait_until(lambda: d.title(w) == "双线12服 - Vellmora" + TIP, 10, 0.1, "the title")
        self.assertTrue(client.alive())

    def test_hot_keys_act_with_the_window_focused(self):
        d, client, s, w = self.start()
        watch = d.watch_window(w)
        self.enter_client_page(d, s, w)
        # The maximize over first: a switch to full screen in the midst of it is another test's.
        rig.wait_until(lambda: self.quiet(d, s, watch), 20, 0.1, "the maximized window")
        normal = d.geometry(w)[2:4]
        d.activate(w)

        for key, full in (("F11", True), ("F11", False), ("F11", True), ("Escape", False)):
            self.press(d, s, w, watch, key, full, normal)

        # Shift+F11 is no key of the game's: the F11 after it is the one switch.
        since = watch.mark()
        d.key("shift+F11")
        self.press(d, s, w, watch, "F11", True, normal)
        self.assert_entered_once(watch, since, normal)
        self.press(d, s, w, watch, "Escape", False, normal)

        # A held F11, which the server repeats and wine hands on press by press, switches once.
        since = watch.mark()
        d.x("xdotool", "keydown", "F11", "sleep", "1.5", "keyup", "F11")
        self.settled(d, s, w, watch, True, normal)
        self.assert_entered_once(watch, since, normal)
        self.press(d, s, w, watch, "Escape", False, normal)

        # Alt+A hides the window and silences the game.
        mark = s.mark()
        d.key("alt+a")
        rig.wait_until(lambda: d.hidden(w), 10, 0.1, "the boss key to hide the window")
        self.assertTrue(s.wait("muted", since=mark)["value"])
        self.assertTrue(client.alive())

    def test_calls_are_judged_by_the_message_source(self):
        d, client, s, w = self.start()
        # From the login page, a page of the game's site: answered.
        mark = s.mark()
        s.command("message", source=LOGIN, string=call(7, "plugin:app|name"))
        answer = s.wait("posted", since=mark)["string"]
        self.assertEqual(answer, '7\n1"Vellmora"')
        # The same call with another Source, as a frame of another site would send it: refused.
        mark = s.mark()
        s.command("message", source="https://evil.example/page", string=call(8, "plugin:app|name"))
        answer = s.wait("posted", since=mark)["string"]
        self.assertEqual(answer, "8\n0the calling document is not the page shown in the window")

    def test_a_second_launch_brings_the_first_window_forward(self):
        d, client, s, w = self.start()
        d.x("xdotool", "windowminimize", "--sync", str(w))
        second = d.run([CLIENT], name="vlmr-second")
        self.assertEqual(second.wait(30), 0)
        self.assertTrue(client.alive())
        # Restored and shown, and in front.
        rig.wait_until(lambda: d.is_viewable(w), 10, 0.1, "the first window restored")
        rig.wait_until(lambda: d.focused(w), 10, 0.1, "the first window in front")

    def test_without_a_runtime_the_player_is_told_and_sent_to_the_download_page(self):
        d = standin.WineDesktop(BUILD, screen=SCREEN).start()
        self.addCleanup(d.close)
        opened = d.add_recorder("xdg-open")
        control = d.control()
        client = d.run([CLIENT], env=control.env, name="vlmr")
        # The dialog, titled with the product's name; its default button opens the download page.
        dialog = d.wait_window(name="^Vellmora$", timeout=30)
        d.key("Return", window=dialog)
        self.assertEqual(client.wait(30), 101)
        rig.wait_until(lambda: opened(), 20, 0.1, "the download page")
        self.assertEqual(opened(), [["https://developer.microsoft.com/microsoft-edge/webview2/"]])
        # No engine was loaded: nothing connected.
        control.listener.settimeout(0)
        with self.assertRaises(OSError):
            control.listener.accept()


if __name__ == "__main__":
    unittest.main()
