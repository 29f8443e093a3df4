"""The dialog and global-shortcut command families as the game's pages use them, seen from the pages
themselves: native dialogs with literal texts and each way of answering them, file choosers, strict
argument errors, and hot keys a page registers with a page channel for the presses."""

import json
import os

import rig
from rig import LOGIN_PATH, wait_until
from test_hotkeys import Probe, a11y, grab_state

CLIENT_PAGE = rig.GAME_PATH


class PageServicesTest(rig.RigTestCase):
    def start_game(self, r):
        return r.start_on_login()[0]

    def shown(self, r, client, title):
        """The dialog titled `title`: what it shows, once it is there."""
        r.dialog(title)
        return wait_until(lambda: a11y(r, "dialogs", str(client.pid)), 10, 0.1, "the dialog's contents")[0]

    def test_dialog_family(self):
        r = self.make_rig()
        client = self.start_game(r)

        # Each call, the dialog's title, what it shows (labels, buttons, icons), how the player answers
        # and what the page gets. Texts reach the dialog as written (no markup, no mnemonics); ask and
        # confirm have default buttons; a text as options is the title; the kind picks the icon.
        asked = [
            ("ask('Proceed <b>now</b>?', {title: 'T & <i>x</i>', okLabel: '_Go', cancelLabel: 'Stop'})",
             "T & <i>x</i>", (["Proceed <b>now</b>?"], ["Stop", "_Go"], ["Information"]), ("press", "_Go"), True),
            ("ask('Sell it?', {title: 'Q2', kind: 'warning'})",
             "Q2", (["Sell it?"], ["No", "Yes"], ["Warning"]), ("press", "No"), False),
            ("confirm('Leave?', 'Title text')",
             "Title text", (["Leave?"], ["Cancel", "Ok"], ["Information"]), ("key", "Escape"), False),
            ("confirm('Really?', {title: 'Q4', okLabel: 'Sure'})",
             "Q4", (["Really?"], ["Cancel", "Sure"], ["Information"]), ("close",), False),
            ("message('Done.', {title: 'M', kind: 'error'})",
             "M", (["Done."], ["OK"], ["Error"]), ("key", "Return"), None),
        ]
        for call, title, shows, answer, outcome in asked:
            with self.subTest(call=call):
                r.page_start("__VLMR__.dialog." + call)
                d = self.shown(r, client, title)
                self.assertEqual(d["role"], "alert")
                self.assertEqual((d["labels"], d["buttons"], d["icons"]), shows)
                if answer[0] == "press":
                    a11y(r, "press", str(client.pid), answer[1])
                elif answer[0] == "key":
                    r.key(answer[1], window=r.dialog(title))
                else:
                    r.close_window(r.dialog(title))
                self.assertEqual(r.page_outcome(), {"value": outcome})

        # The page's own boxes: alert returns at once, confirm gives a promise; the dialogs come one
        # after the other, each titled with the page's origin, in the client's words.
        got = r.site.eval("window.__sync = confirm('first'); return [window.__sync instanceof Promise, "
                          "alert('second') === undefined];", match=LOGIN_PATH)
        self.assertEqual(got, [True, True])
        d = self.shown(r, client, f"{rig.SITE_URL} 显示")
        self.assertEqual((d["labels"], d["buttons"]), (["first"], ["取消", "确定"]))
        a11y(r, "press", str(client.pid), "确定")
        self.assertEqual(r.site.eval("return await window.__sync;", match=LOGIN_PATH), True)
        d = wait_until(lambda: [x for x in a11y(r, "dialogs", str(client.pid)) if x["labels"] == ["second"]],
                       10, 0.1, "the alert")[0]
        self.assertEqual(len(d["buttons"]), 1)
        a11y(r, "press", str(client.pid), d["buttons"][0])
        wait_until(lambda: a11y(r, "dialogs", str(client.pid)) == [], 10, 0.1, "the alert to go")

        # Strict arguments: each refusal names what is wrong, and no dialog opens.
        refusals = [
            ("plugin:dialog|ask", {"message": 5}, "`message`"),
            ("plugin:dialog|ask", {}, "`message`"),
            ("plugin:dialog|ask", {"message": "m", "kind": "fatal"}, "`kind`"),
            ("plugin:dialog|confirm", {"message": "m", "okButtonLabel": ["x"]}, "`okButtonLabel`"),
            ("plugin:dialog|message", {"message": "a\u0000b"}, "NUL"),
            ("plugin:dialog|open", {"options": "x"}, "`options`"),
            ("plugin:dialog|open", {"options": {"multiple": "yes"}}, "multiple"),
            ("plugin:dialog|save", {"options": {"filters": [{"name": "T", "extensions": "txt"}]}}, "extensions"),
        ]
        for key, args, part in refusals:
            with self.subTest(key=key, args=args):
                got = r.page_invoke(key, args)
                self.assertIn("error", got)
                self.assertIn(part, got["error"])
        # None of them opened a dialog: the next good call's is the only one there.
        r.page_start("__VLMR__.dialog.message('After the refusals.', {title: 'After'})")
        self.assertEqual([d["labels"] for d in wait_until(lambda: a11y(r, "dialogs", str(client.pid)), 10, 0.1,
                                                          "the next dialog")], [["After the refusals."]])
        r.key("Return", window=r.dialog("After"))
        self.assertEqual(r.page_outcome(), {"value": None})

        # File choosers answer real paths: a list for `multiple`, null when cancelled.
        folder = os.path.join(r.tmp, "files")
        os.makedirs(folder)
        for name in ("a.txt", "b.png"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("x")
        r.page_start("__VLMR__.dialog.open({title: 'Pick', multiple: true, defaultPath: %s, "
                      "filters: [{name: 'Text', extensions: ['txt']}]})" % json.dumps(folder))
        chooser = r.dialog("Pick")
        r.activate(chooser)
        r.type_text(os.path.join(folder, "a.txt"))
        r.key("Return")
        self.assertEqual(r.page_outcome(), {"value": [os.path.join(folder, "a.txt")]})

        r.page_start("__VLMR__.dialog.save({title: 'Keep', defaultPath: %s})" % json.dumps(folder + "/new.txt"))
        r.key("Return", window=r.dialog("Keep"))
        self.assertEqual(r.page_outcome(), {"value": os.path.join(folder, "new.txt")})

        r.page_start("__VLMR__.dialog.open({title: 'Nothing'})")
        r.key("Escape", window=r.dialog("Nothing"))
        self.assertEqual(r.page_outcome(), {"value": None})
        self.assertTrue(client.alive())

    def test_global_shortcut_family(self):
        r = self.make_rig()
        client = self.start_game(r)
        probe = Probe(r)

        # Before the first client page the family is not installed.
        self.assertEqual(r.page_call("__VLMR__.globalShortcut.register(['ctrl+shift+k'], () => {})"),
                         {"error": "plugin global-shortcut not found"})

        r.login()
        r.client_page_settled(client.window())
        self.assertEqual(grab_state(r, "F11"), "taken")
        page = CLIENT_PAGE
        wait_until(lambda: r.site.eval("return !!window.__VLMR__.globalShortcut;", match=page), 10, 0.1,
                   "the page module")

        def call(js):
            return r.page_call(js, page)

        # The application's keys are visible to pages but not theirs to take or release.
        self.assertEqual(call("__VLMR__.globalShortcut.isRegistered('F11')"), {"value": True})
        self.assertIn("already registered", call("__VLMR__.globalShortcut.register('f11', () => {})")["error"])
        self.assertIn("not registered by this page", call("__VLMR__.globalShortcut.unregister('Escape')")["error"])
        self.assertEqual(call("__VLMR__.globalShortcut.unregisterAll()"),
                         {"error": "Command plugin:global-shortcut|unregister_all not allowed by ACL"})
        self.assertIn("unknown key", call("__VLMR__.globalShortcut.register(['ctrl+nope'], () => {})")["error"])
        self.assertIn("`handler`", call("__VLMR__.core.invoke('plugin:global-shortcut|register', "
                                        "{shortcuts: ['ctrl+shift+k'], handler: 'x'})")["error"])

        # Keys people type with, and the desktop's own, stay with the program in front: refused with
        # the reason, all or nothing.
        two_mods = "a letter or digit needs two modifiers"
        for keys, reason in (("'a'", two_mods), ("'1'", two_mods), ("'shift+a'", two_mods), ("'ctrl+k'", two_mods),
                             ("'space'", "only combinations with Ctrl, Alt or Super, or F1-F24 alone"),
                             ("['ctrl+shift+k', 'Shift+KeyA']", two_mods),
                             ("['ctrl+shift+k', 'ctrl+c']", "the desktop's key to copy"),
                             ("'ctrl+alt+t'", "the desktop's key to open a terminal"),
                             ("'AudioVolumeUp'", "the volume and media keys belong to the desktop")):
            with self.subTest(keys=keys):
                self.assertIn(reason, call(f"__VLMR__.globalShortcut.register({keys}, () => {{}})").get("error", ""))
        self.assertEqual(call("__VLMR__.globalShortcut.isRegistered('ctrl+shift+k')"), {"value": False})
        self.assertEqual([grab_state(r, "a"), grab_state(r, "a", "shift"), grab_state(r, "space"),
                          grab_state(r, "c", "control"), grab_state(r, "t", "control+alt"),
                          grab_state(r, "XF86AudioRaiseVolume")], ["free"] * 6)

        # A page's own key: its presses and releases reach the page channel, not the program in front.
        self.assertEqual(call("window.__keys = [], __VLMR__.globalShortcut.register("
                              "'Ctrl+Shift+K', (m) => window.__keys.push(m))"), {"value": None})
        self.assertEqual(call("__VLMR__.globalShortcut.isRegistered('control+shift+k')"), {"value": True})
        probe.focus()
        seen = len(probe.presses())
        r.key("ctrl+shift+k")

        def keys(n):
            got = r.site.eval("return window.__keys;", match=page)
            return got if len(got) >= n else None
        got = wait_until(lambda: keys(2), 10, 0.1, "the page's key messages")
        self.assertEqual([(m["shortcut"], m["state"]) for m in got],
                         [("Ctrl+Shift+K", "Pressed"), ("Ctrl+Shift+K", "Released")])
        self.assertIsInstance(got[0]["id"], int)
        # Held down (long enough for the server to repeat it): one press and one release, as a later
        # tap that must come after any repeat shows.
        r.x("xdotool", "keydown", "ctrl+shift+k", "sleep", "1.5", "keyup", "ctrl+shift+k")
        r.key("ctrl+shift+k")
        got = wait_until(lambda: keys(6), 10, 0.1, "the later tap's messages")
        self.assertEqual([m["state"] for m in got], ["Pressed", "Released"] * 3)
        self.assertEqual(probe.presses()[seen:], [])

        # Released by the page: the key belongs to the program in front again.
        self.assertEqual(call("__VLMR__.globalShortcut.unregister(['ctrl+shift+k'])"), {"value": None})
        self.assertEqual(call("__VLMR__.globalShortcut.isRegistered('ctrl+shift+k')"), {"value": False})
        probe.focus()
        r.key("ctrl+shift+k")
        wait_until(lambda: probe.presses()[-1:] == ["K"], 10, 0.1, "the key at the probe")

        # A page that goes away leaves nothing behind: the next page may take the same key.
        self.assertEqual(call("__VLMR__.globalShortcut.register('ctrl+shift+j', () => {})"), {"value": None})
        r.site.mark()
        r.navigate(rig.SITE_URL + page + "?is_client=1&domain=s12&again=1", match=page)
        r.site.wait_load("again=1", timeout=30)
        page = "again=1"
        wait_until(lambda: r.site.eval("return !!window.__VLMR__.globalShortcut;", match=page), 10, 0.1,
                   "the page module on the next page")
        self.assertEqual(call("__VLMR__.globalShortcut.register('ctrl+shift+j', () => {})"), {"value": None})
        self.assertTrue(client.alive())


if __name__ == "__main__":
    import unittest

    unittest.main()
