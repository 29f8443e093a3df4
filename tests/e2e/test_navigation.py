"""Hostile pages try to take the game window elsewhere: scripts, frames, redirects and plain http send it
to another site, pages reach for the built-in and status schemes, mail and phone programs are started
on a timer, downloads come from frames. The window stays on the game's site: other sites go to the
desktop's browser, except where the game's own page sent the player there with a click (a login at a
provider's site), and such a page gets no page API."""

import json
import os
import unittest

import rig
from rig import LOGIN_PATH, SITE_URL, wait_until

OTHER = "evil.example"
THIRD = "ads.example"
FRAMES = "/test/frame.html"
SAVE_TITLE = "保存文件"


class NavigationTest(rig.RigTestCase):
    # The tests share one client; each starts on a page of the site of its own.
    @classmethod
    def setUpClass(cls):
        cls.r = cls.make_class_rig(hosts=[OTHER, THIRD], http_port=80)
        cls.opened = staticmethod(cls.r.add_recorder("xdg-open"))
        cls.downloads = os.path.join(cls.r.home, "Downloads")
        os.makedirs(cls.downloads)
        with open(os.path.join(cls.r.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        cls.client = cls.r.start_client()
        cls.window = cls.client.window()
        cls.r.site.wait_load(LOGIN_PATH, timeout=30)
        cls.r.site.add_page("/away", "", status=302, headers={"Location": f"https://{OTHER}{FRAMES}?landed=redirect"})
        cls.r.site.add_page("/files/patch", "[Desktop Entry]\nExec=sh -c 'echo owned'\n",
                            type="application/octet-stream",
                            headers={"Content-Disposition": 'attachment; filename="Vellmora-patch.desktop"'})

    def setUp(self):
        self.assertTrue(self.client.alive(), self.client.stderr())

    def home(self, query):
        """Shows a page of the game's site (frame.html with `query`) and returns its instance."""
        url = f"{SITE_URL}{FRAMES}?{query}"
        current = self.r.site.eval("return location.href;", match="")
        self.r.site.mark()
        start = self.r.site.report_cursor
        # Any page may send the window back to the game's site.
        self.r.navigate(url, match=current)
        loaded = self.r.site.wait_load(query, timeout=30)
        self.start = start
        return loaded["instance"]

    def still_home(self, query, instance):
        self.assertEqual(self.r.site.eval("return vlmrSite.instance;", match=query), instance, query)

    def browser_got(self, url):
        wait_until(lambda: [url] in self.opened(), 20, 0.1, f"the desktop's browser to get {url}")

    def test_navigations_and_frames(self):
        r = self.r
        after = f"https://{THIRD}/after"
        # Frames reach neither the built-in page nor the status scheme: they stay blank, as the frame
        # after them (loaded from the site) shows once it is in.
        query = "case=frames&src=vlmr://localhost/index.html&src=vlmr-status://local/x&src=/test/contextmenu.html?child=last"
        self.home(query)
        r.site.wait_report({"event": "load", "frame": "child", "page": lambda p: p and "child=last" in p}, since=self.start)
        self.assertEqual(r.site.eval(
            "return [...document.querySelectorAll('iframe')].slice(0, 2).map(f => {"
            " try { return f.contentWindow.location.href; } catch (e) { return e.name; } });", match="case=frames"),
            ["about:blank", "about:blank"])

        # (case, how the top page leaves, where to, what the player then sees). Pages that land
        # elsewhere are the site's own helper pages, so that a window taken there can be brought back
        # (the last two leave nothing to bring back).
        cases = [
            ("script", "script", f"https://{OTHER}{FRAMES}?landed=script", "browser"),
            ("plain-http", "script", f"http://{rig.MAKER_HOST}{FRAMES}?landed=plain", "browser"),
            ("redirect", "script", f"{SITE_URL}/away", "browser:" + f"https://{OTHER}{FRAMES}?landed=redirect"),
            ("ad-frame-click", "frame-click", f"https://{OTHER}{FRAMES}?landed=frame", "browser"),
            ("status-page", "script", "vlmr-status://local/retry", "dropped"),
            ("data-page", "script", "data:text/html,<h1>not the game</h1>", "dropped"),
            ("built-in-page", "script", "vlmr://localhost/index.html", "dropped"),
        ]
        for n, (case, how, target, outcome) in enumerate(cases):
            with self.subTest(case):
                query = f"case=nav{n}"
                if how == "frame-click":
                    query += f"&src=https://{OTHER}{FRAMES}?child=ad{n}"
                instance = self.home(query)
                if how == "script":
                    # A page on a timer; `after` shows that it went on running where the window stayed.
                    r.site.eval(f"setTimeout(() => {{ location.href = {json.dumps(target)}; }}, 50);"
                                f"setTimeout(() => {{ location.href = {json.dumps(after + str(n))}; }}, 1500);"
                                "return true;", match=query)
                else:
                    r.site.wait_report({"event": "load", "frame": "child", "page": lambda p, m=f"child=ad{n}": p and m in p},
                                       since=self.start)
                    r.site.eval("document.documentElement.style.height = '100%';"
                                f"addEventListener('click', () => {{ top.location = {json.dumps(target)}; }});"
                                "return true;", match=f"child=ad{n}", frame="child")
                    r.click(self.window, 60, 60)
                if outcome.startswith("browser"):
                    self.browser_got(outcome.partition(":")[2] or target)
                else:
                    self.browser_got(after + str(n))
                    self.assertNotIn([target], self.opened())
                self.still_home(query, instance)

    def test_a_provider_page_the_game_sends_the_player_to(self):
        r = self.r
        self.home("case=provider")
        # The player's click on the game's own page shows the provider there: a login at another site.
        provider = f"https://{OTHER}{FRAMES}?login=1&is_client=1&domain=s66"
        r.site.mark()
        r.follow_link(self.window, provider, match="case=provider")
        r.site.wait_load("login=1", timeout=30)
        # No page API there.
        self.assertEqual(r.site.eval("return typeof window.__VLMR__;", match="login=1"), "undefined")
        # Its own origin it goes through as it pleases; another site is the browser's.
        r.navigate(f"https://{OTHER}{FRAMES}?login=2", match="login=1")
        r.site.wait_load("login=2", timeout=30)
        r.navigate(f"https://{THIRD}/elsewhere", match="login=2")
        self.browser_got(f"https://{THIRD}/elsewhere")
        # Back on the game's site (the provider's way back), the client page is the game's own: the
        # window opens up with the game's server in its title, not the provider's.
        r.navigate(f"{SITE_URL}/vlmr/client/game.php?is_client=1&domain=s12", match="login=2")
        r.client_page_settled(self.window)
        self.assertTrue(r.title(self.window).startswith("双线12服 - Vellmora"), r.title(self.window))

    def test_mail_and_phone_programs_start_only_at_a_click(self):
        r = self.r
        query = "case=mail"
        self.home(query)
        start = len(self.opened())
        # On a timer: nothing, neither by navigation nor through the page API.
        r.site.eval("setTimeout(() => { location.href = 'mailto:timer@example.org'; }, 50); return true;", match=query)
        self.assertEqual(r.page_call("__VLMR__.shell.open('tel:+1-555-0100')", match=query),
                         {"error": "opening tel: addresses needs a click or key press of the player in the page"})
        # A click: both start.
        r.site.eval("addEventListener('click', () => { __VLMR__.shell.open('tel:+1-555-0199'); }, {once: true});"
                    "return true;", match=query)
        g = r.geometry(self.window)
        r.click(self.window, g.width // 2, g.height // 2)
        wait_until(lambda: ["tel:+1-555-0199"] in self.opened(), 20, 0.1, "the phone program")
        r.follow_link(self.window, "mailto:click@example.org", match=query)
        wait_until(lambda: ["mailto:click@example.org"] in self.opened(), 20, 0.1, "the mail program")
        self.assertEqual(self.opened()[start:], [["tel:+1-555-0199"], ["mailto:click@example.org"]])

    def test_downloads(self):
        r = self.r
        downloads = self.downloads

        # A frame of another site downloads on its own: no chooser, the download is cancelled.
        query = f"case=dl&src=https://{OTHER}/stream/from-frame"
        self.home(query)
        r.site.wait_report({"event": "stream-closed", "name": "from-frame"}, timeout=30, since=0)
        self.assertEqual(r.find_windows(name=f"^{SAVE_TITLE}"), [])

        # From the game's site: the chooser names it, and a launcher is saved under a name that runs nothing.
        r.navigate(f"{SITE_URL}/files/patch", match=query)
        r.key("Return", window=r.dialog(f"{SAVE_TITLE} - {rig.MAKER_HOST}", timeout=30))
        saved = os.path.join(downloads, "Vellmora-patch.desktop.download")
        wait_until(lambda: os.path.exists(saved), 20, 0.1, "the file")
        self.assertEqual(os.listdir(downloads), ["Vellmora-patch.desktop.download"])
        os.unlink(saved)
        # A name the player types follows the same rule.
        r.navigate(f"{SITE_URL}/files/patch", match=query)
        chooser = r.dialog(f"{SAVE_TITLE} - {rig.MAKER_HOST}", timeout=30)
        r.key("ctrl+a", window=chooser)
        r.type_text("typed.sh", window=chooser)
        r.key("Return", window=chooser)
        saved = os.path.join(downloads, "typed.sh.download")
        wait_until(lambda: os.path.exists(saved), 20, 0.1, "the file")
        self.assertEqual(os.listdir(downloads), ["typed.sh.download"])
        os.unlink(saved)

        # Another site's file at the player's click asks too, naming that site.
        r.follow_link(self.window, f"https://{OTHER}/stream/clicked", match=query)
        r.dialog(f"{SAVE_TITLE} - {OTHER}", timeout=30)
        # Esc may be the game's key by now: the chooser's own button.
        rig.a11y(r, "press", str(self.client.pid), "Cancel")
        r.site.wait_report({"event": "stream-closed", "name": "clicked"}, timeout=30, since=0)


if __name__ == "__main__":
    unittest.main()
