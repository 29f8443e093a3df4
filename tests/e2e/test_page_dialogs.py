"""JavaScript dialogs as a player meets them, from the game's page and from frames inside it (an ad of
another site, a sandboxed one): each dialog says who asks, a page that keeps asking is answered
without dialogs after a few, the question before leaving is in the client's words, and a page stuck
in its dialogs never keeps the player from reloading or closing."""

import json
import urllib.parse

import rig
from rig import LOGIN_PATH, LOGIN_URL, SITE_URL, a11y, wait_until
from test_tray import Panel

OTHER = "other.example"
FRAMES = "/test/frame.html"
AD = f"https://{OTHER}{FRAMES}?child=ad"
BOXED = f"https://{OTHER}{FRAMES}?child=boxed"
PAGE = SITE_URL + FRAMES + "?" + urllib.parse.urlencode(
    [("src", AD), ("src", BOXED), ("sandbox", "-"), ("sandbox", "allow-scripts allow-modals")])
WHERE = {"top": ("src=", "top"), "ad": ("child=ad", "child"), "boxed": ("child=boxed", "child")}

GAME_SAYS = f"{SITE_URL} 显示"
AD_SAYS = f"此网页中嵌入的 https://{OTHER} 显示"
LEAVE_TITLE = "要离开此网站吗？"
LEAVE_BODY = "系统可能不会保存您所做的更改。"


def start_frames_page(r):
    """Loads the game's page holding the ad and the sandboxed frame; returns once all three report."""
    r.site.mark()
    start = r.site.report_cursor
    r.site.eval(f"setTimeout(() => location.href = {json.dumps(PAGE)}, 0); return true;", match="")
    for child in ["child=ad", "child=boxed"]:
        r.site.wait_report({"event": "load", "frame": "child", "page": lambda p, c=child: p and c in p},
                           since=start, timeout=30)
    r.site.wait_report({"event": "load", "frame": "top", "page": lambda p: p and "src=" in p}, since=start,
                       timeout=30)


def run_in(r, where, expr, tag):
    """Runs expr in the frame named by `where` from a fresh task; its value comes back as report `tag`."""
    match, frame = WHERE[where]
    r.site.eval(f"setTimeout(() => {{ const v = ({expr}); vlmrSite.report({json.dumps(tag)}, "
                "{value: v === undefined ? 'undefined' : v}); }, 0); return true;", match=match, frame=frame)


def dialogs(r, client):
    return a11y(r, "dialogs", str(client.pid))


class PageDialogsTest(rig.RigTestCase):
    # The tests share one client; each starts on a fresh page of its own.
    @classmethod
    def setUpClass(cls):
        cls.r = cls.make_class_rig(hosts=[OTHER])
        cls.client, cls.window = cls.r.start_on_login()

    def setUp(self):
        self.assertTrue(self.client.alive(), self.client.stderr())
        start_frames_page(self.r)

    def shown(self, title, labels):
        """The dialog titled `title` showing `labels`: its window id and what AT-SPI reads of it."""
        w = self.r.dialog(title)
        d = wait_until(lambda: [d for d in dialogs(self.r, self.client) if d["labels"] == labels], 10, 0.1,
                       f"the dialog showing {labels}")
        return w, d[0]

    def test_each_dialog_names_who_asks(self):
        r = self.r
        # Where it is asked, what, the dialog's title and text, its buttons, the one pressed, the answer.
        cases = [
            ("top", "prompt('你的名字？', '默认')", GAME_SAYS, ["你的名字？"], ["取消", "确定"], "确定", "默认"),
            ("top", "alert('<b>hi</b>')", GAME_SAYS, ["<b>hi</b>"], ["确定"], "确定", "undefined"),
            ("ad", "prompt('请输入游戏密码')", AD_SAYS, ["请输入游戏密码"], ["取消", "确定"], "取消", None),
            ("ad", "confirm('确定购买？')", AD_SAYS, ["确定购买？"], ["取消", "确定"], "确定", True),
            ("ad", "alert('中奖了')", AD_SAYS, ["中奖了"], ["确定"], "确定", "undefined"),
            # A sandboxed frame has no origin of its own: its address names it.
            ("boxed", "confirm('sandboxed')", AD_SAYS, ["sandboxed"], ["取消", "确定"], "取消", False),
            # A frame the ad makes itself is the ad's.
            ("ad", "(() => { const f = document.createElement('iframe'); document.body.append(f);"
                   " return f.contentWindow.confirm('made by the ad'); })()",
             AD_SAYS, ["made by the ad"], ["取消", "确定"], "确定", True),
        ]
        for n, (where, expr, title, labels, buttons, press, answer) in enumerate(cases):
            with self.subTest(where=where, expr=expr):
                start_frames_page(r)  # a page of its own: no budget spent
                run_in(r, where, expr, f"case{n}")
                _, d = self.shown(title, labels)
                self.assertEqual(d["buttons"], buttons)
                a11y(r, "press", str(self.client.pid), press)
                self.assertEqual(r.site.wait_report({"event": f"case{n}"})["value"], answer)
                wait_until(lambda: dialogs(r, self.client) == [], 10, 0.1, "the dialog to go")

    def test_a_page_that_keeps_asking_gets_answers_without_dialogs(self):
        r = self.r
        # The ad asks eight times: five dialogs come, the rest are answered false at once. The page
        # holding it shares the budget: its own box answers false with nothing shown.
        run_in(r, "ad", "(() => { const got = []; for (let i = 0; i < 8; i++) got.push(confirm('c' + i));"
                        " return got; })()", "asked")
        for i in range(5):
            self.shown(AD_SAYS, [f"c{i}"])
            a11y(r, "press", str(self.client.pid), "确定")
        self.assertEqual(r.site.wait_report({"event": "asked"})["value"], [True] * 5 + [False] * 3)
        self.assertEqual(r.site.eval("return await confirm('top');", match="src="), False)
        run_in(r, "top", "prompt('and a prompt')", "prompted")
        self.assertIsNone(r.site.wait_report({"event": "prompted"})["value"])
        wait_until(lambda: dialogs(r, self.client) == [], 10, 0.1, "the last dialog to go")

        # The next document starts with a whole budget.
        start_frames_page(r)
        run_in(r, "ad", "confirm('again')", "again")
        self.shown(AD_SAYS, ["again"])
        a11y(r, "press", str(self.client.pid), "确定")
        self.assertEqual(r.site.wait_report({"event": "again"})["value"], True)

    def test_the_question_before_leaving_is_the_clients(self):
        r = self.r
        r.site.eval("window.onbeforeunload = (e) => { e.preventDefault(); e.returnValue = 'PAGE TEXT'; "
                    "return 'PAGE TEXT'; }; return true;", match="src=")
        # WebKit asks only a page the player has used.
        r.click(self.window, 400, 300)
        wait_until(lambda: r.site.eval("return navigator.userActivation.hasBeenActive;", match="src="), 10, 0.1,
                   "the click to reach the page")
        for press, leaves in [("取消", False), ("离开", True)]:
            with self.subTest(press=press):
                r.site.mark()
                r.site.eval(f"setTimeout(() => location.href = {json.dumps(LOGIN_URL)}, 0); return true;",
                            match="src=")
                _, d = self.shown(LEAVE_TITLE, [LEAVE_BODY])
                self.assertEqual(d["buttons"], ["取消", "离开"])
                a11y(r, "press", str(self.client.pid), press)
                if leaves:
                    r.site.wait_load(LOGIN_PATH)
                else:
                    wait_until(lambda: dialogs(r, self.client) == [], 10, 0.1, "the question to go")
                    self.assertIn("src=", r.site.eval("return location.href;", match="src="))

    def test_reload_ends_a_page_stuck_in_its_dialogs(self):
        r = self.r
        # The ad's dialogs in a loop, the page's own boxes in a loop that never yields: F5 still
        # reloads, pressed in the dialog or in the window.
        loop = "(() => { for (;;) alert('again and again'); })()"
        for where, title, press_in in [("ad", AD_SAYS, "dialog"), ("top", GAME_SAYS, "window")]:
            with self.subTest(where=where):
                start_frames_page(r)
                r.site.mark()
                start = r.site.report_cursor
                run_in(r, where, loop, "never")
                dialog, _ = self.shown(title, ["again and again"])
                r.key("F5", window=dialog if press_in == "dialog" else self.window)
                r.site.wait_report({"event": "load", "frame": "top", "page": lambda p: p and "src=" in p},
                                   since=start, timeout=30)


class PageDialogCloseTest(rig.RigTestCase):
    def test_closing_and_quitting_while_a_page_keeps_asking(self):
        for how in ["close", "quit"]:
            with self.subTest(how=how):
                r = self.make_rig(hosts=[OTHER])
                panel = Panel(r)
                self.addCleanup(panel.close)
                client, _ = r.start_on_login()
                panel.item()
                start_frames_page(r)
                run_in(r, "ad", "(() => { for (;;) prompt('again and again'); })()", "never")
                r.dialog(AD_SAYS)
                if how == "close":
                    self.assertEqual(r.close_client(client), 0)
                else:
                    panel.pick("退出")
                    self.assertEqual(client.wait(20), 0)
