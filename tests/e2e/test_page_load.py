"""What page loads do to the game window: the client page opens it up, titles it and brings the hot
keys; other pages lose the context menu."""

import time
import unittest

import rig
from rig import LOGIN_PATH, wait_until
from test_hotkeys import grab_state

GAME = rig.GAME_PATH
TIP = (" - Korvane游戏   |   小提示：1.F11键进入全屏/Esc键取消全屏. 2.Alt + A 为老板键. "
       "3.按Ctrl+R键刷新游戏.")


class PageLoadTest(rig.RigTestCase):
    def right_click_report(self, r, w):
        """Right-clicks into the page and returns whether the page saw its context menu prevented."""
        r.site.mark()
        g = r.geometry(w)
        r.click(w, g.width // 2, g.height // 2, button=3)
        report = r.site.wait_report({"event": "contextmenu"}, timeout=20)
        r.key("Escape", window=w)  # close a context menu if one opened
        return report["defaultPrevented"]

    def test_client_page_opens_the_window_once_with_its_title(self):
        r = self.make_rig(screen=(1365, 768))
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH)
        self.assertEqual(r.allowed_actions(w) & {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}, set())

        # The login page, a non-client page, has its context menu switched off.
        self.assertTrue(self.right_click_report(r, w))

        r.site.mark()
        r.login(domain="s1s2")
        request = r.site.wait_request({"path": lambda p: p is not None and GAME in p})
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), 20, 0.1, "the maximize")
        opened = time.time()
        # The client page's load started before its request reached the site, so this is a lower bound.
        self.assertGreaterEqual(opened - request["t"], 0.9)
        self.assertGreaterEqual(r.allowed_actions(w), {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
        hints = r.size_hints(w)
        self.assertNotEqual(hints.get("min"), hints.get("max"))
        wait_until(lambda: r.title(w) == "双线12服 - Vellmora" + TIP, 10, 0.1, "the title")

        # The client page keeps its context menu.
        self.assertFalse(self.right_click_report(r, w))

        # A later client page with another server changes nothing of the title; a non-client page
        # loses its context menu again while the window stays open.
        self.assert_title_kept_after(r, w, "双线12服 - Vellmora" + TIP)
        r.navigate(rig.SITE_URL + "/test/contextmenu.html", match=GAME)
        r.site.wait_load("/test/contextmenu.html")
        self.assertTrue(self.right_click_report(r, w))
        self.assertGreaterEqual(r.allowed_actions(w), {"MAXIMIZE_HORZ", "RESIZE"})
        self.assertTrue(client.alive())

    def test_client_page_without_domain_keeps_the_title(self):
        r = self.make_rig()
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH)
        r.login(query="is_client=1&Domain=s5")
        # The hot keys are registered all the same, right after the title step would have run.
        r.client_page_settled(w)
        for key, mods in (("F11", ""), ("Escape", ""), ("a", "alt")):
            self.assertEqual(grab_state(r, key, mods), "taken", key)
        self.assertEqual(r.title(w), "Vellmora")
        self.assert_title_kept_after(r, w, "Vellmora")

    def assert_title_kept_after(self, r, w, title):
        """Another client page, with a server, leaves the title as it is: the page's own bridge call,
        answered after that load's steps on the UI thread, sees it unchanged, and so does the X server."""
        r.navigate(rig.SITE_URL + GAME + "?is_client=1&domain=s7", match=GAME)
        r.site.wait_load("domain=s7")
        self.assertEqual(r.page_invoke("plugin:window|title", match="domain=s7"), {"value": title})
        self.assertEqual(r.title(w), title)


if __name__ == "__main__":
    unittest.main()
