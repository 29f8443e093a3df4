"""The game window as a player meets it: where and how it appears, the login page, the profile kept
across a restart, the close, several monitors, and a site that cannot be reached or trusted."""

import re
import subprocess
import unittest

import rig
from rig import LOGIN_PATH, LOGIN_URL, wait_until
from test_recovery import CERTIFICATE_TITLE, UNREACHABLE_TITLE, start_inspectable_client, wait_page

INNER = (600, 430)

# A WebGL canvas over the page's top-left corner, cleared red: what the page reads back from it.
WEBGL_RED = """(async () => {
  const c = document.createElement('canvas');
  c.width = c.height = 200;
  c.style.cssText = 'position: fixed; left: 0; top: 0; width: 200px; height: 200px; z-index: 99999';
  document.body.appendChild(c);
  const gl = c.getContext('webgl');
  if (!gl) return 'no WebGL context';
  gl.clearColor(1, 0, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  const px = new Uint8Array(4);
  gl.readPixels(100, 100, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
  return Array.from(px);
})()"""


def bus_name_owner(r, name):
    """The process id of the owner of `name` on the rig's session bus."""
    out = r.x("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
              "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}", check=False)
    m = re.search(r"uint32 (\d+)", out)
    return int(m.group(1)) if m else None


def edge_sharpness(png, x, y, width, height):
    """How sharp the picture in the box of a screenshot is: the 50 largest steps between neighbouring
    pixels (grey levels), as a share of the box's contrast; None while the box is still blank."""
    raw = subprocess.run(["convert", png, "-crop", f"{width}x{height}+{x}+{y}", "-colorspace", "Gray",
                          "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    rows = [raw[i * width:(i + 1) * width] for i in range(len(raw) // width)]
    contrast = max(raw) - min(raw)
    if contrast < 64:
        return None
    steps = [abs(row[i + 1] - row[i]) for row in rows for i in range(len(row) - 1)]
    steps += [abs(a[i] - b[i]) for a, b in zip(rows, rows[1:]) for i in range(len(a))]
    return sum(sorted(steps, reverse=True)[:50]) / 50 / contrast


class WindowTest(rig.RigTestCase):
    def assert_appeared_once_at(self, watch, r, window, position):
        """The frame was mapped once, already at `position`, and has not moved since."""
        frame = r.frame_window(window)
        events = watch.events(frame)
        maps = [i for i, e in enumerate(events) if e[0] == "Map"]
        self.assertEqual(len(maps), 1, f"frame events: {events}")
        placed = [e[2] for e in events[:maps[0]] if e[0] in ("Create", "Configure")]
        self.assertEqual(placed[-1], position, f"frame shown elsewhere first: {events}")
        moved = [e for e in events[maps[0]:] if e[0] == "Configure" and e[2] != position]
        self.assertEqual(moved, [], f"frame moved after it was shown: {events}")
        self.assertEqual(r.frame_geometry(window)[:2], position)

    def test_window_login_page_profile_and_close(self):
        r = self.make_rig(screen=(1365, 768))
        watch = r.watch_root()
        client = r.start_client()
        w = client.window()

        # Centred on the 1365 x 768 screen with each half rounded down: 1365 // 2 - 600 // 2 = 382,
        # 768 // 2 - 430 // 2 = 169.
        self.assert_appeared_once_at(watch, r, w, (382, 169))
        g = r.geometry(w)
        self.assertEqual((g.width, g.height), INNER)
        self.assertTrue(g.viewable)
        self.assertEqual(r.title(w), "Vellmora")
        self.assertEqual(len([x for x in client.windows() if "DIALOG" not in r.window_types(x)]), 1)
        # One identity, that of the desktop entry: the window's class and the instance's bus name.
        self.assertEqual(r.props(w, "WM_CLASS").get("WM_CLASS"), '"vlmr.korvane.com", "vlmr.korvane.com"')
        self.assertIn(bus_name_owner(r, "vlmr.korvane.com"), rig.process_tree(client.pid))

        # Neither maximizable nor resizable, as the window manager sees it and as a player tries it.
        actions = r.allowed_actions(w)
        self.assertIn("CLOSE", actions)
        self.assertFalse({"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"} & actions, actions)
        hints = r.size_hints(w)
        self.assertEqual(hints.get("min"), INNER)
        self.assertEqual(hints.get("max"), INNER)
        r.x("wmctrl", "-i", "-r", hex(w), "-b", "add,maximized_vert,maximized_horz")
        r.x("xdotool", "windowsize", str(w), "900", "700")
        # A move asked for afterwards: once it is done, the window manager has dealt with both requests.
        x, y = r.frame_geometry(w)[:2]
        r.x("xdotool", "windowmove", str(w), str(x + 10), str(y + 10))
        wait_until(lambda: r.frame_geometry(w)[:2] != (x, y), 10, 0.1, "the move")
        self.assertEqual(((r.geometry(w).width, r.geometry(w).height), {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} & r.wm_state(w)),
                         (INNER, set()))

        # The login page of the maker's site, over https with the test CA, seen by the page itself.
        first = r.site.wait_load(LOGIN_PATH, timeout=30)
        self.assertEqual(first["page"], LOGIN_URL)
        self.assertEqual(first["visibility"], "visible")
        self.assertEqual((first["width"], first["height"]), INNER)
        token = re.search(r"vlmr_visit=(\w+)", first["cookie"]).group(1)

        # A game's WebGL draws, and what it draws reaches the screen, with a GPU or without one.
        self.assertEqual(r.page_call(WEBGL_RED), {"value": [255, 0, 0, 255]})
        wait_until(lambda: r.pixel(w, 100, 100) == (255, 0, 0), 10, 0.2, "the WebGL canvas on the screen")

        self.assertEqual(r.close_client(client), 0)

        # Second run on the same profile: the site's cookie came back, on the wire and in the page.
        r.site.mark()
        again = r.start_client(name="restart")
        second = r.site.wait_load(LOGIN_PATH, timeout=30)
        self.assertIn(f"vlmr_visit={token}", second["cookie"])
        request = r.site.wait_request({"method": "GET", "path": LOGIN_PATH})
        self.assertIn(f"vlmr_visit={token}", request["cookie"] or "")
        self.assertEqual(r.close_client(again), 0)

    def test_dialog_icon_drawn_sharp_at_scale_two(self):
        # At scale 2 the confirmation's 48-point icon takes 96 pixels, drawn with pixels of its own:
        # its edges step from the background to the icon within a pixel or two, which a 48-pixel
        # picture blown up to 96 cannot do (measured: 0.98 of the icon's contrast, 0.26 blown up).
        r = self.make_rig(screen=(2000, 1400))
        client, w = r.start_on_login(env={"GDK_SCALE": "2"})
        r.close_window(w)
        dialog = r.dialog(rig.CONFIRM_TITLE)
        (x, y, width, height), = wait_until(lambda: rig.a11y(r, "icons", str(client.pid)), 10, 0.1, "the icon")
        self.assertEqual((width, height), (48, 48))
        # A screen reader still hears what the icon says.
        self.assertEqual([d["icons"] for d in rig.a11y(r, "dialogs", str(client.pid))], [["Information"]])
        box = (2 * x, 2 * y, 2 * width, 2 * height)
        sharpness = wait_until(lambda: edge_sharpness(r.screenshot(window=dialog), *box), 10, 0.2, "the icon drawn")
        self.assertGreater(sharpness, 0.6)
        r.key("Return", window=dialog)
        self.assertEqual(client.wait(20), 0)

    def test_centred_on_the_monitor_that_holds_it(self):
        # The new window starts at the origin, on the left monitor; the primary one is on the right.
        left, right = (0, 0, 1024, 768), (1024, 0, 1280, 1024)
        r = self.make_rig(monitors=[(1280, 1024, 1024, 0), (1024, 768, 0, 0)], primary=0)
        self.assertEqual(sorted(r.monitor_list()), sorted([left, right]))
        watch = r.watch_root()
        client = r.start_client()
        w = client.window()
        # 1024 // 2 - 600 // 2 = 212, 768 // 2 - 430 // 2 = 169.
        self.assert_appeared_once_at(watch, r, w, (212, 169))
        g = r.geometry(w)
        self.assertEqual((g.width, g.height), INNER)

    def test_site_unreachable_or_untrusted_leaves_the_window_up(self):
        r = self.make_rig(site=False)
        cases = [
            ("nothing listens", None, UNREACHABLE_TITLE),
            ("certificate from a CA nobody trusts", "untrusted", CERTIFICATE_TITLE),
            ("certificate for another host", "wrong-host", CERTIFICATE_TITLE),
        ]
        for what, cert, status in cases:
            with self.subTest(what):
                if cert:
                    r.start_site(cert=cert)
                else:
                    r.stop_site()
                client = start_inspectable_client(r, name="client-" + (cert or "offline"))
                w = client.window()
                if cert:
                    # The client reached the site and refused its certificate: no page was ever asked for.
                    r.site.wait_request(lambda q: "tls_error" in q, timeout=30, since=0)
                # The status page that says why is shown and painted (a blank view is one colour), and the
                # program runs on.
                wait_page(r, lambda v: v["title"] == status)
                wait_until(lambda: r.colour_count(w) > 2, 30, 0.25, "the status page painted")
                self.assertTrue(client.alive() and r.is_viewable(w), f"exit {client.returncode}, stderr {client.stderr()!r}")
                self.assertEqual(r.title(w), "Vellmora")
                # It ran on: the close asks, and the answer ends it with 0.
                self.assertEqual(r.close_client(client), 0)
                if cert:
                    self.assertEqual([q for q in r.site.requests() if "path" in q], [])

    def test_start_without_a_display_is_fatal_with_one_line(self):
        r = self.make_rig(site=False)
        client = r.start_client(env={"DISPLAY": ":" + str(99999)})
        self.assertEqual(client.wait(30), 101)
        lines = client.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].strip())


if __name__ == "__main__":
    unittest.main()
