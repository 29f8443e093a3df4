"""Bounded work for what a page asks: image answers within the message limit, image formats chosen by
signature, link openings at a person's pace; and the tray's 退出 while a dialog waits for an answer."""

import base64
import os

import rig
from rig import LOGIN_PATH, png, wait_until
from test_tray import Panel


def js_bytes(data):
    """A page expression for these bytes as a Uint8Array."""
    return f"Uint8Array.from(atob('{base64.b64encode(data).decode()}'), c => c.charCodeAt(0))"


class PageLimitsTest(rig.RigTestCase):
    def start(self):
        r = self.make_rig()
        return r, r.start_on_login()[0]

    def test_images(self):
        r, client = self.start()
        image = "__VLMR__.image.Image"

        # Pixels go both ways through the page module as bytes, whatever the wire carries.
        pixels = [255, 0, 0, 255, 0, 0, 255, 128]
        got = r.page_call(f"(async () => {{ const i = await {image}.fromBytes({js_bytes(png(2, 1, pixels))});"
                          " return [Array.from(await i.rgba()), await i.size()]; })()")
        self.assertEqual(got, {"value": [pixels, {"width": 2, "height": 1}]})

        # A 4096 x 4096 image is held, but reading its 64 MiB of pixels back is refused with a clear
        # error: the answer is never built.
        got = r.page_call(f"(async () => {{ const i = await {image}.fromBytes({js_bytes(png(4096, 4096, [9] * 4 * 4096))});"
                          " window.__big = i; return await i.size(); })()", timeout=60)
        self.assertEqual(got, {"value": {"width": 4096, "height": 4096}})
        got = r.page_call("window.__big.rgba()", timeout=60)
        self.assertIn("8 MiB", got.get("error", ""), got)
        self.assertEqual(r.page_call("window.__big.close()"), {"value": None})

        # Formats other than PNG, JPEG and ICO are refused by their signature, named in the error.
        gif = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00" \
              b"\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"
        xpm = b'/* XPM */\nstatic char *x[] = {"1 1 1 1", "a c #ff0000", "a"};\n'
        for data, name in ((gif, "GIF"), (xpm, "XPM")):
            got = r.page_call(f"{image}.fromBytes({js_bytes(data)})")
            self.assertIn(f"{name} images are not accepted", got.get("error", ""), got)

    def test_link_openings_are_bounded(self):
        r, client = self.start()
        record = os.path.join(r.tmp, "opened")
        done = os.path.join(r.tmp, "handlers-may-end")
        # Each handler stays until the test lets it end, as a browser's launcher stays a while.
        r.add_stub("xdg-open", f'echo "$1" >> {record}; while [ ! -e {done} ]; do sleep 0.05; done')

        def opened():
            if not os.path.exists(record):
                return []
            with open(record) as f:
                return f.read().split()

        got = r.page_call("Promise.all(Array.from({length: 100}, (_, i) =>"
                          " __VLMR__.shell.open('https://example.org/' + i).then(() => 'ok', e => String(e))))",
                          timeout=30)
        answers = got["value"]
        started = [a for a in answers if a == "ok"]
        self.assertGreaterEqual(len(started), 1)
        self.assertLessEqual(len(started), 4)
        self.assertTrue(all(a == "ok" or "too many" in a for a in answers), set(answers))
        wait_until(lambda: len(opened()) == len(started), 10, 0.1, "the handlers")
        # The handlers run side by side, so their records come in any order: the ones opened are
        # exactly the ones answered "ok", the first call among them.
        accepted = [f"https://example.org/{i}" for i, a in enumerate(answers) if a == "ok"]
        self.assertEqual(sorted(opened()), sorted(accepted))
        self.assertEqual(answers[0], "ok")

        # Once those handlers end, the player's next link opens: nothing else was started meanwhile.
        open(done, "w").close()
        wait_until(lambda: r.page_invoke("plugin:shell|open", {"path": "https://example.org/later"})
                   == {"value": None}, 20, 0.5, "a later opening to be accepted")
        wait_until(lambda: "https://example.org/later" in opened(), 10, 0.1, "the later opening")
        self.assertEqual(len(opened()), len(started) + 1)

    def test_quit_while_a_dialog_waits(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        panel.item()

        # The close confirmation waits for its answer; 退出 from the tray ends the game all the same.
        r.close_window(w)
        r.dialog(rig.CONFIRM_TITLE)
        panel.pick("退出")
        self.assertEqual(client.wait(20), 0)
