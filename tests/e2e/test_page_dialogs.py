"""Exploration."""

import json

import rig
from rig import LOGIN_PATH, SITE_URL, a11y, wait_until

OTHER = "other.example"
FRAMES = "/test/frame.html"


class PageDialogsTest(rig.RigTestCase):
    def test_explore(self):
        r = self.make_rig(hosts=[OTHER])
        client, w = r.start_on_login()
        r.site.mark()
        cross = f"https://{OTHER}{FRAMES}?child=cross"
        r.site.eval(f"location.href = {json.dumps(SITE_URL + FRAMES + '?src=' + cross)}; return true;", match=LOGIN_PATH)
        r.site.wait_report({"event": "load", "frame": "child"})
        print(r.site.eval("setTimeout(() => { const got = []; for (let i = 0; i < 3; i++) got.push(prompt('p' + i, 'd')); "
                    "vlmrSite.report('prompts', {got}); }, 0); return [Object.getOwnPropertyDescriptor(window, 'alert').configurable, typeof Window.prototype.alert];",
                    match="child=cross", frame="child"))
        import time; time.sleep(2); print(client.stderr())
        for i in range(3):
            d = wait_until(lambda: a11y(r, "dialogs", str(client.pid)), 10, 0.1, "dialog")
            print(d)
            a11y(r, "press", str(client.pid), "确定")
            wait_until(lambda: a11y(r, "dialogs", str(client.pid)) != d, 10, 0.1, "dialog change")
        print(r.site.wait_report({"event": "prompts"}))
        print(client.stderr())
