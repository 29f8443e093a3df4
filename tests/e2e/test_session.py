"""The client over a long desktop session: a second launch hands over to the running game, and the
desktop's services may be missing or go away (session bus, notification service, tray watcher, the X
server) without a crash or a hang."""

import json
import os
import signal
import subprocess

import rig
from rig import LOGIN_PATH, wait_until
from test_hotkeys import grab_state
from test_tray import Panel

CLIENT_PAGE = rig.GAME_PATH
RECORDER = os.path.join(rig.E2E_DIR, "notify_recorder.py")


def recorded(path):
    """The calls a notification recorder wrote to path."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def name_has_owner(r, name):
    return "boolean true" in r.x("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}")


class SessionTest(rig.RigTestCase):
    def back(self, r, w):
        return r.is_viewable(w) and r.wm_state_icccm(w) == "Normal" and r.focused(w)

    def wait_minimized(self, r, w, match=LOGIN_PATH):
        # WM_STATE says Iconic before the window manager has unmapped the window: a map request in
        # between would be lost, so wait for both.
        wait_until(lambda: r.wm_state_icccm(w) == "Iconic" and not r.is_viewable(w), 10, 0.05,
                   "the window to minimize")
        # The client learns it from the window manager's messages, which a loaded machine delivers
        # later than X shows it; a key pressed before then meets a window the client thinks in sight.
        wait_until(lambda: r.page_invoke("plugin:window|is_minimized", {"label": "main"}, match) == {"value": True},
                   10, 0.1, "the client to see its window minimized")

    def state(self, r, w):
        return (f"viewable {r.is_viewable(w)}, WM_STATE {r.wm_state_icccm(w)}, focused {r.focused(w)}, "
                f"_NET_WM_STATE {r.wm_state(w)}")

    def test_second_launch_brings_the_running_game_forward(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        first = r.start_client()
        w = first.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        panel.item()

        def hide_to_tray():
            r.close_window(w)
            r.answer_dialog(rig.CONFIRM_TITLE, "Escape")
            wait_until(lambda: not r.is_viewable(w), 10, 0.05, "the window to hide")

        def minimize():
            r.x("xdotool", "windowminimize", "--sync", str(w))
            self.wait_minimized(r, w)

        # Hidden to the tray or minimized by the player, then launched again from the menu: the running
        # game comes forward, and the new process ends with 0 without making a profile of its own (it
        # gets an empty one) or a window of its own.
        watch = r.watch_root()
        for what, put_away in (("hidden to the tray", hide_to_tray), ("minimized", minimize)):
            with self.subTest(what):
                put_away()
                fresh = os.path.join(r.tmp, "profile-" + put_away.__name__)
                os.makedirs(fresh)
                env = {"XDG_DATA_HOME": os.path.join(fresh, "data"), "XDG_CACHE_HOME": os.path.join(fresh, "cache")}
                since = watch.mark()
                again = r.start_client(env=env, name="again-" + put_away.__name__)
                self.assertEqual(again.wait(30), 0, again.stderr())
                wait_until(lambda: self.back(r, w), 10, 0.05, "the window to come forward")
                self.assertEqual(os.listdir(fresh), [])
                # The only top-level windows mapped meanwhile are the game's own.
                watch.sync()
                frame = r.frame_window(w)
                self.assertEqual({e[1] for e in watch.events(since=since) if e[0] in ("Create", "Map")} - {frame, w},
                                 set())

        # One game, one tray item, and the first client still answers its page.
        self.assertEqual(len(panel._events("registered")), 1)
        self.assertTrue(first.alive())
        self.assertEqual(r.page_invoke("plugin:app|name", {}), {"value": "Vellmora"})

    def start_client_page(self, r):
        """The client on the client page, its steps over; returns (client, window)."""
        client, w = r.start_on_login()
        r.login()
        r.client_page_settled(w)
        return client, w

    def test_second_launch_while_full_screen_and_while_the_close_is_asked(self):
        r = self.make_rig()
        first, w = self.start_client_page(r)
        r.key("F11")
        wait_until(lambda: "FULLSCREEN" in r.wm_state(w), 10, 0.1, "full screen")

        # Full screen: the launch hands over and the game stays as it was, in front.
        second = r.start_client(name="second")
        self.assertEqual(second.wait(30), 0, second.stderr())
        self.assertEqual(r.page_invoke("plugin:window|is_fullscreen", {"label": "main"}, CLIENT_PAGE),
                         {"value": True})
        wait_until(lambda: self.back(r, w), 10, 0.05, "the game in front")
        self.assertIn("FULLSCREEN", r.wm_state(w))
        r.key("Escape")
        wait_until(lambda: "FULLSCREEN" not in r.wm_state(w), 10, 0.1, "full screen off")

        # The close confirmation is open: the launch hands over, the question stays the only one and
        # its answer still counts.
        r.close_window(w)
        dialog = r.dialog(rig.CONFIRM_TITLE)
        third = r.start_client(name="third")
        self.assertEqual(third.wait(30), 0, third.stderr())
        self.assertEqual(r.page_invoke("plugin:app|name", match=CLIENT_PAGE), {"value": "Vellmora"})
        self.assertEqual([d for d in r.find_windows(name=f"^{rig.CONFIRM_TITLE}$") if d in first.windows()], [dialog])
        r.key("Return", window=dialog)
        self.assertEqual(first.wait(20), 0)

    def test_application_actions_act_as_the_hot_keys(self):
        # What a desktop without global keys for programs offers instead: a key binding of its own that
        # runs `gapplication action vlmr.korvane.com <action>` (GNOME's custom shortcuts).
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        client, w = r.start_on_login()
        panel.item()

        def action(name):
            # gapplication returns once the client has answered, that is, once the action has run.
            return subprocess.run(["gapplication", "action", "vlmr.korvane.com", name], env=r.env,
                                  capture_output=True, text=True, timeout=30)

        # Before the game's client page, full screen does nothing, as F11 does nothing there (the
        # client page's maximize comes after, and nothing would leave a full screen made before it).
        self.assertEqual(action("full-screen").returncode, 0)
        r.login()
        r.client_page_settled(w)
        self.assertNotIn("FULLSCREEN", r.wm_state(w))

        for _ in range(2):
            self.assertEqual(action("full-screen").returncode, 0)
            wait_until(lambda: "FULLSCREEN" in r.wm_state(w), 10, 0.1, "full screen")
            self.assertEqual(action("full-screen").returncode, 0)
            wait_until(lambda: "FULLSCREEN" not in r.wm_state(w), 10, 0.1, "full screen off")

            # The boss key hides the game, and brings it back in front.
            self.assertEqual(action("boss-key").returncode, 0)
            wait_until(lambda: r.hidden(w), 10, 0.05, "the boss key to hide the window")
            self.assertEqual(action("boss-key").returncode, 0)
            wait_until(lambda: self.back(r, w), 10, 0.05, "the boss key to bring the window back")

        # An action the client does not have is refused; the game runs on, with one instance.
        unknown = action("quit")
        self.assertNotEqual(unknown.returncode, 0)
        self.assertEqual(r.page_invoke("plugin:app|name", match=CLIENT_PAGE), {"value": "Vellmora"})
        self.assertEqual(len(panel.registered()), 1)

    def test_one_boss_key_press_brings_back_a_window_minimized_for_want_of_a_tray(self):
        # No tray on this desktop: "minimize to tray" minimizes, and the boss key must count that
        # window as out of sight, so that its first press brings it back in front.
        r = self.make_rig()
        client, w = self.start_client_page(r)
        self.assertEqual(grab_state(r, "a", "alt"), "taken")
        r.close_window(w)
        r.close_window(r.dialog(rig.CONFIRM_TITLE))
        self.wait_minimized(r, w, CLIENT_PAGE)
        r.key("alt+a")
        try:
            wait_until(lambda: self.back(r, w), 10, 0.05, "one press to bring the window back, focused")
        except TimeoutError:
            self.fail(self.state(r, w))
        # In sight now: the next press hides it, and the one after brings it back.
        r.key("alt+a")
        wait_until(lambda: not r.is_viewable(w), 10, 0.05, "the boss key to hide the window")
        r.key("alt+a")
        wait_until(lambda: self.back(r, w), 10, 0.05, "the boss key to bring the window back")

    def test_what_the_page_is_told_of_a_notification_is_what_the_player_sees(self):
        # Two desktops: one whose notification service is a program already running (it goes and
        # comes back), one whose bus starts the service when it is called. Either way a notification
        # the page is told was sent is one the player sees, and a refused one is seen nowhere. Only the
        # test's services count: a service the user's own service folder offers (as a desktop's bus
        # would read it) must never be reached.
        for desktop in ("running", "activatable"):
            with self.subTest(desktop):
                r = self.make_rig()
                trap = os.path.join(r.tmp, "elsewhere.jsonl")
                folder = os.path.join(r.env["XDG_DATA_HOME"], "dbus-1", "services")
                os.makedirs(folder)
                with open(os.path.join(folder, "org.freedesktop.Notifications.service"), "w") as f:
                    f.write("[D-BUS Service]\nName=org.freedesktop.Notifications\n"
                            f"Exec={rig.PYTHON} {RECORDER} {trap}\n")
                r.x("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.ReloadConfig")
                records = []
                if desktop == "running":
                    service = rig.Notifications(r)
                    records.append(service.record)
                else:
                    records.append(os.path.join(r.tmp, "activated.jsonl"))
                    r.add_service("org.freedesktop.Notifications", [rig.PYTHON, RECORDER, records[0]])
                client = r.start_client()
                client.window()
                r.site.wait_load(LOGIN_PATH, timeout=30)
                told = {}

                def notify(title):
                    told[title] = r.page_invoke("plugin:notification|notify", {"options": {"title": title}})
                    if "value" in told[title]:
                        wait_until(lambda: title in seen(), 10, 0.1, f"the notification {title!r}")
                    return told[title]

                def seen():
                    return [c["summary"] for path in records + [trap] for c in recorded(path) if c["call"] == "Notify"]

                self.assertIn("value", notify("first"))
                if desktop == "running":
                    # The service ends while the bus stays: a notification is refused with a clear error.
                    service.stop()
                    got = notify("while away")
                    self.assertIn("error", got)
                    self.assertIn("notification", got["error"].lower())
                    again = rig.Notifications(r, name="notify-recorder-again")
                    records.append(again.record)
                else:
                    # The service ends: the bus starts it again for the next one.
                    owner = r.x("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                "string:org.freedesktop.Notifications")
                    os.kill(int(owner.split()[-1]), signal.SIGTERM)
                    wait_until(lambda: not name_has_owner(r, "org.freedesktop.Notifications"), 10, 0.1,
                               "the activated service to end")
                self.assertIn("value", notify("back"))
                # The page's answers and the desktop agree, and nothing went elsewhere.
                self.assertEqual(sorted(seen()), sorted(t for t, got in told.items() if "value" in got))
                self.assertEqual(recorded(trap), [])
                self.assertTrue(client.alive())
                r.close()

    def test_tray_watcher_restarts(self):
        r = self.make_rig()
        panel = Panel(r)
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        item = panel.item()

        # The panel restarts: its watcher goes and a new one comes. The icon registers again, once.
        panel.close()
        panel.proc.stop()
        wait_until(lambda: "StatusNotifierWatcher left" in client.stderr(), 10, 0.05, "the client to notice")
        again = Panel(r)
        self.addCleanup(again.close)
        self.assertEqual(again.item(timeout=15), item)
        self.assertEqual(again.properties()["ToolTip"][2], "Vellmora")
        # Its tray host goes and comes back: the item reads each change after all the new watcher's coming
        # made it do, and it is still registered once.
        again.set_host(False)
        again.set_host(True)
        self.assertEqual(again.registered(), [item])
        self.assertTrue(client.alive())

    def test_session_bus_then_x_server_go_away(self):
        r = self.make_rig()
        panel = Panel(r)
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        panel.item()

        # The session bus ends: the game runs on and says so.
        panel.close()
        r.bus_proc.stop()
        wait_until(lambda: "session bus closed" in client.stderr(), 10, 0.05, "the client to notice")
        self.assertEqual(r.page_invoke("plugin:app|name", {}), {"value": "Vellmora"})

        # The X server ends: the game ends at once with one clear line, leaving no process behind.
        tree = rig.process_tree(client.pid)
        self.assertGreater(len(tree), 1, "no web processes")
        r.xserver.signal(signal.SIGTERM)
        self.assertEqual(client.wait(20), 101)
        self.assertIn("lost the connection to the display", client.stderr().strip().splitlines()[-1])
        wait_until(lambda: not any(os.path.exists(f"/proc/{p}") and not rig._zombie(p) for p in tree), 20, 0.1,
                   "the web processes to end")


if __name__ == "__main__":
    import unittest

    unittest.main()
