"""The shell, notification, path, event and image command families as the game's pages reach them,
through the page modules and through raw bridge calls."""

import base64
import glob
import json
import os

import rig
from rig import LOGIN_PATH, png, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


# Page calls that reach a family both through the page modules and through a raw bridge call: each
# row gives both ways and the answer they must share. `V` is the global script object, `invoke` its
# bridge call, `until(f)` waits in the page for f() to hold.
PREAMBLE = ("const V = __VLMR__, invoke = V.core.invoke.bind(V.core);"
            " const until = async (f) => { while (!f()) await new Promise(res => setTimeout(res, 20)); };")
PIXELS = [255, 0, 0, 255, 0, 0, 255, 128]
# Events: main hears its own emits and emit_to main, not emit_to elsewhere, and nothing once it
# unlistened (a later event to a second listener shows that the unlistened one would have arrived).
EVENTS_TAIL = ("await until(() => heard.length >= 2);"
               " await unlisten(); await emit('tick', 4);"
               " const later = []; await listen('tock', m => later.push(m.payload)); await emit('tock', 5);"
               " await until(() => later.length === 1); return heard;")
ROUND_TRIPS = [
    ("path join", "V.path.join('/a', 'b/..', 'c')",
     "invoke('plugin:path|join', {paths: ['/a', 'b/..', 'c']})", "/a/c"),
    ("path basename", "V.path.basename('/x/y.txt', '.txt')",
     "invoke('plugin:path|basename', {path: '/x/y.txt', ext: '.txt'})", "y"),
    ("events",
     "(async () => { const heard = [], listen = V.event.listen, emit = V.event.emit;"
     " const unlisten = await listen('tick', m => heard.push(m.payload));"
     " await emit('tick', 1); await V.event.emitTo('elsewhere', 'tick', 2); await V.event.emitTo('main', 'tick', 3);"
     + EVENTS_TAIL + " })()",
     "(async () => { const heard = [];"
     " const listen = (event, f) => invoke('plugin:event|listen', {event, handler: new V.core.Channel(f)});"
     " const emit = (event, payload) => invoke('plugin:event|emit', {event, payload});"
     " const id = await listen('tick', m => heard.push(m.payload));"
     " const unlisten = () => invoke('plugin:event|unlisten', {event: 'tick', eventId: id});"
     " await emit('tick', 1); await invoke('plugin:event|emit_to', {target: 'elsewhere', event: 'tick', payload: 2});"
     " await invoke('plugin:event|emit_to', {target: 'main', event: 'tick', payload: 3});"
     + EVENTS_TAIL + " })()", [1, 3]),
    # Raw pixels held by id until closed; a raw call gets them back as base64 text.
    ("image", f"(async () => {{ const img = await V.image.Image.new({PIXELS}, 2, 1);"
     " const out = [await img.size(), Array.from(await img.rgba())]; await img.close();"
     " out.push(await img.size().then(() => 'open', e => String(e).replace(/\\d+/, 'N'))); return out; })()",
     f"(async () => {{ const rid = await invoke('plugin:image|new', {{rgba: {PIXELS}, width: 2, height: 1}});"
     " const out = [await invoke('plugin:image|size', {rid}),"
     "  Array.from(atob(await invoke('plugin:image|rgba', {rid})), c => c.charCodeAt(0))];"
     " await invoke('plugin:resources|close', {rid});"
     " out.push(await invoke('plugin:image|size', {rid}).then(() => 'open', e => String(e).replace(/\\d+/, 'N')));"
     " return out; })()",
     [{"width": 2, "height": 1}, PIXELS, "no image has the id N"]),
]


# A library every process here loads anyway.
USER_PRELOAD = "libz.so.1"


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(e.decode(errors="replace").split("=", 1) for e in f.read().split(b"\0") if b"=" in e)


def in_page(r, expression):
    """{value} or {error} of an expression of the table above, evaluated in the login page."""
    return r.page_call("(async () => { " + PREAMBLE + " return " + expression + "; })()")


class FamiliesTest(rig.RigTestCase):
    def test_families(self):
        r = self.make_rig()
        notes = rig.Notifications(r).calls
        opened = r.add_recorder("xdg-open", variables=("LD_PRELOAD", "GDK_GL"))
        # A player's own preload (a frame-rate overlay, say) reaches every process under the client as
        # given: the client adds nothing of its own there (it would load into the sandbox's bwrap and
        # xdg-dbus-proxy too), and a program the client opens gets it alone. So with GDK's GL, which
        # the client turns off where there is no GPU.
        no_gpu = not glob.glob("/dev/dri/renderD*") and not os.path.exists("/dev/nvidiactl")
        client = r.start_client(env={"LD_PRELOAD": USER_PRELOAD})
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        helpers = {pid: rig.process_name(pid) for pid in rig.process_tree(client.pid) if pid != client.pid}
        self.assertLessEqual({"bwrap", "xdg-dbus-proxy", "WebKitWebProces", "WebKitNetworkPr"}, set(helpers.values()))
        for pid, name in helpers.items():
            self.assertEqual(environment(pid).get("LD_PRELOAD"), USER_PRELOAD, name)
            if name.startswith("WebKit"):
                self.assertEqual(environment(pid).get("GDK_GL"), "disable" if no_gpu else None, name)

        # shell open: web addresses reach the handler as one argument; files, shares, bare paths and
        # a named program are refused before anything starts, through the module and the raw call alike.
        self.assertEqual(r.page_invoke("plugin:shell|open", {"path": "https://example.org/p?q=1;x"}), {"value": None})
        scheme = "the scheme {}: is not opened; only http, https, mailto and tel are"
        spaces = "the address holds spaces or control characters"
        for path, program, error in (
                ("file:///etc/passwd", None, scheme.format("file")),
                ("FILE:/etc/passwd", None, scheme.format("file")),
                ("smb://host/share", None, scheme.format("smb")),
                ("/usr/bin/xterm", None, "not an address this shell opens: a bare path or text without a scheme"),
                # No host and a path that reads as one once its dot segments go: refused, not a crash.
                ("hstp:/.//x", None, "not an address this shell opens: a bare path or text without a scheme"),
                ("-e https://x", None, spaces),
                ("https://example.org/a b?x=1&y=$(id)", None, spaces),
                ("https://example.org", "firefox", "opening with a named program is not allowed")):
            args = {"path": path} if program is None else {"path": path, "with": program}
            want = {"error": f"invalid args `{'path' if program is None else 'with'}` for command "
                             f"`plugin:shell|open`: {error}"}
            with self.subTest(path=path, program=program):
                self.assertEqual(r.page_invoke("plugin:shell|open", args), want)
                self.assertEqual(r.page_call(f"__VLMR__.shell.open({json.dumps(path)}, {json.dumps(program)})"), want)
        self.assertEqual(r.page_invoke("plugin:shell|execute", {"program": "sh"}),
                         {"error": "Command plugin:shell|execute not allowed by ACL"})
        # The refusals came first: the one address opened is the only call the handler got.
        wait_until(lambda: opened(), 10, 0.1, "xdg-open")
        self.assertEqual(opened(), [["https://example.org/p?q=1;x", {"LD_PRELOAD": USER_PRELOAD, "GDK_GL": None}]])

        # A notification reaches the desktop service with its texts literal, and the page's listeners
        # hear our send and the click on it.
        r.page_call("(async () => { window.__heard = [];"
                    " for (const e of ['notification', 'actionPerformed'])"
                    "  await __VLMR__.core.invoke('plugin:notification|register_listener',"
                    "   {event: e, handler: new __VLMR__.core.Channel(m => window.__heard.push([e, m]))}); })()")
        got = r.page_invoke("plugin:notification|notify",
                            {"options": {"title": "click: Raid <now>", "body": "Boss & <b>friends</b>"}})
        self.assertIsInstance(got.get("value"), int, got)
        sent = wait_until(lambda: [n for n in notes() if n["call"] == "Notify"], 10, 0.1, "Notify")
        # The desktop lists it under the game's desktop entry.
        self.assertEqual((sent[0]["summary"], sent[0]["body"], sent[0]["icon"], sent[0]["app"],
                          sent[0]["desktop_entry"]),
                         ("click: Raid <now>", "Boss &amp; &lt;b&gt;friends&lt;/b&gt;", "", "Vellmora",
                          "vlmr.korvane.com"))
        heard = wait_until(lambda: len(r.site.eval("return window.__heard;", match=LOGIN_PATH)) >= 2
                           and r.site.eval("return window.__heard;", match=LOGIN_PATH), 10, 0.1, "the listeners")
        nid = got["value"]
        self.assertEqual(heard, [["notification", {"id": nid, "title": "click: Raid <now>",
                                                   "body": "Boss & <b>friends</b>"}],
                                 ["actionPerformed", {"actionId": "default", "notification": {
                                     "id": nid, "title": "click: Raid <now>", "body": "Boss & <b>friends</b>"}}]])
        self.assertEqual(len(r.page_invoke("plugin:notification|get_active", {})["value"]), 1)
        self.assertEqual(r.page_invoke("plugin:notification|remove_active", {}), {"value": None})
        wait_until(lambda: [n for n in notes() if n["call"] == "CloseNotification" and n["id"] == nid], 10, 0.1,
                   "CloseNotification")
        wait_until(lambda: r.page_invoke("plugin:notification|get_active", {}) == {"value": []}, 10, 0.2,
                   "the closed notification to leave the active list")
        self.assertEqual(r.page_invoke("plugin:notification|notify", {"options": {"title": "x", "icon": "/etc/x.png"}}),
                         {"error": "`icon` must be an icon name, not a path or address"})

        # Paths, events and images: the page modules and raw calls give the same answers.
        for what, module, raw, answer in ROUND_TRIPS:
            with self.subTest(what):
                self.assertEqual(in_page(r, module), {"value": answer}, "module")
                self.assertEqual(in_page(r, raw), {"value": answer}, "raw call")
        # The separators are the host platform's.
        self.assertEqual(in_page(r, "[V.path.sep(), V.path.delimiter()]"), {"value": ["/", ":"]})
        for expression in ("V.path.homeDir()", "invoke('plugin:path|resolve_directory', {directory: 'home'})"):
            self.assertEqual(in_page(r, expression), {"value": r.home}, expression)

        # Decoded bytes; files outside the application's data directory, links out of it included.
        decoded = r.page_invoke("plugin:image|from_bytes", {"bytes": list(png(2, 1, PIXELS))})["value"]
        self.assertEqual(r.page_invoke("plugin:image|size", {"rid": decoded}), {"value": {"width": 2, "height": 1}})
        self.assertEqual(list(base64.b64decode(r.page_invoke("plugin:image|rgba", {"rid": decoded})["value"])), PIXELS)
        self.assertEqual(r.page_invoke("plugin:resources|close", {"rid": decoded}), {"value": None})
        data = os.path.join(r.env["XDG_DATA_HOME"], "vlmr.korvane.com")
        os.makedirs(data, exist_ok=True)
        for where in (data, r.env["XDG_DATA_HOME"]):
            with open(os.path.join(where, "icon.png"), "wb") as f:
                f.write(png(2, 1, PIXELS))
        os.symlink("/etc/passwd", os.path.join(data, "escape.png"))
        os.symlink("/etc/no-such-file", os.path.join(data, "nowhere.png"))
        self.assertIsInstance(r.page_invoke("plugin:image|from_path", {"path": "icon.png"}).get("value"), int)
        outside = "invalid args `path` for command `plugin:image|from_path`: images are read only from the " \
                  "application's data directory"
        for key, args, error in (
                ("plugin:image|size", {"rid": decoded}, f"no image has the id {decoded}"),
                ("plugin:image|from_bytes", {"bytes": list(png(5000, 1, [0] * 5000 * 4))}, "4096"),
                ("plugin:image|from_bytes", {"bytes": [1, 2, 3]},
                 "the bytes are not a PNG, JPEG or ICO image"),
                ("plugin:image|from_path", {"path": "/etc/passwd"}, outside),
                ("plugin:image|from_path", {"path": "escape.png"}, outside),
                ("plugin:image|from_path", {"path": "../vlmr.korvane.com/../icon.png"}, outside),
                # Whether something exists outside is not a page's to learn.
                ("plugin:image|from_path", {"path": "/etc/no-such-file"}, outside),
                ("plugin:image|from_path", {"path": "../../../../no/such/file.png"}, outside),
                ("plugin:image|from_path", {"path": "nowhere.png"}, outside),
                ("plugin:image|from_path", {"path": "missing.png"}, "no such file: missing.png"),
                ("plugin:image|new", {"rgba": PIXELS, "width": 3, "height": 1},
                 "invalid args `rgba` for command `plugin:image|new`: expected width x height x 4 bytes"),
                ("plugin:path|join", {"paths": "x"},
                 "invalid args `paths` for command `plugin:path|join`: expected a list of paths"),
                ("plugin:event|listen", {"event": "bad name!", "handler": "__CHANNEL__:1"},
                 "invalid args `event` for command `plugin:event|listen`: an event name is 1 to 256 letters, digits, "
                 "'-', '/', ':' or '_'")):
            with self.subTest(key=key, args=str(args)[:60]):
                self.assertIn(error, r.page_invoke(key, args).get("error", ""))

        # The webview fills the window's inner area, as the X server has it (scale 1 here).
        g = r.geometry(w)
        self.assertEqual(r.page_invoke("plugin:webview|webview_size", {}),
                         {"value": {"width": g.width, "height": g.height}})
        self.assertEqual(r.page_invoke("plugin:webview|webview_position", {}), {"value": {"x": g.x, "y": g.y}})
