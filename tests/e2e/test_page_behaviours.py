"""What every game page gets from the shell, seen from the page: the notification permission,
new-window links handed to the desktop, and module calls the permission table refuses. (The alert
and confirm boxes are checked with the dialog family in test_page_services.)"""

import json
import os

import rig
from rig import LOGIN_PATH, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))

LANDED = "/vlmr/landed.html"
GAME_PATH = rig.GAME_PATH
IMAGE = ("data:image/svg+xml," "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'>"
         "<rect width='200' height='200' fill='red'/></svg>")


class PageBehavioursTest(rig.RigTestCase):
    def put_link(self, r, href, target):
        """A link covering the page's top left corner, holding an image the click lands on."""
        return r.site.eval("document.getElementById('__link')?.remove();\n"
                    "const a = document.createElement('a'); a.id = '__link';\n"
                    f"a.href = {json.dumps(href)};" + (f" a.target = {json.dumps(target)};\n" if target else "\n") +
                    "a.style = 'position:fixed;left:0;top:0;width:200px;height:200px;z-index:2147483647;display:block';\n"
                    f"const img = document.createElement('img'); img.src = {json.dumps(IMAGE)};\n"
                    "img.style = 'display:block;width:200px;height:200px';\n"
                    "a.appendChild(img); document.body.appendChild(a);\n"
                    "await img.decode();\n"
                    "const at = document.elementFromPoint(100, 100); return at === img || (at ? at.outerHTML.slice(0, 80) : String(at));", match=LOGIN_PATH)

    def test_page_behaviours(self):
        r = self.make_rig()
        opened = r.add_recorder("xdg-open")
        service = rig.Notifications(r)

        def notes():
            return service.calls("Notify")
        r.site.add_page(LANDED, "<!doctype html><title>landed</title><script src=\"/site.js\"></script><p>landed</p>")
        w = r.start_client().window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        # The permission is settled at load without asking anyone; a granted request changes it, and
        # page code cannot.
        self.assertEqual(r.site.eval("return Notification.permission;", match=LOGIN_PATH), "denied")
        self.assertEqual(r.page_call("__VLMR__.notification.isPermissionGranted()"), {"value": False})
        self.assertEqual(r.page_call("Notification.requestPermission()"), {"value": "granted"})
        self.assertEqual(r.site.eval("try { Notification.permission = 'denied'; return 'set'; }"
                                     " catch (e) { return e.message + ' ' + Notification.permission; }",
                                     match=LOGIN_PATH), "Readonly property granted")
        self.assertEqual(r.page_call("__VLMR__.notification.isPermissionGranted()"), {"value": True})

        # The page's notifications and the module's reach the desktop service with their texts.
        r.site.eval("new Notification('Raid <now>', {body: 'Boss & co'});"
                    " __VLMR__.notification.sendNotification({title: 'Second', body: 'b2'});"
                    " __VLMR__.notification.sendNotification('Third'); return true;", match=LOGIN_PATH)
        sent = wait_until(lambda: len(notes()) >= 3 and notes(), 10, 0.1, "three notifications")
        self.assertEqual(sorted((n["summary"], n["body"]) for n in sent),
                         [("Raid <now>", "Boss &amp; co"), ("Second", "b2"), ("Third", "")])
        self.assertEqual(r.site.eval("return [__VLMR__.notification.Schedule.every('day', 2),"
                                     " __VLMR__.notification.Schedule.at('2030-01-01')];", match=LOGIN_PATH),
                         [{"every": {"interval": "day", "count": 2, "allowWhileIdle": False}},
                          {"at": {"date": "2030-01-01", "repeating": False, "allowWhileIdle": False}}])

        # What the permission table leaves out is refused with its message, the module sending the
        # key all the same; a listener's removal too.
        for call, key in (("__VLMR__.globalShortcut.unregisterAll()", "plugin:global-shortcut|unregister_all"),
                          ("__VLMR__.shell.Command.create('sh', ['-c', 'id']).spawn()", "plugin:shell|spawn"),
                          ("__VLMR__.shell.Command.sidecar('x', 'y').execute()", "plugin:shell|execute"),
                          ("__VLMR__.notification.onAction(() => {}).then(l => l.unregister())",
                           "plugin:notification|remove_listener")):
            self.assertEqual(r.page_call(call), {"error": f"Command {key} not allowed by ACL"}, call)
        # The general modules reach their families (the path, event, image and shell modules are
        # checked with their families in test_families): menus, the webview, the size classes, and mocks
        # that answer in place of the host until cleared.
        got = r.page_call("""(async () => {
            const V = __VLMR__, out = {};
            out.keys = Object.keys(V).sort();
            const menu = await V.menu.Menu.new({items: [{text: 'One', id: 'one'},
                {kind: 'check', text: 'Two', checked: true}, {kind: 'submenu', text: 'More', items: [{text: 'Three'}]}]});
            const items = await menu.items();
            out.items = items.map(i => i.constructor.name);
            out.texts = [await items[0].text(), await items[1].isChecked()];
            await items[1].setChecked(false);
            out.unchecked = await items[1].isChecked();
            out.sub = (await items[2].items()).length;
            const tray = await V.tray.TrayIcon.new({id: 'page-tray', tooltip: 'Hi', menu});
            out.tray = [(await V.tray.TrayIcon.getById('page-tray')).rid === tray.rid,
                        await tray.setTooltip('<b>x</b>').then(() => 'ok', String),
                        await V.tray.TrayIcon.removeById('page-tray').then(() => 'removed', String),
                        await V.tray.TrayIcon.getById('page-tray')];
            await menu.close();
            out.view = Object.keys(await V.webview.getCurrentWebview().size()).sort();
            out.dpi = new V.dpi.LogicalSize(100, 50).toPhysical(1.5);
            V.mocks.mockIPC((cmd, args) => cmd === 'plugin:path|join' ? 'mocked:' + args.paths.length : null);
            out.mocked = await V.path.join('a', 'b');
            V.mocks.clearMocks();
            out.unmocked = await V.path.join('a', 'b');
            return out; })()""")
        self.assertEqual(got, {"value": {
            "keys": ["app", "core", "dialog", "dpi", "event", "globalShortcut", "image", "menu", "mocks",
                     "notification", "path", "positioner", "shell", "tray", "webview", "webviewWindow", "window"],
            "items": ["MenuItem", "CheckMenuItem", "Submenu"], "texts": ["One", True], "unchecked": False, "sub": 1,
            "tray": [True, "ok", "removed", None],
            "view": ["height", "width"], "dpi": {"type": "Physical", "width": 150, "height": 75},
            "mocked": "mocked:2", "unmocked": "a/b"}})

        # A menu entry's action runs when it is picked from the menu popped up in the window.
        got = r.page_call("(async () => { window.__picked = [];"
                          " const m = await __VLMR__.menu.Menu.new({items: [{text: 'First',"
                          "  action: id => window.__picked.push(['first', id.startsWith('vlmr-')])},"
                          "  {text: 'Second', id: 'second', action: id => window.__picked.push([id])}]});"
                          " window.__menu = m; await m.popup(); return true; })()")
        self.assertEqual(got, {"value": True})
        r.key("Down", "Return")
        self.assertEqual(wait_until(lambda: r.site.eval("return window.__picked;", match=LOGIN_PATH), 10, 0.1,
                                    "the pick"), [["first", True]])
        self.assertEqual(r.page_call("window.__menu.close()"), {"value": None})

        # A real click on an image in a link: a new-window web or mail address goes to the desktop's
        # handler and the page's own click sees its default action cancelled (the page stays); other
        # schemes and empty addresses are left alone, as seen by a click listener after the handler's.
        shown = []
        for href, target, handed in (("https://example.org/news?id=1&x=$(id)", "_blank", True),
                                     ("mailto:raid@example.org?subject=Boss%20%26%20co", "_blank", True),
                                     ("ftp://example.org/file", "_blank", False),
                                     ("", "_blank", False)):
            with self.subTest(href=href):
                self.assertEqual(self.put_link(r, href, target), True)
                r.site.eval("window.__click = null; window.addEventListener('click', e => {"
                            " window.__click = e.defaultPrevented ? 'prevented' : 'plain'; e.preventDefault(); },"
                            " {once: true}); return true;", match=LOGIN_PATH)
                r.click(w, 100, 100)
                self.assertEqual(wait_until(lambda: r.site.eval("return window.__click;", match=LOGIN_PATH), 10,
                                            0.1, "the click"), "prevented" if handed else "plain")
                if handed:
                    shown.append([href])
                    wait_until(lambda: len(opened()) == len(shown), 10, 0.1, "xdg-open")
                self.assertEqual(opened(), shown)

        # Without the target the same kind of link navigates.
        landed = r.site.eval(f"return location.origin + {json.dumps(LANDED)};", match=LOGIN_PATH)
        self.assertEqual(self.put_link(r, landed, None), True)
        r.site.mark()
        r.click(w, 100, 100)
        r.site.wait_load(LANDED, timeout=20)
        self.assertEqual(opened(), shown)

    def test_drag_regions(self):
        # On the game page, where the window can be maximized (the login window keeps a fixed size).
        r = self.make_rig()
        w = r.start_client().window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        r.site.mark()
        r.login(domain="s1s2")
        wait_until(lambda: "RESIZE" in r.allowed_actions(w), 20, 0.1, "the game window to open up")
        self.assertEqual(r.site.eval(
            "const d = document.createElement('div'); d.setAttribute('data-vlmr-drag-region', '');"
            " d.style = 'position:fixed;left:0;top:0;width:300px;height:100px;z-index:2147483647;background:#08f';"
            " document.body.appendChild(d); window.__downs = 0;"
            " window.addEventListener('mousedown', e => { if (e.target === d) window.__downs++; });"
            " return document.elementFromPoint(150, 50) === d;", match=GAME_PATH), True)
        maximized = lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w)
        if maximized():
            r.click(w, 150, 50, repeat=2)
            wait_until(lambda: not maximized(), 10, 0.1, "the window to restore")

        # Pressing and moving on the region does not move the window: the table refuses dragging. (A
        # click off the region first, so that the press starts a new click sequence.)
        r.click(w, 450, 300)
        watch = r.watch_root()
        frame = r.frame_window(w)
        x, y = r.frame_geometry(w)[:2]
        since = watch.mark()
        r.x("xdotool", "mousemove", "--window", str(w), "--sync", "150", "50")
        r.x("xdotool", "mousedown", "1")
        for step in range(1, 6):
            r.x("xdotool", "mousemove", "--window", str(w), "--sync", str(150 + 20 * step), str(50 + 20 * step))
        r.x("xdotool", "mouseup", "1")
        # A move asked for afterwards is the only one the window manager made.
        r.x("xdotool", "windowmove", str(w), str(x + 10), str(y + 10))
        wait_until(lambda: r.frame_geometry(w)[:2] == (x + 10, y + 10), 10, 0.1, "the move")
        watch.sync()
        self.assertEqual({e[2] for e in watch.events(frame, since) if e[0] == "Configure"}, {(x + 10, y + 10)})
        # The presses stopped at the region: the page's own listeners never saw them.
        self.assertEqual(r.site.eval("return window.__downs;", match=GAME_PATH), 0)

        # A double click maximizes the window, another restores it.
        r.click(w, 450, 300)
        r.click(w, 150, 50, repeat=2)
        wait_until(maximized, 10, 0.1, "the window to maximize")
        r.click(w, 450, 300)  # a new click sequence
        r.click(w, 150, 50, repeat=2)
        wait_until(lambda: not maximized(), 10, 0.1, "the window to restore")
