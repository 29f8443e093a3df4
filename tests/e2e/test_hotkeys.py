"""The global hot keys and the close confirmation, as a player meets them: F11 and Alt+A act on the
game window from the client page on, whichever program is in front, and not before; Esc is the
game's only while it is in full screen, and every other program's (and the page's, and the close
confirmation's) elsewhere; a held key switches once; a combination another program holds is
told to the player once and the game runs on; the boss key silences the game; closing asks first, and each way of
answering does what it says."""

import os
import re

import rig
from rig import PYTHON, wait_until
from test_tray import Panel

E2E_DIR = os.path.dirname(os.path.abspath(__file__))
CLIENT_PAGE = rig.GAME_PATH
CONFIRM_TITLE = rig.CONFIRM_TITLE
CONFIRM_MESSAGE = "确认要关闭该游戏吗?"
CLOSE_GAME = "关闭游戏"
TO_TRAY = "最小化到系统托盘"
MODIFIER_KEYS = {"Shift", "Control", "Alt", "Meta", "Super", "Hyper", "ISO"}


class Probe:
    """Another program's window (GTK) that logs the keys it receives."""

    def __init__(self, r, title="key probe"):
        self.r = r
        self.proc = r.spawn([PYTHON, os.path.join(E2E_DIR, "keyprobe.py"), title], "keyprobe")
        self.window = r.wait_window(name="^" + title + "$")

    def focus(self):
        self.r.activate(self.window)

    def presses(self):
        """Names of the keys pressed so far, modifier keys left out."""
        names = [line.split()[1] for line in self.proc.stdout().splitlines() if line.startswith("press ")]
        return [n for n in names if n.split("_")[0] not in MODIFIER_KEYS]


def grab_state(r, key, mods=""):
    """"taken" when some X client holds the combination (lock keys off), else "free"."""
    return r.x(PYTHON, os.path.join(E2E_DIR, "xgrab.py"), "check", key, mods).strip()


a11y = rig.a11y


class HotKeyTest(rig.RigTestCase):
    def start_game(self, r):
        return r.start_on_login()

    def enter_client_page(self, r, w):
        r.login()
        # The hot keys are registered right after the title is set, on the first client page.
        r.client_page_settled(w)
        self.assertTrue(r.title(w).startswith("双线12服"), r.title(w))
        self.assertEqual(grab_state(r, "F11"), "taken")

    def fullscreen(self, r, w):
        return "FULLSCREEN" in r.wm_state(w)

    def settled(self, r, w, full):
        """Waits for the window to be in full screen or out of it, and for the client to have heard:
        the window manager's word reaches the client before a round trip through its UI thread."""
        wait_until(lambda: self.fullscreen(r, w) == full, 10, 0.1, "full screen" if full else "full screen off")
        self.assertEqual(r.page_invoke("plugin:app|name", match=CLIENT_PAGE), {"value": "Vellmora"})

    def test_keys_act_from_the_client_page_on_whichever_program_is_in_front(self):
        r = self.make_rig()
        client, w = self.start_game(r)
        probe = Probe(r)

        # Before the client page nothing is grabbed: the keys reach the program in front.
        for key, mods in (("F11", ""), ("Escape", ""), ("a", "alt")):
            self.assertEqual(grab_state(r, key, mods), "free", key)
        probe.focus()
        r.key("F11", "Escape", "alt+a")
        wait_until(lambda: probe.presses()[-3:] == ["F11", "Escape", "a"], 10, 0.1, "the probe's keys")
        # This server repeats a held key: the probe sees several presses for one hold.
        before = len(probe.presses())
        r.x("xdotool", "keydown", "F11", "sleep", "1.5", "keyup", "F11")
        wait_until(lambda: len(probe.presses()) >= before + 3, 10, 0.1, "repeated presses")
        self.assertFalse(self.fullscreen(r, w))
        self.assertTrue(r.is_viewable(w))

        self.enter_client_page(r, w)
        self.assertEqual(grab_state(r, "a", "alt"), "taken")
        # Esc is not the game's out of full screen: the program in front gets it.
        self.assertEqual(grab_state(r, "Escape"), "free")
        probe.focus()
        r.key("Escape")
        wait_until(lambda: probe.presses()[-1:] == ["Escape"], 10, 0.1, "Esc at the probe")
        watch = r.watch_window(w)
        normal = r.geometry(w)[2:4]
        full = r.screen

        # F11 switches full screen on and off from the probe's focus; Esc is taken from every program
        # while the game is in full screen, where it leaves it, and given back after.
        r.key("F11")
        self.settled(r, w, True)
        r.key("F11")
        self.settled(r, w, False)
        r.key("F11")
        self.settled(r, w, True)
        self.assertEqual(grab_state(r, "Escape"), "taken")
        probe.focus()
        seen = len(probe.presses())
        r.key("Escape")
        self.settled(r, w, False)
        self.assertEqual(grab_state(r, "Escape"), "free")
        self.assertEqual(probe.presses()[seen:], [])
        # Esc out of full screen goes to the program in front and does nothing to the game: the F11
        # after it switches full screen on, and nothing else happened to the window in between.
        probe.focus()
        since = watch.mark()
        r.key("Escape")
        wait_until(lambda: probe.presses()[seen:] == ["Escape"], 10, 0.1, "Esc at the probe")
        r.key("F11")
        self.settled(r, w, True)
        watch.sync()
        self.assertEqual((watch.sizes(since), "Unmap" in watch.kinds(since)), ([full], False))
        r.key("Escape")
        self.settled(r, w, False)

        # Combinations that are not registered still belong to the program in front.
        probe.focus()
        r.key("shift+F11", "ctrl+Escape", "alt+shift+a")
        wait_until(lambda: probe.presses()[-3:] == ["F11", "Escape", "A"], 10, 0.1, "unregistered combinations")
        self.assertFalse(self.fullscreen(r, w))
        seen = len(probe.presses())

        # A held F11 (long enough for the server to repeat it) switches once: the window went full
        # screen and back only once Esc came after the hold.
        since = watch.mark()
        r.x("xdotool", "keydown", "F11", "sleep", "1.5", "keyup", "F11")
        self.settled(r, w, True)
        r.key("Escape")
        self.settled(r, w, False)
        watch.sync()
        self.assertEqual(watch.sizes(since), [full, normal], "full screen flickered")

        # Alt+A hides the window, and brings it back in front on the next press.
        probe.focus()
        r.key("alt+a")
        wait_until(lambda: r.hidden(w), 10, 0.1, "the boss key to hide the window")
        # F11 still switches a hidden window: only the maximizable flag counts.
        r.key("F11")
        r.key("alt+a")
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the boss key to show the window")
        wait_until(lambda: r.x("xdotool", "getactivewindow").strip() == str(w), 10, 0.1, "the window in front")
        self.settled(r, w, True)
        r.key("Escape")
        self.settled(r, w, False)

        # None of the game's keys reached the probe while they were the game's: a key nobody holds,
        # pressed after them, is the first the probe sees.
        probe.focus()
        r.key("F10")
        wait_until(lambda: probe.presses()[seen:], 10, 0.1, "the probe's next key")
        self.assertEqual(probe.presses()[seen:], ["F10"])

        # Another keyboard layout moves A to another key: the boss key follows it.
        r.x("setxkbmap", "fr")
        # The old key is let go in the same step that grabs the new one: once it is free, a round trip
        # through the UI thread comes after that step, and only then is the new key probed.
        wait_until(lambda: grab_state(r, "q", "alt") == "free", 10, 0.1, "Alt+A let go on its old key")
        self.assertEqual(r.page_invoke("plugin:app|name", match=CLIENT_PAGE), {"value": "Vellmora"})
        self.assertEqual(grab_state(r, "a", "alt"), "taken")
        r.key("alt+a")
        wait_until(lambda: not r.is_viewable(w), 10, 0.1, "the boss key on the new layout")
        r.key("alt+a")
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the boss key on the new layout")
        self.assertTrue(client.alive())

    def test_keys_held_elsewhere_are_told_to_the_player_once_and_the_game_runs_on(self):
        r = self.make_rig()
        notes = rig.Notifications(r)
        holders = [r.spawn([PYTHON, os.path.join(E2E_DIR, "xgrab.py"), "hold", *key], "xgrab")
                   for key in (("a", "alt"), ("Escape",))]
        for holder in holders:
            wait_until(lambda: holder.stdout().strip(), 10, 0.1, "the other program's grab")
            self.assertEqual(holder.stdout().strip(), "grabbed")

        client, w = self.start_game(r)
        self.enter_client_page(r, w)
        lines = wait_until(lambda: client.stderr().strip().splitlines(), 10, 0.1, "the registration error")
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("alt+a", lines[0].lower())
        # The player is told in a notification of the game's own, naming the key another program
        # holds (the X server gives it to that program wherever the focus is).
        told = wait_until(lambda: notes.calls("Notify"), 10, 0.1, "the notification")
        self.assertEqual([(n["app"], n["icon"], n["desktop_entry"], n["summary"], n["body"]) for n in told],
                         [("Vellmora", "vlmr.korvane.com", "vlmr.korvane.com", "快捷键无法全局使用",
                           "Alt+A 已被其他程序占用。")])

        # The other keys work; Alt+A stays with the program that holds it: the F11 after it switches
        # the window, which never hid in between.
        watch = r.watch_window(w)
        since = watch.mark()
        r.key("alt+a")
        r.key("F11")
        self.settled(r, w, True)
        watch.sync()
        self.assertNotIn("Unmap", watch.kinds(since))
        # Esc, held elsewhere too, is refused as full screen begins, and again each time: said once.
        lines = wait_until(lambda: client.stderr().strip().splitlines()[1:], 10, 0.1, "the Esc refusal")
        self.assertIn("escape", lines[0].lower())
        r.key("F11")
        self.settled(r, w, False)
        r.key("F11")
        self.settled(r, w, True)
        r.key("F11")
        self.settled(r, w, False)
        self.assertEqual(len(client.stderr().strip().splitlines()), 2, client.stderr())
        self.assertEqual(len(notes.calls("Notify")), 1)
        self.assertTrue(client.alive())

    def test_keys_act_with_num_lock_and_caps_lock_on(self):
        r = self.make_rig()
        client, w = self.start_game(r)
        self.enter_client_page(r, w)

        def leds():
            # Bit 0 is Caps Lock, bit 1 Num Lock.
            return int(re.search(r"LED mask:\s+([0-9a-f]+)", r.x("xset", "q")).group(1), 16) & 3

        for locks, mask in ((["Num_Lock"], 2), (["Caps_Lock"], 1), (["Num_Lock", "Caps_Lock"], 3)):
            with self.subTest(locks=locks):
                r.key(*locks)
                wait_until(lambda: leds() == mask, 10, 0.1, "the lock keys on")
                r.key("F11")
                self.settled(r, w, True)
                r.key("Escape")
                self.settled(r, w, False)
                r.key("alt+a")
                wait_until(lambda: r.hidden(w), 10, 0.1, "Alt+A to hide with the lock on")
                r.key("alt+a")
                wait_until(lambda: r.is_viewable(w), 10, 0.1, "Alt+A to show with the lock on")
                r.key(*locks)
                wait_until(lambda: leds() == 0, 10, 0.1, "the lock keys off")
        self.assertTrue(client.alive())

    def test_the_boss_key_silences_the_game_and_gives_back_the_players_choice(self):
        r = self.make_rig()
        r.start_pulseaudio()
        panel = Panel(r)
        self.addCleanup(panel.close)
        client, w = self.start_game(r)
        self.enter_client_page(r, w)
        # The keys stay once registered: the tone page plays with them.
        r.site.mark()
        r.navigate(rig.SITE_URL + "/test/tone.html?freq=440&gain=0.5", match=CLIENT_PAGE)
        r.site.wait_report({"event": "audio", "state": "running"}, timeout=30)

        def sounding():
            wait_until(lambda: r.sound_level(0.3) > 0.3, 20, 0, "the tone")

        def silent(what):
            wait_until(lambda: r.sound_level(0.3) < 0.001, 20, 0, what)

        def mark():
            return panel.entry("静音模式")[1]["toggle-state"]

        def hide():
            r.key("alt+a")
            wait_until(lambda: r.hidden(w), 10, 0.1, "the boss key to hide the window")
            silent("silence while hidden")

        sounding()
        # Each way back gives the sound back: Alt+A, the tray's left click, a second launch.
        for back in ("alt+a", "tray", "second launch"):
            with self.subTest(back=back):
                hide()
                if back == "alt+a":
                    r.key("alt+a")
                elif back == "tray":
                    panel.activate()
                else:
                    self.assertEqual(r.start_client(name="again").wait(30), 0)
                wait_until(lambda: r.is_viewable(w), 10, 0.1, "the window back")
                sounding()

        # The player's own mute holds across the boss key: muted before, muted after.
        panel.pick("静音模式")
        wait_until(lambda: mark() == 1, 10, 0.1, "the check mark")
        silent("mute mode")
        hide()
        r.key("alt+a")
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the window back")
        self.assertLess(r.sound_level(0.5), 0.001)
        # Unmuted in the tray while hidden: still silent until the game is back, then as chosen.
        hide()
        panel.pick("静音模式")
        wait_until(lambda: mark() == 0, 10, 0.1, "the check mark to go")
        self.assertLess(r.sound_level(0.5), 0.001)
        r.key("alt+a")
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "the window back")
        sounding()
        self.assertTrue(client.alive())

    def confirm_dialog(self, r, client):
        """Waits for the close confirmation and checks what it shows."""
        d = r.dialog(CONFIRM_TITLE)
        self.assertIn(d, client.windows())
        # No owner: the dialog is not transient for the game window.
        self.assertNotIn("WM_TRANSIENT_FOR", r.props(d, "WM_TRANSIENT_FOR"))
        shown = wait_until(lambda: a11y(r, "dialogs", str(client.pid)), 10, 0.1, "the dialog's contents")
        self.assertEqual(len(shown), 1, shown)
        self.assertEqual(shown[0]["labels"], [CONFIRM_MESSAGE])
        self.assertEqual(shown[0]["buttons"], [TO_TRAY, CLOSE_GAME])
        self.assertEqual(shown[0]["role"], "alert")
        self.assertEqual(len(shown[0]["icons"]), 1)
        return d

    def assert_kept_but_hidden(self, r, w, d, page):
        """The dialog went, the window is hidden (not minimized), and the game runs on: its page still
        reaches the window through the bridge, which finds it not visible."""
        wait_until(lambda: d not in r.find_windows(name=f"^{CONFIRM_TITLE}$"), 10, 0.1, "the dialog to go")
        wait_until(lambda: r.hidden(w), 10, 0.1, "the window to hide")
        self.assertEqual(r.page_invoke("plugin:window|is_visible", match=page), {"value": False})

    def test_close_confirmation(self):
        # A panel with a tray: "minimize to tray" hides the window there.
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)

        def start_with_icon():
            items = len(panel._events("registered"))
            client, w = self.start_game(r)
            wait_until(lambda: len(panel._events("registered")) > items, 30, 0.1, "the tray icon")
            return client, w

        # Esc in the dialog (the hot keys are not registered yet on the login page) and the dialog's
        # own close box: kept, hidden.
        for answer in (lambda d: r.key("Escape", window=d), r.close_window):
            client, w = start_with_icon()
            r.close_window(w)
            d = self.confirm_dialog(r, client)
            answer(d)
            self.assert_kept_but_hidden(r, w, d, rig.LOGIN_PATH)
            client.stop()

        # On the client page Esc is still the dialog's, also over a game in full screen (where Esc is
        # otherwise the game's): kept, hidden, and one Alt+A brings it back.
        client, w = start_with_icon()
        self.enter_client_page(r, w)
        for full in (False, True):
            with self.subTest(full_screen=full):
                if full:
                    r.key("F11")
                    self.settled(r, w, True)
                r.close_window(w)
                d = self.confirm_dialog(r, client)
                r.key("Escape", window=d)
                self.assert_kept_but_hidden(r, w, d, CLIENT_PAGE)
                r.key("alt+a")
                wait_until(lambda: r.is_viewable(w), 10, 0.1, "one Alt+A to bring the window back")
        # Still in full screen, and Esc the game's again: it leaves full screen.
        self.settled(r, w, True)
        r.key("Escape")
        self.settled(r, w, False)

        # "Minimize to tray" hides the game, one Alt+A brings it back, and "close the game" ends the
        # program with 0.
        r.close_window(w)
        d = self.confirm_dialog(r, client)
        a11y(r, "press", str(client.pid), TO_TRAY)
        self.assert_kept_but_hidden(r, w, d, CLIENT_PAGE)
        r.key("alt+a")
        wait_until(lambda: r.is_viewable(w), 10, 0.1, "one Alt+A to bring the window back")

        r.close_window(w)
        self.confirm_dialog(r, client)
        a11y(r, "press", str(client.pid), CLOSE_GAME)
        self.assertEqual(client.wait(20), 0)


if __name__ == "__main__":
    import unittest

    unittest.main()
