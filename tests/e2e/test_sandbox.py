"""What a page can reach: its renderer is sandboxed away from the player's files, and it cannot open
the Web Inspector."""

import os
import secrets
import unittest

import rig
from rig import LOGIN_PATH, wait_until, web_processes


class SandboxTest(rig.RigTestCase):
    def test_renderer_cannot_reach_the_players_files(self):
        r = self.make_rig()
        canary = os.path.join(r.home, f"canary-{secrets.token_hex(4)}.txt")
        with open(canary, "w") as f:
            f.write("the player's own file\n")
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        [web] = wait_until(lambda: web_processes(client), 10, 0.1, "the web process")
        # WebKit gives the renderer the profile's media-key folder alone, not the cookies beside it.
        cookies = os.path.join(r.env["XDG_DATA_HOME"], "vlmr.korvane.com", "cookies.sqlite")

        def sees(pid, path):
            return os.path.exists(f"/proc/{pid}/root{path}")

        # The client itself sees both (so the probe works); its renderer sees neither.
        for path in (canary, cookies):
            self.assertTrue(sees(client.pid, path), path)
        self.assertNotEqual(os.readlink(f"/proc/{web}/ns/mnt"), os.readlink(f"/proc/{client.pid}/ns/mnt"))
        for path in (canary, cookies):
            self.assertFalse(sees(web, path), f"the web process reaches {path}")
        # The sandboxed page still works: it answers bridge calls.
        self.assertEqual(r.page_invoke("plugin:app|name"), {"value": "Vellmora"})

    def test_page_cannot_open_the_inspector(self):
        r = self.make_rig()
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        refused = {"error": "the developer tools are not enabled in this build"}
        self.assertEqual(r.page_invoke("plugin:webview|internal_toggle_devtools"), refused)
        self.assertEqual(r.page_call("__VLMR__.webview.getCurrentWebview().toggleDevtools()"), refused)
        # An inspector is a page of its own: its web process starts before the toggle is answered (its
        # window follows once that page has loaded).
        self.assertEqual(len(web_processes(client)), 1)


if __name__ == "__main__":
    unittest.main()
