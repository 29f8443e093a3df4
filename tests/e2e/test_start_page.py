"""The built-in start page, opened in the game window by the client itself (a page of the site cannot
take the window there), greets through the real bridge."""

import os
import unittest

import rig
from rig import wait_until



def texts(r, client):
    """[role, text] of every node of the client's windows that shows text (a11y.py)."""
    return rig.a11y(r, "texts", str(client.pid))


class StartPageTest(rig.RigTestCase):
    def test_start_page_greets(self):
        r = self.make_rig()
        # The game client, its window opening the start page (tests/e2e/probes/start_page.cpp).
        client = r.start_client([os.path.join(os.environ["VLMR_BUILD_DIR"], "tests", "start_page_probe")])
        w = client.window()
        wait_until(lambda: any(t == "Ombrevale" for _, t in texts(r, client)), 30, 0.3, "the start page")
        # The page is local to the running bridge: a family command (app|version) answers it.
        version = f"Version {os.environ['VLMR_VERSION']}"
        try:
            wait_until(lambda: any(t == version for _, t in texts(r, client)), 20, 0.3, "the version line")
        except TimeoutError:
            self.fail(f"no {version!r}; the page shows {texts(r, client)}")

        name = "Zoe 42"  # keys on every layout: xdotool remaps others on the fly, which races
        r.activate(w)
        g = r.geometry(w)
        r.click(w, g.width // 2, g.height // 2)  # focus the page
        r.key("Tab", window=w)  # the name field is the page's first focusable element
        r.type_text(name, window=w)
        r.key("Return", window=w)
        try:
            wait_until(lambda: any(role != "entry" and t == name for role, t in texts(r, client)), 20, 0.3,
                       "the greeting")
        except TimeoutError:
            self.fail(f"no greeting; the page shows {texts(r, client)}")
        self.assertTrue(client.alive())


if __name__ == "__main__":
    unittest.main()
