"""What the window shows when the page cannot be shown, as a player meets it: the shell's status page
(its own origin, no bridge, a retry button, no way around a refused certificate), a site lost and found
again mid-game, a web process that ends once or on every load, addresses the webview cannot show, and
downloads."""

import json
import os
import subprocess
import time
import unittest

import rig
from rig import E2E_DIR, LOGIN_PATH, PYTHON, SITE_URL, kill_web_processes, wait_until

INSPECTOR_PORT = 9222
CLIENT_PATH = rig.GAME_PATH
UNREACHABLE_TITLE = "无法连接游戏服务器"
CERTIFICATE_TITLE = "游戏服务器的安全证书无效"
CRASHED_TITLE = "游戏页面意外停止运行"
# The download chooser names the site the file comes from.
SAVE_TITLE = "保存文件 - " + rig.MAKER_HOST
RETRY_ADDRESS = "vlmr-status://local/retry"

# What a page sees of itself: where it lives, whether the bridge reached it, and on a status page after
# how long the shell tries it again by itself (null: only when the player asks).
SELF_VIEW = ("({href: location.href, origin: self.origin, bridge: typeof window.__VLMR__, title: document.title,"
             " controls: [...document.querySelectorAll('a, button, input, form, iframe')]"
             ".map(e => e.getAttribute('href') || e.tagName),"
             " retry: document.querySelector('main')?.dataset.retryMs ?? null})")


def start_inspectable_client(r, **kw):
    env = dict(kw.pop("env", {}), WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{INSPECTOR_PORT}")
    return r.start_client(env=env, **kw)


def page_view(r, expression=SELF_VIEW):
    """The page's own answer to expression, or None while there is no page to ask."""
    p = subprocess.run(r.ns_argv([PYTHON, os.path.join(E2E_DIR, "inspector.py"), str(INSPECTOR_PORT), expression]),
                       env=r.env, capture_output=True, timeout=30)
    return json.loads(p.stdout)["value"] if p.returncode == 0 else None


def wait_page(r, want, timeout=30):
    """The page's self view once want(view) holds."""
    return wait_until(lambda: (lambda v: v if v and want(v) else None)(page_view(r)), timeout, 0.3,
                      "the page to be shown")


def press_retry(r, w):
    """The status page's one control, reached with the keyboard as a player may."""
    r.key("Tab", window=w)
    r.key("Return")


def loads(r, path):
    return [x for x in r.site.reports() if x.get("event") == "load" and x.get("frame") == "top"
            and path in (x.get("page") or "")]


class StatusPageTest(rig.RigTestCase):
    def test_refused_certificate_shows_a_status_page_of_its_own_without_bridge(self):
        r = self.make_rig(cert="untrusted")
        client = start_inspectable_client(r)
        w = client.window()
        r.site.wait_request(lambda q: "tls_error" in q, timeout=30, since=0)

        # The page's own view: its own origin, nothing of the bridge, one control, no way around.
        view = wait_page(r, lambda v: v["title"] == CERTIFICATE_TITLE)
        self.assertEqual(view["origin"], "vlmr-status://local")
        self.assertTrue(view["href"].startswith("vlmr-status://local/"), view)
        self.assertEqual(view["bridge"], "undefined")
        self.assertEqual(view["controls"], [RETRY_ADDRESS])
        self.assertEqual(r.title(w), "Vellmora")

        # A refused certificate is never tried again unasked (an unreachable page says when it is, see
        # below), even once the site could be trusted: only the player's retry loads the page.
        self.assertIsNone(view["retry"], view)
        r.start_site(cert="good")
        press_retry(r, w)
        first = r.site.wait_load(LOGIN_PATH, timeout=30)
        self.assertEqual(first["page"], rig.LOGIN_URL)
        # The same inspection sees the bridge on the site's page, so its absence above is real.
        view = wait_page(r, lambda v: v["href"] == rig.LOGIN_URL)
        self.assertEqual(view["bridge"], "object")
        self.assertEqual(r.close_client(client), 0)

    def test_started_offline_the_login_page_comes_once_the_site_is_back(self):
        r = self.make_rig(site=False)
        client = start_inspectable_client(r)
        w = client.window()
        view = wait_page(r, lambda v: v["title"] == UNREACHABLE_TITLE)
        self.assertEqual((view["origin"], view["bridge"]), ("vlmr-status://local", "undefined"))
        self.assertGreater(int(view["retry"]), 0, view)

        site = r.start_site()
        first = site.wait_load(LOGIN_PATH, timeout=60)
        self.assertEqual(first["page"], rig.LOGIN_URL)
        self.assertEqual(r.page_invoke("plugin:app|name"), {"value": "Vellmora"})
        self.assertEqual(r.title(w), "Vellmora")
        self.assertEqual(r.close_client(client), 0)

    def test_site_stopped_mid_game_shows_the_retry_page_and_comes_back_by_itself(self):
        r = self.make_rig()
        client = start_inspectable_client(r)
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        r.login()
        wait_until(lambda: (r.title(w) or "").startswith("双线12服"), 30, 0.1, "the server title")
        title, state = r.title(w), r.wm_state(w)
        self.assertIn("MAXIMIZED_VERT", state)

        # The game reloads once it loses its server, as a real client page does.
        r.site.eval("const tick = async () => {\n"
                    "  try { await fetch('/site.js', {cache: 'no-store'}); setTimeout(tick, 200); }\n"
                    "  catch (e) { location.reload(); }\n};\ntick();\nreturn true;", match=CLIENT_PATH)
        r.stop_site()
        view = wait_page(r, lambda v: v["title"] == UNREACHABLE_TITLE)
        self.assertEqual((view["origin"], view["bridge"]), ("vlmr-status://local", "undefined"))

        # The site comes back: the game with it, without a click.
        site = r.start_site()
        back = site.wait_load(CLIENT_PATH, timeout=60)
        self.assertIn("is_client=1&domain=s12", back["page"])
        self.assertEqual(r.title(w), title)
        self.assertIn("MAXIMIZED_VERT", r.wm_state(w))
        self.assertEqual(r.close_client(client), 0)


class NavigationTest(rig.RigTestCase):
    def test_mail_links_and_unknown_schemes_leave_the_game_page_and_downloads_ask(self):
        r = self.make_rig()
        opened = r.add_recorder("xdg-open")
        downloads = os.path.join(r.home, "Downloads")
        os.makedirs(downloads)
        with open(os.path.join(r.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        payload = "save-me-" * 1000
        for path, name in (("/files/save.bin", "game-save.bin"), ("/files/other.bin", "second.bin")):
            r.site.add_page(path, payload, type="application/octet-stream",
                            headers={"Content-Disposition": f'attachment; filename="{name}"'})
        client = r.start_client()
        w = client.window()
        instance = r.site.wait_load(LOGIN_PATH, timeout=30)["instance"]

        # Nothing to show for any: the login page stays; the mail address the player clicks goes to the
        # mail program and the phone number to the phone program. What would attach the player's files
        # is left out.
        for address in ("vlmr-unknown:thing",
                        "mailto:help@korvane.com?attach=/etc/passwd&subject=login&ATTACHMENT=/etc/shadow",
                        "tel:+86-10-1234-5678"):
            if address.startswith("vlmr-"):
                r.navigate(address, match=LOGIN_PATH)
            else:
                r.follow_link(w, address, match=LOGIN_PATH)
                wait_until(lambda: len(opened()) == (2 if address.startswith("tel:") else 1), 20, 0.1,
                           "the desktop's handler")
        self.assertEqual(r.site.eval("return vlmrSite.instance;", match=LOGIN_PATH), instance)
        self.assertEqual(opened(), [["mailto:help@korvane.com?subject=login"], ["tel:+86-10-1234-5678"]])

        # A download asks first; cancelled, nothing is written.
        r.navigate(SITE_URL + "/files/save.bin", match=LOGIN_PATH)
        r.key("Escape", window=r.dialog(SAVE_TITLE, timeout=30))
        wait_until(lambda: not r.find_windows(name=f"^{SAVE_TITLE}$"), 10, 0.1, "the chooser to close")
        # A second one, saved with the name and in the folder offered, is the only file either made.
        r.navigate(SITE_URL + "/files/other.bin", match=LOGIN_PATH)
        r.key("Return", window=r.dialog(SAVE_TITLE, timeout=30))
        saved = os.path.join(downloads, "second.bin")
        wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) == len(payload), 20, 0.1, "the file")
        with open(saved) as f:
            self.assertEqual(f.read(), payload)
        self.assertEqual(os.listdir(downloads), ["second.bin"])
        self.assertEqual([os.path.join(d, n) for d, _, names in os.walk(r.tmp) for n in names if "game-save" in n],
                         [])
        self.assertEqual(r.site.eval("return vlmrSite.instance;", match=LOGIN_PATH), instance)
        self.assertEqual(r.close_client(client), 0)

    def test_a_download_over_a_file_that_exists_asks_before_replacing_it(self):
        r = self.make_rig()
        downloads = os.path.join(r.home, "Downloads")
        os.makedirs(downloads)
        with open(os.path.join(r.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        saved = os.path.join(downloads, "game-save.bin")
        with open(saved, "w") as f:
            f.write("the player's own")
        payload = "save-me-" * 1000
        r.site.add_page("/files/save.bin", payload, type="application/octet-stream",
                        headers={"Content-Disposition": 'attachment; filename="game-save.bin"'})
        client, _ = r.start_on_login()

        def question():
            return [d for d in rig.a11y(r, "dialogs", str(client.pid)) if any("already exists" in t for t in d["labels"])]

        r.navigate(SITE_URL + "/files/save.bin", match=LOGIN_PATH)
        chooser = r.dialog(SAVE_TITLE, timeout=30)
        # The name offered is the one there: saving asks first, and a "no" keeps the file and the chooser.
        r.key("Return", window=chooser)
        wait_until(question, 10, 0.1, "the question whether to replace the file")
        # Escape to the question, which has the focus (the chooser has a Cancel button of its own).
        r.key("Escape")
        wait_until(lambda: not question(), 10, 0.1, "the question to go")
        self.assertEqual(r.find_windows(name=f"^{SAVE_TITLE}$"), [chooser])
        # A "yes" replaces it with the download.
        r.key("Return", window=chooser)
        wait_until(question, 10, 0.1, "the question again")
        rig.a11y(r, "press", str(client.pid), "Replace")
        wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) == len(payload), 20, 0.1,
                   "the file replaced")
        with open(saved) as f:
            self.assertEqual(f.read(), payload)
        self.assertEqual(os.listdir(downloads), ["game-save.bin"])
        self.assertEqual(r.close_client(client), 0)

    def test_downloads_ask_a_few_times_a_minute_and_never_hold_the_window(self):
        r = self.make_rig()
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        def download(name):
            r.navigate(SITE_URL + "/stream/" + name, match=LOGIN_PATH)

        def closed(name):
            r.site.wait_report({"event": "stream-closed", "name": name}, timeout=30, since=0)

        # The first ones ask; each is cancelled by the player.
        for n in range(3):
            download(f"asked{n}")
            r.key("Escape", window=r.dialog(SAVE_TITLE, timeout=30))
            closed(f"asked{n}")
            wait_until(lambda: not r.find_windows(name=f"^{SAVE_TITLE}$"), 10, 0.1, "the chooser to close")
        # One more in the same minute is cancelled without asking: its download ends with no chooser up.
        download("refused")
        closed("refused")
        self.assertEqual(r.find_windows(name=f"^{SAVE_TITLE}$"), [])
        self.assertEqual(r.close_client(client), 0)

        # A chooser left open does not keep the game window from closing, and goes with it.
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        download("open")
        r.dialog(SAVE_TITLE, timeout=30)
        self.assertEqual(r.close_client(client), 0)
        closed("open")
        self.assertEqual(r.find_windows(name=f"^{SAVE_TITLE}$"), [])
        self.assertFalse(os.path.exists(os.path.join(r.home, "open.bin")))


class EndedProcessTest(rig.RigTestCase):
    def test_page_comes_back_after_its_process_is_killed_on_login_and_client_pages(self):
        r = self.make_rig()
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        size = r.geometry(w)[2:4]

        self.assertGreater(kill_web_processes(client), 0)
        r.site.wait_load(LOGIN_PATH, timeout=30)
        self.assertTrue(client.alive())
        self.assertEqual((r.title(w), r.geometry(w)[2:4]), ("Vellmora", size))

        r.login()
        wait_until(lambda: (r.title(w) or "").startswith("双线12服"), 30, 0.1, "the server title")
        title = r.title(w)
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), 10, 0.1, "maximized")
        self.assertGreater(kill_web_processes(client), 0)
        back = r.site.wait_load(CLIENT_PATH, timeout=30)
        self.assertIn("domain=s12", back["page"])
        self.assertEqual(r.title(w), title)
        self.assertTrue({"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= r.wm_state(w), r.wm_state(w))
        self.assertIn("RESIZE", r.allowed_actions(w))
        # The hot keys are held once: one F11 switches full screen on, the next one off again.
        r.key("F11")
        wait_until(lambda: "FULLSCREEN" in r.wm_state(w), 10, 0.05, "full screen")
        r.key("F11")
        wait_until(lambda: "FULLSCREEN" not in r.wm_state(w), 10, 0.05, "full screen off")
        self.assertEqual(r.close_client(client), 0)

    def test_page_that_ends_its_process_on_every_load_stops_after_three_loads(self):
        r = self.make_rig()
        client = start_inspectable_client(r)
        w = client.window()
        for _ in range(3):
            r.site.wait_load(LOGIN_PATH, timeout=60)
            self.assertGreater(kill_web_processes(client), 0)
        view = wait_page(r, lambda v: v["title"] == CRASHED_TITLE, timeout=60)
        self.assertEqual((view["origin"], view["bridge"], view["retry"]), ("vlmr-status://local", "undefined", None))
        self.assertEqual(len(loads(r, LOGIN_PATH)), 3)
        # No fourth load until the player asks for one: the one load after the status page came is
        # the page asked for after the press.
        r.site.mark()
        pressed = time.time()
        press_retry(r, w)
        r.site.wait_load(LOGIN_PATH, timeout=30)
        asked = [q for q in r.site.requests(since=r.site.request_cursor) if q.get("path") == LOGIN_PATH]
        self.assertEqual(len(asked), 1, asked)
        self.assertGreater(asked[0]["t"], pressed)
        self.assertEqual(len(loads(r, LOGIN_PATH)), 4)
        self.assertEqual(r.title(w), "Vellmora")
        self.assertEqual(r.close_client(client), 0)


if __name__ == "__main__":
    unittest.main()
