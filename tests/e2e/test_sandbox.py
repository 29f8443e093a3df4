"""What a page can reach: it cannot open the Web Inspector."""

import unittest

import rig
from rig import LOGIN_PATH, web_processes


class SandboxTest(rig.RigTestCase):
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
