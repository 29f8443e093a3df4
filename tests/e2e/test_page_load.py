"""What page loads do to the game window: the client page opens it up, titles it and brings the hot
keys; other pages lose the context menu."""

import json
import unittest
import urllib.parse

import rig
from rig import LOGIN_PATH, wait_until
from test_hotkeys import grab_state
from test_recovery import UNREACHABLE_TITLE, page_view, start_inspectable_client, wait_page

GAME = rig.GAME_PATH
TIP = (" - Korvane游戏   |   小提示：1.F11键进入全屏/Esc键取消全屏. 2.Alt + A 为老板键. "
       "3.按Ctrl+R键刷新游戏.")
OPEN_ACTIONS = {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}

# A client page that asks the window whether it is open yet (a bridge round trip the UI thread
# answers), reports the answer and how long its reload took, and reloads itself until it has been
# loaded LOADS times.
RELOADS = "/test/reloads.html"
LOADS = 5
RELOAD_PAGE = """<!doctype html><meta charset="utf-8"><title>reloads</title>
<script src="/site.js"></script>
<script>
  (async () => {
    const n = Number(sessionStorage.getItem("loads") || 0) + 1;
    sessionStorage.setItem("loads", n);
    const asked = Number(sessionStorage.getItem("asked") || 0);
    const open = await __VLMR__.core.invoke("plugin:window|is_maximizable", {});
    await vlmrSite.report("reloaded", {n, open, back: asked ? Date.now() - asked : null});
    if (n < %d) {
      sessionStorage.setItem("asked", Date.now());
      location.reload();
    }
  })();
</script>""" % LOADS

# A client page that notes, as soon as it runs, when the window opens up: it asks the window every
# 20 ms from its first script on. Once loaded, it registers a key of its own: the game's keys come
# through the same service, there from the end of the load on, however long the window's wait.
OPENING = "/test/opening.html"
OPENING_PAGE = """<!doctype html><meta charset="utf-8"><script src="/site.js"></script>
<script>
  addEventListener("load", () => setTimeout(async () => {
    const key = await __VLMR__.globalShortcut.register("ctrl+shift+k", () => {}).then(() => "ok", String);
    await vlmrSite.report("key", {key, open: await __VLMR__.core.invoke("plugin:window|is_maximizable", {})});
  }, 0));
  (async () => {
    while (!(await __VLMR__.core.invoke("plugin:window|is_maximizable", {})))
      await new Promise((done) => setTimeout(done, 20));
    await vlmrSite.report("opened", {at: Date.now() / 1000});
  })();
</script>"""

# A page that hands over to its `next` address as soon as it runs.
PASSING = "/test/passing.html"
PASSING_PAGE = """<!doctype html><meta charset="utf-8">
<script>location.replace(new URLSearchParams(location.search).get("next"));</script>"""


# Nothing listens there; BACK is a page of the site that is not a client page.
UNREACHABLE = f"https://{rig.MAKER_HOST}:1443/"
BACK = rig.SITE_URL + "/test/contextmenu.html?back"


def passing(query, next_address):
    return rig.SITE_URL + PASSING + "?" + query + "&next=" + urllib.parse.quote(next_address, safe="")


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
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), 20, 0.1, "the maximize")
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

    def test_the_window_opens_up_a_second_into_the_client_page(self):
        r = self.make_rig()
        r.site.add_page(OPENING, OPENING_PAGE)
        client, w = r.start_on_login()
        r.site.mark()
        r.navigate(rig.SITE_URL + OPENING + "?is_client=1&domain=s3", match=LOGIN_PATH)
        request = r.site.wait_request({"path": lambda p: p is not None and OPENING in p})
        key = r.site.wait_report({"event": "key"}, timeout=30)
        self.assertEqual((key["key"], key["open"]), ("ok", False))
        opened = r.site.wait_report({"event": "opened"}, timeout=30)
        # The load started just before its request reached the site: a lower bound on the wait.
        self.assertGreaterEqual(opened["at"] - request["t"], 0.9)
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), 20, 0.1, "the maximize")

    def test_client_page_without_domain_keeps_the_title(self):
        r = self.make_rig()
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH)
        r.login(query="is_client=1&Domain=s5")
        # The hot keys are registered all the same, right after the title step would have run.
        r.client_page_settled(w)
        # (Esc is taken only in full screen.)
        for key, mods in (("F11", ""), ("a", "alt")):
            self.assertEqual(grab_state(r, key, mods), "taken", key)
        self.assertEqual(r.title(w), "Vellmora")
        self.assert_title_kept_after(r, w, "Vellmora")

    def test_client_page_reloading_itself_is_never_held_up(self):
        r = self.make_rig(screen=(1365, 768))
        r.site.add_page(RELOADS, RELOAD_PAGE)
        client, w = r.start_on_login()
        r.site.mark()
        since = r.site.report_cursor
        r.navigate(rig.SITE_URL + RELOADS + "?is_client=1&domain=s3", match=LOGIN_PATH)
        loads = [r.site.wait_report({"event": "reloaded", "n": n}, 30, since=since) for n in range(1, LOADS + 1)]
        print("client page reloads came back after", [load["back"] for load in loads[1:]], "ms", flush=True)
        # The window answered while the client page's wait ran, and the page came back from a reload
        # within that wait too: nothing held the UI thread.
        self.assertEqual([load["open"] for load in loads[:2]], [False, False])
        # The wait opens the window all the same, once, with the title and the hot keys.
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), 20, 0.1, "the maximize")
        self.assertGreaterEqual(r.allowed_actions(w), OPEN_ACTIONS)
        r.client_page_settled(w, match=RELOADS)
        self.assertEqual(r.title(w), "双线3服 - Vellmora" + TIP)
        self.assertEqual(grab_state(r, "F11"), "taken")
        self.assertTrue(client.alive())

    def test_client_page_replaced_before_its_wait_ends(self):
        r = self.make_rig(screen=(1365, 768))
        r.site.add_page(PASSING, PASSING_PAGE)
        client = start_inspectable_client(r)
        w = client.window()
        r.site.wait_load(LOGIN_PATH)

        # Replaced by a page that is not a client page: the window stays as it is, past the second.
        r.navigate(passing("is_client=1&domain=s1", rig.SITE_URL + "/test/contextmenu.html"), match=LOGIN_PATH)
        r.site.wait_load("/test/contextmenu.html")
        # Past it by the client's own clock: a page that cannot be reached is tried again 3 s after it
        # failed, by a timer started after the client page's wait; failing again, it says 6 s next. (The
        # player's click takes the window there: another port is another site.)
        r.follow_link(w, UNREACHABLE, match="/test/contextmenu.html")
        wait_page(r, lambda v: v["title"] == UNREACHABLE_TITLE and int(v["retry"]) > 3000)
        page_view(r, f"setTimeout(() => {{ location.href = {json.dumps(BACK)}; }}, 0), true")
        r.site.wait_load(BACK)
        self.assertEqual(r.page_invoke("plugin:window|is_maximizable", match=BACK), {"value": False})
        self.assertEqual(r.allowed_actions(w) & OPEN_ACTIONS, set())
        # The hot keys came with the client page's start, before its first script could ask for the
        # service; the title waits for the window to open up.
        self.assertEqual((r.title(w), grab_state(r, "F11")), ("Vellmora", "taken"))

        # Replaced by another client page: the window opens up for that one, titled with its server.
        r.navigate(passing("is_client=1&domain=s2", rig.SITE_URL + GAME + "?is_client=1&domain=s5"), match=BACK)
        r.site.wait_load(GAME)
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), 20, 0.1, "the maximize")
        wait_until(lambda: r.title(w) == "双线5服 - Vellmora" + TIP, 10, 0.1, "the title")
        self.assertTrue(client.alive())

    def assert_title_kept_after(self, r, w, title):
        """Another client page, with a server, leaves the title as it is: the page's own bridge call,
        answered after that load's steps on the UI thread, sees it unchanged, and so does the X server."""
        r.navigate(rig.SITE_URL + GAME + "?is_client=1&domain=s7", match=GAME)
        r.site.wait_load("domain=s7")
        self.assertEqual(r.page_invoke("plugin:window|title", match="domain=s7"), {"value": title})
        self.assertEqual(r.title(w), title)


if __name__ == "__main__":
    unittest.main()
