"""The client's WebView2 layer under wine against the stand-in runtime, in a window of a small host
(webview_probe): the engine started with our profile folder and options, the settings, the page
scripts before the first load, calls judged by the message's Source and the document shown and
answered to that document only, the built-in and status pages served by the host, the navigation,
permission and new-window rules, mute, and a page whose process ended loaded again."""

import os
import unittest

import standin

BUILD = os.environ["VLMR_BUILD_DIR"]
PROBE = os.environ["VLMR_WEBVIEW_PROBE"]
SITE = "https://www.korvane.com"
LOGIN = SITE + "/vlmr/client/login.php"
GAME = SITE + "/vlmr/client/game.php"
BUILTIN = "https://vlmr.localhost/"
STATUS = "https://vlmr-status.localhost/"
NOT_SHOWN = "the calling document is not the page shown in the window"


def call(number, key, call_id=1):
    """What the page side posts for a call of `key` (webview2.js)."""
    return 'call\n%d\n%d:{"cmd":"%s","args":{}}' % (number, call_id, key)


class WebViewTest(unittest.TestCase):
    def start(self, setup=(), env=None):
        d = standin.WineDesktop(BUILD).start()
        self.addCleanup(d.close)
        control = d.control()
        d.register_runtime()
        probe = d.run([PROBE], env=dict(control.env, **(env or {})))
        s = control.accept(setup=[{"cmd": "page", "uri": LOGIN, "title": "登录"}, *setup])
        s.wait("navigation_completed", success=True, timeout=60)
        return d, probe, s

    def answer(self, s, source, text):
        """Sends a page message with that Source; the string the host posted back after it."""
        mark = s.mark()
        s.command("message", source=source, string=text)
        return s.wait("posted", since=mark)["string"]

    def test_the_engine_gets_our_profile_settings_and_scripts_before_the_first_page(self):
        d, probe, s = self.start()
        hello = s.hello
        self.assertTrue(hello["user_data_folder"].lower().endswith("\\appdata\\local\\vlmr.korvane.com"), hello)
        self.assertEqual(hello["options"]["TargetCompatibleBrowserVersion"], "86.0.616.0")
        self.assertFalse(hello["options"]["AllowSingleSignOnUsingOSPrimaryAccount"])
        self.assertFalse(hello["options"].get("CustomSchemeRegistrations"))  # none: https hosts of ours

        state = s.state()
        settings = state["settings"]
        self.assertEqual({k: settings[k] for k in (
            "AreDevToolsEnabled", "IsZoomControlEnabled", "IsStatusBarEnabled", "AreHostObjectsAllowed",
            "IsBuiltInErrorPageEnabled", "AreBrowserAcceleratorKeysEnabled", "IsWebMessageEnabled",
            "AreDefaultContextMenusEnabled")},
            {"AreDevToolsEnabled": False, "IsZoomControlEnabled": False, "IsStatusBarEnabled": False,
             "AreHostObjectsAllowed": False, "IsBuiltInErrorPageEnabled": False,
             "AreBrowserAcceleratorKeysEnabled": False, "IsWebMessageEnabled": True,
             "AreDefaultContextMenusEnabled": True})
        # One script, in before the first navigation, for top documents only, posting through the
        # engine's channel.
        self.assertEqual(len(state["scripts"]), 1)
        script = state["scripts"][0]["script"]
        self.assertTrue(script.startswith("if (window.top === window) "), script[:80])
        self.assertIn("chrome.webview", script)
        order = [e["event"] for e in s.events if e["event"] in ("script_added", "navigate")]
        self.assertEqual(order[:2], ["script_added", "navigate"])
        self.assertEqual(s.find("navigate")[0]["uri"], LOGIN)
        self.assertEqual(s.wait("document", uri=LOGIN)["scripts"], 1)
        self.assertEqual({(f["uri"], f["added"]) for f in s.find("filter")},
                         {(BUILTIN + "*", True), (STATUS + "*", True)})
        self.assertEqual(settings["UserAgent"], "Vellmora/1.2.5 (probe)")  # the window's own
        self.assertTrue(state["muted"])
        self.assertEqual(state["handlers"]["WebMessageReceived"], 1)
        # The webview covers the window's client area.
        bounds = state["controller"]["bounds"]
        self.assertGreater(bounds["right"] - bounds["left"], 600)
        self.assertTrue(state["controller"]["visible"])

    def test_calls_are_judged_by_the_source_and_answered_to_that_document_only(self):
        d, probe, s = self.start(setup=[{"cmd": "page", "prefix": SITE + "/slow", "hold": True}])
        self.assertEqual(self.answer(s, GAME, call(5, "plugin:app|version")), '5\n1"1.2.5"')
        self.assertEqual(self.answer(s, "https://evil.example/", call(6, "plugin:app|version")), "6\n0" + NOT_SHOWN)
        self.assertEqual(self.answer(s, "http://www.korvane.com/", call(7, "plugin:app|version")), "7\n0" + NOT_SHOWN)
        self.assertEqual(self.answer(s, GAME, call(8, "plugin:app|name")),
                         "8\n0Command plugin:app|name not allowed by ACL")
        self.assertTrue(self.answer(s, GAME, "call\n9\nnot a call").startswith("9\n0"))
        # A message without the page side's form has no number to answer to: nothing is posted.
        mark = s.mark()
        s.command("message", source=GAME, string="hello")
        s.command("message", source=GAME, json={"cmd": "plugin:app|version"})
        self.assertEqual(self.answer(s, GAME, call(10, "plugin:app|version", 2)), '10\n1"1.2.5"')
        self.assertEqual(len(s.find("posted", since=mark)), 1)

        # While a navigation is on its way the page's answer waits; a navigation that ends without a
        # document lets it go, one that brings a document drops it.
        mark = s.mark()
        n = s.command("navigate", uri=SITE + "/slow/one", user=True)["navigation"]
        s.wait("navigation_held", navigation=n, since=mark)
        s.command("message", source=GAME, string=call(11, "plugin:app|version", 3))
        s.command("state")
        self.assertEqual(s.find("posted", since=mark), [])
        s.command("finish", navigation=n, fail=12)
        self.assertEqual(s.wait("posted", since=mark)["string"], '11\n1"1.2.5"')

        mark = s.mark()
        n = s.command("navigate", uri=SITE + "/slow/two", user=True)["navigation"]
        s.wait("navigation_held", navigation=n, since=mark)
        s.command("message", source=GAME, string=call(12, "plugin:app|version", 4))
        s.command("finish", navigation=n)
        s.wait("navigation_completed", navigation=n, success=True, since=mark)
        self.assertEqual(s.find("posted", since=mark), [])
        # The new document calls as itself.
        self.assertEqual(self.answer(s, SITE + "/slow/two", call(13, "plugin:app|version")), '13\n1"1.2.5"')

    def test_builtin_and_status_pages_come_from_the_host(self):
        d, probe, s = self.start(setup=[{"cmd": "page", "uri": SITE + "/down", "fail": 12}])
        page = s.command("resource", uri=BUILTIN + "index.html")
        self.assertEqual((page["status"], page["answered"]), (200, True))
        self.assertIn("Content-Type: text/html", page["headers"])
        self.assertIn("<html", page["body"].lower())
        self.assertEqual(s.command("resource", uri=BUILTIN + "../secret")["status"], 404)
        self.assertEqual(s.command("resource", uri=STATUS + "failed")["status"], 404)
        # A remote page may not take the window to a built-in page.
        mark = s.mark()
        n = s.command("navigate", uri=BUILTIN + "index.html", user=True)["navigation"]
        self.assertTrue(s.wait("navigation_starting", navigation=n, since=mark)["cancelled"])

        # A page that cannot be reached: the status page in its place, with the failed address and
        # its retry address as the engine names it.
        mark = s.mark()
        s.command("navigate", uri=SITE + "/down", user=True)
        doc = s.wait("document", uri=STATUS + "unreachable", since=mark)
        body = doc["resource"]["body"]
        self.assertIn(SITE + "/down", body)
        self.assertIn('href="' + STATUS + 'retry"', body)
        self.assertIn("重试", body)
        # The status page has no bridge: its calls are refused.
        self.assertEqual(self.answer(s, STATUS + "unreachable", call(1, "plugin:app|version")), "1\n0" + NOT_SHOWN)
        # Its retry button loads the page again, and nothing of the status scheme loads.
        mark = s.mark()
        n = s.command("navigate", uri=STATUS + "retry", user=True)["navigation"]
        self.assertTrue(s.wait("navigation_starting", navigation=n, since=mark)["cancelled"])
        self.assertEqual(s.wait("navigate", since=mark)["uri"], SITE + "/down")

    def test_permissions_new_windows_and_ended_processes(self):
        d, probe, s = self.start()
        self.assertEqual(s.command("permission", kind=1)["state"], 2)  # microphone: refused
        self.assertEqual(s.command("permission", kind=4)["state"], 2)  # web notifications
        self.assertEqual(s.command("permission", kind=9, uri=GAME)["state"], 1)  # the game's sound
        self.assertEqual(s.command("permission", kind=9, uri="https://ads.example/")["state"], 2)
        answer = s.command("new_window", uri="https://ads.example/", user=False)
        self.assertTrue(answer["handled"])
        self.assertFalse(answer.get("new_window"))

        # The page's process ended: its document is gone, and the page is loaded again at once.
        mark = s.mark()
        s.command("process_failed", kind=1)
        self.assertEqual(s.wait("navigate", since=mark)["uri"], LOGIN)
        s.wait("navigation_completed", success=True, since=mark)
        self.assertEqual(self.answer(s, LOGIN, call(3, "plugin:app|version")), '3\n1"1.2.5"')

        # The window closed: the webview goes with it.
        window = d.wait_window(name="^webview probe$", timeout=30)
        d.close_window(window)
        self.assertEqual(probe.wait(30), 0)
        s.wait("closed")
        s.wait("gone", object="controller")

    def press(self, d, s, key):
        """Presses `key` in the probe's window; its accelerator report."""
        window = d.wait_window(name="^webview probe$", timeout=30)
        mark = s.mark()
        d.key(key, window=window)
        return mark, s.wait("accelerator_key", kind=0, since=mark)

    def test_reload_keys_are_the_shells_before_the_engines(self):
        d, probe, s = self.start()
        mark, key = self.press(d, s, "F5")
        self.assertEqual((key["key"], key["handled"]), (0x74, True))
        s.wait("reload", since=mark)
        s.wait("navigation_completed", success=True, since=mark)
        # Ctrl+Shift+R loads the page's address anew, past the cache.
        mark, key = self.press(d, s, "ctrl+shift+r")
        self.assertEqual((key["key"], key["control"], key["shift"], key["handled"]), (ord("R"), True, True, True))
        self.assertEqual(s.wait("navigate", since=mark)["uri"], LOGIN)
        # A held F5 reloads once, however often the system repeats it.
        s.wait("navigation_completed", success=True, since=mark)
        mark = s.mark()
        d.key_down("F5")
        try:
            standin.rig.wait_until(lambda: len(s.find("accelerator_key", since=mark, kind=0, key=0x74)) >= 3, 20,
                                   what="F5's repeats")
        finally:
            d.key_up("F5")
        s.wait("accelerator_key", since=mark, kind=1, key=0x74)
        self.assertEqual(len(s.find("reload", since=mark)), 1)
        # Other keys are the page's and the engine's.
        mark, key = self.press(d, s, "ctrl+p")
        self.assertFalse(key["handled"])
        self.assertEqual(s.find("reload", since=mark) + s.find("navigate", since=mark), [])

    def test_an_older_engine_goes_without_what_it_lacks(self):
        d, probe, s = self.start(env={"VLMR_STANDIN_WEBVIEW_LEVEL": "7", "VLMR_STANDIN_SETTINGS_LEVEL": "2"})
        settings = s.state()["settings"]
        # Without ICoreWebView2Settings3 the engine's keys stay as they are: not asked for.
        self.assertEqual(s.find("setting", name="AreBrowserAcceleratorKeysEnabled"), [])
        self.assertTrue(settings["AreBrowserAcceleratorKeysEnabled"])
        self.assertFalse(settings["AreDevToolsEnabled"])
        self.assertEqual(s.find("muted"), [])  # no ICoreWebView2_8: the page cannot be muted
        self.assertEqual(self.answer(s, GAME, call(2, "plugin:app|version")), '2\n1"1.2.5"')
        # The engine's own reload keys stay on, but the shell's come first and it reloads once.
        mark, key = self.press(d, s, "F5")
        self.assertTrue(key["handled"])
        s.wait("reload", since=mark)
        self.assertEqual(s.find("browser_key", since=mark), [])


if __name__ == "__main__":
    unittest.main()
