"""The command bridge seen from the pages themselves: what the game's pages may call and what they are
refused, `greet` for every page with a bridge, strict decoding, and who a call is judged to come from:
pages of other origins (which have no bridge), frames inside a game page, pages in mid-navigation and
pages that forge their messages."""


import rig
from rig import LOGIN_PATH, SITE_URL, wait_until

OTHER = "other.example"
SUB = "sub." + rig.MAKER_HOST
FRAMES = "/test/frame.html"


def refused(key):
    return {"error": f"Command {key} not allowed by ACL"}


class BridgeTest(rig.RigTestCase):
    # No test here ends the client: they share one, each starting on the login page.
    @classmethod
    def setUpClass(cls):
        cls.r = cls.make_class_rig(hosts=[OTHER, SUB], extra_ports=[8443])
        cls.client = cls.r.start_client()
        cls.window = cls.client.window()
        cls.first_load = cls.r.site.wait_load(LOGIN_PATH, timeout=30)

    def setUp(self):
        self.assertTrue(self.client.alive(), self.client.stderr())
        if self.r.site.eval("return location.href;", match="") != rig.LOGIN_URL:
            self.go(rig.LOGIN_URL)

    def call(self, key, args=None, match=LOGIN_PATH, frame="top"):
        """Calls the bridge from the page whose address contains `match`: {"value": ...} or {"error": ...}."""
        return self.r.page_invoke(key, args, match, frame)

    def go(self, url):
        """Navigates the window's page to url and waits for it to load."""
        current = self.r.site.eval("return location.href;", match="")
        self.r.site.mark()
        start = self.r.site.report_cursor
        self.r.navigate(url, match=current)
        self.r.site.wait_load(url.split("://", 1)[1].split("/", 1)[1][:40], timeout=30)
        return start

    def test_game_page(self):
        r = self.r
        # The global object is there, cannot be replaced, and the handler itself is out of the page's reach.
        self.assertEqual(r.site.eval(
            "window.__VLMR__ = 1; const d = Object.getOwnPropertyDescriptor(window, '__VLMR__');"
            "return [typeof window.__VLMR__, d.writable, d.configurable, Object.keys(window.__VLMR__).includes('core'),"
            " typeof window.webkit];", match=LOGIN_PATH), ["object", False, False, True, "undefined"])

        # Allowed: the shell's own families answer from the window itself.
        self.assertEqual(self.call("plugin:app|name"), {"value": "Vellmora"})
        self.assertEqual(self.call("plugin:app|version"), {"value": "1.2.5"})
        self.assertIsInstance(self.call("plugin:app|shell_version")["value"], str)
        self.assertEqual(self.call("plugin:window|title"), {"value": r.title(self.window)})
        self.assertEqual(self.call("plugin:window|set_title", {"value": "标题 ✓"}), {"value": None})
        wait_until(lambda: r.title(self.window) == "标题 ✓", 10, 0.1, "the new title")
        # Titles are counted in characters, up to 4096; a longer one changes nothing.
        self.assertEqual(self.call("plugin:window|set_title", {"value": "标" * 4096}), {"value": None})
        self.assertEqual(self.call("plugin:window|set_title", {"value": "x" * 4097}),
                         {"error": "invalid args `value` for command `plugin:window|set_title`: a title is at most "
                                   "4096 characters long"})
        self.assertEqual(self.call("plugin:window|title"), {"value": "标" * 4096})
        self.assertEqual(self.call("plugin:window|is_visible"), {"value": True})
        # The configuration asks for the dark variant.
        self.assertEqual(self.call("plugin:window|theme"), {"value": "dark"})
        self.assertTrue(self.first_load["darkAtStart"], "the first page's first script saw the light scheme")
        size = r.site.eval("return await __VLMR__.window.getCurrentWindow().innerSize();", match=LOGIN_PATH)
        geometry = r.geometry(self.window)
        self.assertEqual((size["width"], size["height"]), (geometry.width, geometry.height))
        monitors = r.site.eval("return await __VLMR__.window.availableMonitors();", match=LOGIN_PATH)
        self.assertEqual([(m["size"]["width"], m["size"]["height"]) for m in monitors], [(1365, 768)])
        self.assertEqual(self.call("plugin:window|title", {"label": "other"}),
                         {"error": "a page may only address its own window"})

        # "plugin:dialog|ask" is allowed: it shows its question.
        r.site.eval("window.__asked = __VLMR__.dialog.ask('Bridge?', 'bridge-ask')"
                    ".then(v => ({value: v}), e => ({error: String(e)})); return true;", match=LOGIN_PATH)
        r.key("Escape", window=r.dialog("bridge-ask"))
        self.assertEqual(r.site.eval("return await window.__asked;", match=LOGIN_PATH), {"value": False})

        # Refused, each with the key in the message; near-spellings of granted keys too.
        for key in ["plugin:window|set_size", "plugin:window|close", "plugin:shell|execute",
                    "plugin:global-shortcut|unregister_all", "plugin:app|show", "plugin:dialog|Ask",
                    "plugin:Dialog|ask", "plugin:dialog|ask ", "plugin:nothing|here", "plugin:"]:
            self.assertEqual(self.call(key), refused(key), key)
        # The page module's refused commands come back the same way.
        self.assertEqual(r.site.eval("try { await __VLMR__.window.getCurrentWindow().close(); return 'closed'; }"
                                     " catch (e) { return String(e); }", match=LOGIN_PATH),
                         "Command plugin:window|close not allowed by ACL")

    def test_greet_and_strict_decoding(self):
        for name in ["abc", "", "Ombrevale ✓ 𝄞 \u0000 \u2028 \"'<>"]:
            self.assertEqual(self.call("greet", {"name": name}), {"value": name}, name)
        self.assertEqual(self.call("greet"), {"error": "invalid args `name` for command `greet`: missing required key"})
        self.assertEqual(self.call("greet", {"name": 5}),
                         {"error": "invalid args `name` for command `greet`: expected a string, got a number"})
        self.assertEqual(self.call("greet", {"name": None}),
                         {"error": "invalid args `name` for command `greet`: expected a string, got null"})
        for key in ["Greet", "greet ", "nope"]:
            self.assertEqual(self.call(key, {"name": "x"}), {"error": f"Command {key} not found"})

        raw = self.r.page_call
        self.assertEqual(raw("__VLMR__.core.invoke('greet', 'abc')"), {"error": "arguments must be a JSON object"})
        self.assertEqual(raw("__VLMR__.core.invoke('greet', null)"), {"error": "arguments must be a JSON object"})
        self.assertEqual(raw("__VLMR__.core.invoke('greet', ['abc'])"), {"error": "arguments must be a JSON object"})
        self.assertEqual(raw("__VLMR__.core.invoke('greet', {name: 'x'.repeat(9 * 1024 * 1024)})"),
                         {"error": "message too large: the limit is 8388608 bytes"})
        deep = "[" * 100 + "]" * 100
        self.assertEqual(raw(f"__VLMR__.core.invoke('greet', {{name: 'x', deep: {deep}}})"),
                         {"error": "message nested too deeply: the limit is 64 levels"})
        # Judged before decoded: a refused key with arguments no call may carry is refused as such.
        wide = "{j: Array.from({length: 200000}, () => ({}))}"
        self.assertEqual(raw(f"__VLMR__.core.invoke('plugin:window|close', {wide})"),
                         {"error": "Command plugin:window|close not allowed by ACL"})
        self.assertEqual(raw(f"__VLMR__.core.invoke('greet', {wide})"),
                         {"error": "message holds too many values: the limit is 131072"})
        # Big but within the limit: the text comes back whole.
        self.assertEqual(raw("__VLMR__.core.invoke('greet', {name: 'é'.repeat(1024 * 1024)}).then(v => v.length)"),
                         {"value": 1024 * 1024})
        # A page that writes its own messages gets no further than the page core would: a refused
        # key is refused before anything else of the message is read, an allowed one is decoded strictly.
        def forged(key):
            return ("new Promise((resolve) => {"
                    " document.addEventListener('vlmr:answer', (e) => { if (e.detail.startsWith('999999:')) resolve(e.detail); });"
                    " document.dispatchEvent(new CustomEvent('vlmr:call', {detail: '999999:' + JSON.stringify("
                    f"  {{cmd: '{key}', args: {{}}, url: 'vlmr://localhost/index.html'}})}}));"
                    "})")
        self.assertEqual(raw(forged("plugin:window|close")),
                         {"value": "999999:0Command plugin:window|close not allowed by ACL"})
        self.assertEqual(raw(forged("greet")), {"value": '999999:0malformed message: unknown member "url"'})
        self.assertTrue(self.client.alive())

    def test_page_channel_order(self):
        # Messages that arrive out of order wait for the gap before them; repeats are dropped.
        got = self.r.site.eval("""
            const seen = [];
            const ch = new __VLMR__.core.Channel((m) => seen.push(m));
            const push = (items) => document.dispatchEvent(new CustomEvent('vlmr:push', {detail: JSON.stringify(
                items.map(([i, p]) => ({c: ch.id, i, p})))}));
            push([[2, 'c'], [1, 'b']]);
            const before = seen.length;
            push([[0, 'a'], [1, 'b again'], [4, 'e']]);
            push([[3, 'd']]);
            return [before, seen, JSON.stringify({ch})];""", match=LOGIN_PATH)
        self.assertEqual(got[0], 0)
        self.assertEqual(got[1], ["a", "b", "c", "d", "e"])
        self.assertRegex(got[2], r'^\{"ch":"__CHANNEL__:\d+"\}$')

    def test_other_origins_have_no_page_api(self):
        # Pages of other origins the player's click on a game page leads to (another port, another host,
        # a sub-domain): shown, but with nothing of the bridge. (Script navigations there, and plain
        # http, go to the desktop's browser: test_navigation.)
        for url in [f"https://{rig.MAKER_HOST}:8443{FRAMES}?port",
                    f"https://{OTHER}{FRAMES}?other",
                    f"https://{SUB}{FRAMES}?sub"]:
            self.go(f"{SITE_URL}{FRAMES}?from-site")
            self.r.site.mark()
            self.r.follow_link(self.window, url, match="?from-site")
            match = url.rsplit("?", 1)[1]
            self.r.site.wait_load("?" + match, timeout=30)
            self.assertEqual(self.r.site.eval("return [typeof window.__VLMR__, typeof window.webkit];", match=match),
                             ["undefined", "undefined"], url)
        # Back on the site, its pages have their rights again.
        self.go(f"{SITE_URL}{FRAMES}?home")
        self.assertEqual(self.call("plugin:app|name", match="?home"), {"value": "Vellmora"})

    def test_frames_have_no_bridge(self):
        cross = f"https://{OTHER}{FRAMES}?child=cross"
        sandboxed = f"{SITE_URL}{FRAMES}?child=sandboxed"
        # Frames load before the page that holds them reports its own load.
        start = self.go(f"{SITE_URL}{FRAMES}?src={cross}&src={sandboxed}&sandbox=-&sandbox=allow-scripts")
        for match in ["child=cross", "child=sandboxed"]:
            self.r.site.wait_report({"event": "load", "frame": "child", "page": lambda p, m=match: p and m in p},
                                    since=start)
            got = self.r.site.eval("""
                const out = [typeof window.__VLMR__, typeof window.webkit];
                try {
                  parent.document.dispatchEvent(new CustomEvent('vlmr:call', {detail: '1:{"cmd":"plugin:app|name"}'}));
                  out.push('reached the parent');
                } catch (e) { out.push(e.name); }
                return out;""", match=match, frame="child")
            self.assertEqual(got, ["undefined", "undefined", "SecurityError"], match)
        # The game page holding them keeps its own rights.
        self.assertEqual(self.call("plugin:app|name", match="src="), {"value": "Vellmora"})

    def test_mid_navigation_is_judged_by_the_calling_document(self):
        # A redirect that leads on to a page the site holds back until the call is done: from the
        # redirect on, the view's address is the next page's while the old page still shows and can call.
        self.r.site.add_page("/redirect", "", status=302,
                             headers={"Location": f"https://{OTHER}{FRAMES}?to=other&__hold=other"})
        self.r.site.add_page("/redirect-home", "", status=302,
                             headers={"Location": f"{SITE_URL}{FRAMES}?to=site&__hold=site"})

        def call_while_leaving(match, to, held, go):
            # The old page calls at a key press that comes once the site has the redirect's target in
            # hand, held back: the view has followed the redirect, and the old page still shows. It can no
            # longer hear from the site then, but its reports still go out.
            self.r.site.eval("addEventListener('keydown', async () => {"
                             " let answer;"
                             " try { answer = {value: await __VLMR__.core.invoke('plugin:app|name')}; }"
                             " catch (e) { answer = {error: String(e)}; }"
                             " vlmrSite.report('called', {answer});"
                             "}, {once: true}); return true;", match=match)
            try:
                self.r.site.mark()
                go(to, match=match)
                self.r.site.wait_request({"path": lambda p: p is not None and f"__hold={held}" in p}, timeout=30)
                self.r.key("x", window=self.window)
                called = self.r.site.wait_report({"event": "called"}, timeout=30)
                self.assertIn(match, called["page"])
                return called["answer"]
            finally:
                self.r.site.release(held)

        self.go(f"{SITE_URL}{FRAMES}?from=site")
        # Away from the game site (at the player's click, or the window would not go): the caller is
        # still the game page.
        self.assertEqual(call_while_leaving("from=site", f"{SITE_URL}/redirect", "other",
                                            lambda to, match: self.r.follow_link(self.window, to, match=match)),
                         {"value": "Vellmora"})
        self.r.site.wait_load("to=other", timeout=30)
        # There, nothing of the bridge; towards the game site, the other page still cannot call,
        # whatever the view's address says.
        self.assertEqual(call_while_leaving("to=other", f"https://{OTHER}/redirect-home", "site", self.r.navigate),
                         {"error": "ReferenceError: Can't find variable: __VLMR__"})
        self.r.site.wait_load("to=site", timeout=30)
        self.assertEqual(self.call("plugin:app|name", match="to=site"), {"value": "Vellmora"})

    def test_a_question_of_a_page_that_has_gone_goes_with_it(self):
        r = self.r
        r.site.eval("__VLMR__.dialog.ask('Still there?', 'bridge-late'); return true;", match=LOGIN_PATH)
        r.dialog("bridge-late")
        self.go(f"{SITE_URL}{FRAMES}?next")
        # Nobody is left to hear the answer: the dialog closes unanswered, and the next page's bridge
        # goes on answering.
        wait_until(lambda: not r.find_windows(name="^bridge-late$"), 10, 0.1, "the dialog to close")
        self.assertEqual(self.call("greet", {"name": "still here"}, match="?next"), {"value": "still here"})
        self.assertTrue(self.client.alive())
