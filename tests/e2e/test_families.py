"""The shell, notification, path and event command families as the game's pages reach them."""

import json
import os
import struct
import zlib

import rig
from rig import LOGIN_PATH, PYTHON, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height, rgba):
    """A small RGBA PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class FamiliesTest(rig.RigTestCase):
    def call(self, r, js):
        """Runs a page expression giving a promise; returns {value} or {error}."""
        return r.page_call(js)

    def invoke(self, r, key, args):
        return r.page_invoke(key, args)

    def test_families(self):
        r = self.make_rig()
        record = os.path.join(r.tmp, "notifications.jsonl")

        def notes():
            if not os.path.exists(record):
                return []
            with open(record) as f:
                return [json.loads(line) for line in f if line.strip()]

        r.spawn([PYTHON, os.path.join(HERE, "notify_recorder.py"), record], "notify-recorder")
        wait_until(lambda: notes(), 15, 0.1, "the notification recorder")
        opened = r.add_recorder("xdg-open")
        r.start_client().window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        # shell open: web addresses reach the handler as one argument; files, shares, bare paths and
        # a named program are refused before anything starts.
        url = "https://example.org/a b?x=1&y=$(id)"
        self.assertEqual(self.invoke(r, "plugin:shell|open", {"path": "https://example.org/p?q=1;x"}),
                         {"value": None})
        for args in ({"path": "file:///etc/passwd"}, {"path": "smb://host/share"}, {"path": "/usr/bin/xterm"},
                     {"path": "FILE:/etc/passwd"}, {"path": "https://example.org", "with": "firefox"},
                     {"path": "-e https://x"}, {"path": url}):
            got = self.invoke(r, "plugin:shell|open", args)
            self.assertIn("error", got, args)
            self.assertIn("plugin:shell|open", got["error"], args)
        self.assertIn("not allowed by ACL", self.invoke(r, "plugin:shell|execute", {"program": "sh"})["error"])
        wait_until(lambda: opened(), 10, 0.1, "xdg-open")
        self.assertEqual(opened(), [["https://example.org/p?q=1;x"]])

        # A notification reaches the desktop service with its texts literal, and the page's listeners
        # hear our send and the click on it.
        self.call(r, "(async () => { window.__heard = [];"
                     " for (const e of ['notification', 'actionPerformed'])"
                     "  await __VLMR__.core.invoke('plugin:notification|register_listener',"
                     "   {event: e, handler: new __VLMR__.core.Channel(m => window.__heard.push([e, m]))}); })()")
        got = self.invoke(r, "plugin:notification|notify",
                          {"options": {"title": "click: Raid <now>", "body": "Boss & <b>friends</b>"}})
        self.assertIsInstance(got.get("value"), int, got)
        sent = wait_until(lambda: [n for n in notes() if n["call"] == "Notify"], 10, 0.1, "Notify")
        self.assertEqual((sent[0]["summary"], sent[0]["body"], sent[0]["icon"]),
                         ("click: Raid <now>", "Boss &amp; &lt;b&gt;friends&lt;/b&gt;", ""))
        heard = wait_until(lambda: len(r.site.eval("return window.__heard;", match=LOGIN_PATH)) >= 2
                           and r.site.eval("return window.__heard;", match=LOGIN_PATH), 10, 0.1, "the listeners")
        nid = got["value"]
        self.assertEqual(heard, [["notification", {"id": nid, "title": "click: Raid <now>",
                                                   "body": "Boss & <b>friends</b>"}],
                                 ["actionPerformed", {"actionId": "default", "notification": {
                                     "id": nid, "title": "click: Raid <now>", "body": "Boss & <b>friends</b>"}}]])
        self.assertEqual(len(self.invoke(r, "plugin:notification|get_active", {})["value"]), 1)
        self.assertEqual(self.invoke(r, "plugin:notification|remove_active", {}), {"value": None})
        wait_until(lambda: [n for n in notes() if n["call"] == "CloseNotification" and n["id"] == nid], 10, 0.1,
                   "CloseNotification")
        wait_until(lambda: self.invoke(r, "plugin:notification|get_active", {}) == {"value": []}, 10, 0.2,
                   "the closed notification to leave the active list")
        self.assertIn("error", self.invoke(r, "plugin:notification|notify", {"options": {"title": "x", "icon": "/etc/x.png"}}))

        # Path and event round trips.
        self.assertEqual(self.invoke(r, "plugin:path|join", {"paths": ["/a", "b/..", "c"]}), {"value": "/a/c"})
        self.assertIn("invalid args `paths`", self.invoke(r, "plugin:path|join", {"paths": "x"})["error"])
        home = self.invoke(r, "plugin:path|resolve_directory", {"directory": "home"})["value"]
        self.assertTrue(home.startswith("/"), home)
        got = self.call(r, "(async () => { window.__events = [];"
                           " const id = await __VLMR__.core.invoke('plugin:event|listen', {event: 'ping',"
                           "  handler: new __VLMR__.core.Channel(m => window.__events.push(m.payload))});"
                           " await __VLMR__.core.invoke('plugin:event|emit', {event: 'ping', payload: {n: 1}});"
                           " await __VLMR__.core.invoke('plugin:event|emit_to', {target: 'elsewhere', event: 'ping',"
                           "  payload: {n: 2}});"
                           " await __VLMR__.core.invoke('plugin:event|emit_to', {target: 'main', event: 'ping',"
                           "  payload: {n: 3}});"
                           " await __VLMR__.core.invoke('plugin:event|unlisten', {event: 'ping', eventId: id});"
                           " await __VLMR__.core.invoke('plugin:event|emit', {event: 'ping', payload: {n: 4}});"
                           " return id; })()")
        self.assertIsInstance(got.get("value"), int, got)
        events = lambda: r.site.eval("return window.__events;", match=LOGIN_PATH)
        wait_until(lambda: events() == [{"n": 1}, {"n": 3}], 10, 0.1, "the events to main")
        self.assertTrue(rig.holds(lambda: events() == [{"n": 1}, {"n": 3}], 1.0))  # none after unlisten
        self.assertIn("error", self.invoke(r, "plugin:event|listen", {"event": "bad name!", "handler": "__CHANNEL__:1"}))

        # Images: raw pixels and decoded bytes held by id until closed; files outside the
        # application's data directory are refused.
        pixels = [255, 0, 0, 255, 0, 0, 255, 128]
        rid = self.invoke(r, "plugin:image|new", {"rgba": pixels, "width": 2, "height": 1})["value"]
        self.assertEqual(self.invoke(r, "plugin:image|rgba", {"rid": rid}), {"value": pixels})
        decoded = self.invoke(r, "plugin:image|from_bytes", {"bytes": list(png(2, 1, pixels))})["value"]
        self.assertEqual(self.invoke(r, "plugin:image|size", {"rid": decoded}), {"value": {"width": 2, "height": 1}})
        self.assertEqual(self.invoke(r, "plugin:image|rgba", {"rid": decoded}), {"value": pixels})
        self.assertEqual(self.invoke(r, "plugin:resources|close", {"rid": decoded}), {"value": None})
        self.assertIn("error", self.invoke(r, "plugin:image|size", {"rid": decoded}))
        big = list(png(5000, 1, [0] * 5000 * 4))
        self.assertIn("4096", self.invoke(r, "plugin:image|from_bytes", {"bytes": big})["error"])
        self.assertIn("error", self.invoke(r, "plugin:image|from_bytes", {"bytes": [1, 2, 3]}))
        data = os.path.join(r.env["XDG_DATA_HOME"], "vlmr.korvane.com")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "icon.png"), "wb") as f:
            f.write(png(2, 1, pixels))
        os.symlink("/etc/passwd", os.path.join(data, "escape.png"))
        self.assertIsInstance(self.invoke(r, "plugin:image|from_path", {"path": "icon.png"}).get("value"), int)
        for path in ("/etc/passwd", "escape.png", "../vlmr.korvane.com/../../x.png"):
            self.assertIn("error", self.invoke(r, "plugin:image|from_path", {"path": path}), path)
        self.assertIn("error", self.invoke(r, "plugin:image|new", {"rgba": pixels, "width": 3, "height": 1}))

        # The webview fills the window's inner area.
        self.assertEqual(self.invoke(r, "plugin:webview|webview_size", {}),
                         self.invoke(r, "plugin:window|inner_size", {}))
        self.assertEqual(self.invoke(r, "plugin:webview|webview_position", {}),
                         self.invoke(r, "plugin:window|inner_position", {}))
