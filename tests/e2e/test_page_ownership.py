"""What a page leaves waiting goes with it, and what it shows is bounded: queued dialogs of a page that
went never show and its shown one closes; notifications are listed, closed and heard only by the page
that sent them, and sends in flight count against the cap; tray pictures reach the panel small and count
as the page's images."""

import json
import os
import signal

import rig
from rig import LOGIN_PATH, PYTHON, wait_until
from test_hotkeys import a11y
from test_page_limits import js_bytes, png
from test_tray import Panel

HERE = os.path.dirname(os.path.abspath(__file__))


class PageOwnershipTest(rig.RigTestCase):
    def start(self, r):
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        return client

    def reload(self, r):
        r.site.mark()
        r.site.eval("setTimeout(() => location.reload(), 50);\nreturn true;", match=LOGIN_PATH)
        r.site.wait_load(LOGIN_PATH, timeout=30)
        wait_until(lambda: r.site.eval("return !!window.__VLMR__;", match=LOGIN_PATH), 10, 0.1, "the next page")

    def test_dialogs(self):
        r = self.make_rig()
        client = self.start(r)

        # Texts past 64 KiB are refused by name, and nothing opens.
        big = "x" * (64 * 1024 + 1)
        for key, args, name in (
                ("plugin:dialog|message", {"message": big}, "message"),
                ("plugin:dialog|ask", {"message": "m", "title": big}, "title"),
                ("plugin:dialog|confirm", {"message": "m", "okButtonLabel": big}, "okButtonLabel"),
                ("plugin:dialog|open", {"options": {"filters": [{"name": big, "extensions": ["txt"]}]}},
                 "options.filters.name")):
            with self.subTest(key=key, name=name):
                self.assertEqual(r.page_invoke(key, args),
                                 {"error": f"invalid args `{name}` for command `{key}`: is longer than 65536 bytes "
                                           "(64 KiB)"})
        self.assertEqual(a11y(r, "dialogs", str(client.pid)), [])

        # One shown, two waiting behind it; then the page goes.
        r.site.eval("__VLMR__.dialog.message('one', 'D1'); __VLMR__.dialog.ask('two', 'D2');"
                    " __VLMR__.dialog.open({title: 'D3'}); return true;", match=LOGIN_PATH)
        first = r.dialog("D1")
        self.reload(r)
        wait_until(lambda: first not in r.find_windows(name="^D1$"), 10, 0.1, "the shown dialog to close")
        # Dialogs show one at a time in order, so the next page's dialog on screen means the old page's
        # waiting ones were dropped, not merely behind it.
        r.page_start("__VLMR__.dialog.message('after', 'After')")
        r.dialog("After")
        self.assertEqual([r.find_windows(name=f"^{t}$") for t in ("D1", "D2", "D3")], [[], [], []])
        r.key("Return", window=r.dialog("After"))
        self.assertEqual(r.page_outcome(), {"value": None})
        self.assertTrue(client.alive())

    def test_notifications(self):
        r = self.make_rig()
        record = os.path.join(r.tmp, "notifications.jsonl")

        def notes(call):
            if not os.path.exists(record):
                return []
            with open(record) as f:
                return [n for n in map(json.loads, filter(str.strip, f)) if n["call"] == call]

        recorder = r.spawn([PYTHON, os.path.join(HERE, "notify_recorder.py"), record], "notify-recorder")
        wait_until(lambda: notes("ready"), 15, 0.1, "the notification recorder")
        self.start(r)
        listen = ("(async () => { window.__heard = [];"
                  " for (const e of ['notification', 'actionPerformed'])"
                  "  await __VLMR__.core.invoke('plugin:notification|register_listener',"
                  "   {event: e, handler: new __VLMR__.core.Channel(m => window.__heard.push([e, m.id || m.notification.id]))});"
                  " })()")
        heard = lambda: r.site.eval("return window.__heard;", match=LOGIN_PATH)  # noqa: E731

        def notify(title):
            got = r.page_invoke("plugin:notification|notify", {"options": {"title": title}})
            self.assertIsInstance(got.get("value"), int, got)
            return got["value"]

        # The first page's notification stays on the desktop when the page goes...
        r.page_call(listen)
        old = notify("Raid")
        self.reload(r)
        # ...but the next page neither lists nor closes it, nor hears of it.
        r.page_call(listen)
        own = notify("Harvest")
        self.assertEqual(r.page_invoke("plugin:notification|get_active", {}),
                         {"value": [{"id": own, "title": "Harvest", "body": ""}]})
        self.assertEqual(r.page_invoke("plugin:notification|remove_active", {"notifications": [old]}),
                         {"value": None})
        recorder.signal(signal.SIGUSR1)  # the player clicks both, the old one first
        wait_until(lambda: notes("clicked"), 10, 0.1, "the clicks")
        wait_until(lambda: ["actionPerformed", own] in heard(), 10, 0.1, "the page's own click")
        self.assertEqual(heard(), [["notification", own], ["actionPerformed", own]])
        self.assertEqual(r.page_invoke("plugin:notification|remove_active", {}), {"value": None})
        self.assertEqual([n["id"] for n in notes("CloseNotification")], [own])

        # Sends not yet answered count: of 300 at once, as many go out as the cap leaves room for
        # (the old page's notification still holds one place).
        got = r.page_call("(async () => { const sent = await Promise.allSettled(Array.from({length: 300}, (_, i) =>"
                          " __VLMR__.core.invoke('plugin:notification|notify', {options: {title: 'n' + i}})));"
                          " const refused = sent.filter(s => s.status === 'rejected').map(s => String(s.reason));"
                          " return {shown: sent.length - refused.length, refused: [...new Set(refused)]}; })()",
                          timeout=60)
        self.assertEqual(got, {"value": {"shown": 255, "refused": [
            "too many notifications are showing: the limit is 256"]}})
        self.assertEqual(len(notes("Notify")), 2 + 255)

    def test_tray_pictures(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        self.start(r)
        panel.item()

        # A 4096 x 1024 picture reaches the panel at 256 x 64, its colour kept.
        opaque = [200, 30, 10, 255]
        made = r.page_call(f"(async () => {{ const core = __VLMR__.core;"
                           f" const img = await __VLMR__.image.Image.fromBytes({js_bytes(png(4096, 1024, opaque * 4096))});"
                           f" const t = await core.invoke('plugin:tray|new', {{id: 'big', icon: img.rid}});"
                           f" return {{img: img.rid, tray: t.rid}}; }})()", timeout=60)
        self.assertIn("value", made, made)
        panel.name = wait_until(lambda: len(panel.registered()) >= 2 and panel.registered()[1], 15, 0.1,
                                "the page's tray item")
        [(width, height, pixels)] = panel.properties()["IconPixmap"]
        self.assertEqual((width, height, len(pixels)), (256, 64, 256 * 64 * 4))
        self.assertEqual(bytes(pixels[:4]), bytes([255, 200, 30, 10]))  # ARGB

        # The icon's picture is one of the page's 256 images while the icon shows it, its source another.
        fill = ("(async () => { let made = 0; try { for (;;) { await __VLMR__.core.invoke('plugin:image|new',"
                " {width: 1, height: 1, rgba: [0, 0, 0, 0]}); ++made; } } catch (e) { return {made, error: String(e)}; } })()")
        self.assertEqual(r.page_call(fill, timeout=60),
                         {"value": {"made": 254, "error": "a page may hold at most 256 images; close some first"}})
        self.assertEqual(r.page_invoke("plugin:tray|set_icon", {"rid": made["value"]["tray"], "icon": None}),
                         {"value": None})
        self.assertEqual(r.page_call(fill)["value"]["made"], 1)
        self.assertEqual(panel.properties()["IconPixmap"], [])


if __name__ == "__main__":
    import unittest
    unittest.main()
