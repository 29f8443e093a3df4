"""Printing and full screen for pages, as a player meets them: only the game's own pages open the print
dialog, one at a time and a few a minute, and an open one never keeps the window from closing or the
tray's quit from ending the game; a page that takes the whole screen or the pointer is named by a
notice over it for a few seconds."""

import json

import rig
from rig import LOGIN_PATH, SITE_URL, a11y, wait_until
from test_page_dialogs import OTHER, run_in, start_frames_page
from test_tray import Panel

PRINT_TITLE = f"打印 - {SITE_URL}"
FULLSCREEN_NOTICE = f"https://{OTHER} 已进入全屏模式，按 Esc 即可退出"
POINTER_NOTICE = f"https://{OTHER} 已控制鼠标指针"


def print_dialogs(r, client):
    return [w for w in r.find_windows(name="^打印") if w in client.windows()]


class PagePrintTest(rig.RigTestCase):
    def test_only_the_game_prints_one_at_a_time_and_a_few_a_minute(self):
        r = self.make_rig(hosts=[OTHER])
        client, _ = r.start_on_login()
        start_frames_page(r)

        # The ad's print opens nothing; the game's opens one dialog, and a second while it is open
        # opens no other.
        run_in(r, "ad", "print()", "ad printed")
        r.site.wait_report({"event": "ad printed"})
        run_in(r, "top", "(print(), print())", "printed twice")
        r.site.wait_report({"event": "printed twice"})
        first = r.dialog(PRINT_TITLE)
        self.assertEqual(print_dialogs(r, client), [first])

        # Two more this minute, then no more.
        for n in range(3):
            dialog = print_dialogs(r, client)[0]
            r.key("Escape", window=dialog)
            wait_until(lambda: not print_dialogs(r, client), 10, 0.1, "the print dialog to close")
            run_in(r, "top", "print()", f"print{n}")
            r.site.wait_report({"event": f"print{n}"})
            if n < 2:
                r.dialog(PRINT_TITLE)
        # A call through the bridge after it is answered once the client has read the last report.
        self.assertEqual(r.page_invoke("plugin:app|name", match="src="), {"value": "Vellmora"})
        self.assertEqual(print_dialogs(r, client), [])

    def test_an_open_print_dialog_keeps_nothing_from_ending(self):
        for how in ["close", "quit"]:
            with self.subTest(how=how):
                r = self.make_rig()
                panel = Panel(r)
                self.addCleanup(panel.close)
                client, _ = r.start_on_login()
                panel.item()
                r.site.eval("setTimeout(() => print(), 0); return true;", match=LOGIN_PATH)
                r.dialog(PRINT_TITLE)
                if how == "close":
                    self.assertEqual(r.close_client(client), 0)
                else:
                    panel.pick("退出")
                    self.assertEqual(client.wait(20), 0)


class PageFullScreenTest(rig.RigTestCase):
    def notice_shown(self, r, client, window, text, goes=True):
        """Waits until the notice reads `text` and shows over the top of the page, then until it goes."""
        wait_until(lambda: ["label", text] in a11y(r, "texts", str(client.pid)), 10, 0.1, f"the notice {text!r}")
        g = r.geometry(window)
        dark = lambda: all(c < 100 for c in r.pixel("root", g.x + g.width // 2, g.y + 40))  # noqa: E731
        wait_until(dark, 5, 0.1, "the notice over the page")
        if not goes:
            return
        wait_until(lambda: not dark(), 15, 0.2, "the notice to go")

    def test_a_notice_names_the_frame_that_takes_the_screen(self):
        r = self.make_rig(hosts=[OTHER])
        client, window = r.start_on_login()
        page = (f"{SITE_URL}/test/frame.html?src=https://{OTHER}/test/frame.html%3Fchild%3Dad"
                "&sandbox=-&allow=fullscreen")
        r.site.mark()
        r.site.eval(f"setTimeout(() => location.href = {json.dumps(page)}, 0); return true;", match=LOGIN_PATH)
        r.site.wait_report({"event": "load", "frame": "child"}, timeout=30)
        # A white page, so that the notice's dark box is all that is dark at the top.
        r.site.eval("document.documentElement.style.background = 'white'; document.body.style.minHeight = '100vh';"
                    " document.body.onclick = () => "
                    "(window.__lock ? document.body.requestPointerLock() : document.documentElement.requestFullscreen());"
                    " return true;", match="child=ad", frame="child")

        # The screen, twice, then the pointer: a notice each time.
        for time in range(2):
            with self.subTest(time=time):
                r.click(window, 100, 80)
                wait_until(lambda: "FULLSCREEN" in r.wm_state(window), 10, 0.1, "full screen")
                self.notice_shown(r, client, window, FULLSCREEN_NOTICE)
                # The page leaves it, then the player, with the key the notice names.
                if time == 0:
                    r.site.eval("await document.exitFullscreen(); return true;", match="child=ad", frame="child")
                else:
                    r.key("Escape")
                wait_until(lambda: "FULLSCREEN" not in r.wm_state(window), 10, 0.1, "full screen to end")
        r.site.eval("window.__lock = true; return true;", match="child=ad", frame="child")
        r.click(window, 100, 80)
        # (Once the pointer is held, Xvfb shows no more repainting of the page: that it goes is seen
        # in full screen only.)
        self.notice_shown(r, client, window, POINTER_NOTICE, goes=False)
