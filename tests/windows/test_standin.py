"""The stand-in WebView2 runtime under wine, driven through a small host of its own (standin_probe):
found through the client's lookup, events raised on the host's UI thread in the runtime's order,
what the host sets reported, and the test's commands reaching the host's handlers."""

import os
import unittest

import standin

BUILD = os.environ["VLMR_BUILD_DIR"]
PROBE = os.environ["VLMR_STANDIN_PROBE"]
SITE = "https://www.korvane.com"
LOGIN = SITE + "/vlmr/client/login.php"
GAME = SITE + "/vlmr/client/game.php"


class StandinTest(unittest.TestCase):
    def desktop(self):
        d = standin.WineDesktop(BUILD).start()
        self.addCleanup(d.close)
        return d

    def start_probe(self, d, setup=(), env=None):
        control = d.control()
        d.register_runtime()
        probe = d.run([PROBE, LOGIN], env=dict(control.env, **(env or {})))
        return probe, control.accept(setup=setup)

    def test_a_host_navigates_sets_up_and_answers_messages(self):
        d = self.desktop()
        probe, s = self.start_probe(d, setup=[{"cmd": "page", "uri": LOGIN, "title": "登录 Vellmora"},
                                              {"cmd": "page", "prefix": SITE + "/slow", "hold": True}])
        hello = s.hello
        self.assertEqual(hello["version"], standin.STANDIN_VERSION)
        self.assertEqual((hello["check_running_instance"], hello["runtime_type"]), (True, 0))
        self.assertTrue(hello["user_data_folder"].endswith("\\vlmr-standin-probe"), hello)
        self.assertEqual(hello["options"]["Language"], "zh-CN")
        self.assertEqual(hello["options"]["CustomSchemeRegistrations"],
                         [{"SchemeName": "vlmr", "TreatAsSecure": True, "HasAuthorityComponent": True,
                           "AllowedOrigins": [SITE]}])

        # The login page: starting, a new document with the host's script, its title, completed.
        started = s.wait("navigation_starting", uri=LOGIN)
        self.assertFalse(started["cancelled"])
        n = started["navigation"]
        self.assertEqual(s.wait("document", navigation=n)["scripts"], 1)
        s.wait("title", title="登录 Vellmora")
        self.assertTrue(s.wait("navigation_completed", navigation=n)["success"])
        order = [e["event"] for e in s.events if e.get("navigation") == n]
        self.assertEqual(order, ["navigation_starting", "document", "navigation_completed"])
        self.assertIn("navigate 0x00000000", probe.stdout())
        self.assertNotIn("an event inside the call", probe.stdout())
        # The host's title handler ran on its UI thread: its X window shows the page's title.
        window = d.wait_window(name="^登录 Vellmora$", timeout=30)

        state = s.state()
        self.assertEqual(state["source"], LOGIN)
        self.assertEqual(state["scripts"], [{"id": "1", "script": "window.probe = true;"}])
        settings = state["settings"]
        self.assertEqual([settings[k] for k in ("AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
                                                "IsZoomControlEnabled", "IsWebMessageEnabled")],
                         [False, False, False, True])
        self.assertTrue(state["muted"])
        self.assertEqual(s.find("muted"), [{"event": "muted", "webview": 1, "value": True}])
        bounds = state["controller"]["bounds"]
        geometry = d.geometry(window)
        self.assertEqual((bounds["right"] - bounds["left"], bounds["bottom"] - bounds["top"]),
                         (geometry.width, geometry.height))

        # Keys typed in the view reach the host as accelerators; one it leaves does the browser's
        # part as the host's settings allow: F5 reloads, the zoom keys are off.
        mark = s.mark()
        d.key("F5", window=window)
        self.assertEqual(s.wait("accelerator_key", since=mark, key=0x74, kind=0)["handled"], False)
        self.assertTrue(s.wait("browser_key", since=mark, action="reload")["done"])
        s.wait("document", since=mark, uri=LOGIN)
        mark = s.mark()
        d.key("ctrl+equal", window=window)
        self.assertFalse(s.wait("browser_key", since=mark, action="zoom")["done"])
        self.assertEqual(s.state()["controller"]["zoom"], 1.0)

        # Messages with a chosen Source, a string and a JSON body, each answered by the host.
        mark = s.mark()
        s.command("message", source=GAME, string="ping")
        self.assertEqual(s.wait("posted", since=mark)["json"], {"echo": "ping", "source": GAME})
        mark = s.mark()
        s.command("message", source="https://evil.example/", json={"a": [1, "二"]})
        self.assertEqual(s.wait("posted", since=mark)["json"],
                         {"echo": {"a": [1, "二"]}, "source": "https://evil.example/"})

        # A navigation the host cancels stops there: completed unsuccessfully, no document.
        mark = s.mark()
        n = s.command("navigate", uri=SITE + "/blocked", user=True)["navigation"]
        self.assertTrue(s.wait("navigation_starting", navigation=n, since=mark)["cancelled"])
        done = s.wait("navigation_completed", navigation=n, since=mark)
        self.assertEqual((done["success"], done["status"]), (False, 14))
        self.assertEqual(s.find("document", since=mark), [])
        self.assertEqual(s.state()["source"], LOGIN)

        # A held navigation goes on only when the test says so, here as a failure.
        mark = s.mark()
        n = s.command("navigate", uri=SITE + "/slow/page")["navigation"]
        s.wait("navigation_held", navigation=n, since=mark)
        self.assertEqual(s.find("navigation_completed", since=mark), [])
        s.command("finish", navigation=n, fail=6)
        done = s.wait("navigation_completed", navigation=n, since=mark)
        self.assertEqual((done["success"], done["status"]), (False, 6))

        # The window closed: the host closes the controller and lets go of every object.
        d.close_window(window)
        self.assertEqual(probe.wait(30), 0)
        s.wait("closed", webview=1)
        s.wait("gone", object="controller")
        s.wait("gone", object="webview")

    def test_an_older_runtime_lacks_the_newer_interfaces(self):
        d = self.desktop()
        probe, s = self.start_probe(d, env={"VLMR_STANDIN_WEBVIEW_LEVEL": "7"})
        s.wait("navigation_completed", success=True)
        standin.rig.wait_until(lambda: "no ICoreWebView2_8" in probe.stdout(), 20, what="the host's fallback")
        self.assertEqual(s.find("muted"), [])


if __name__ == "__main__":
    unittest.main()
