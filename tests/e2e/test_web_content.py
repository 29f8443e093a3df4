"""The web content as the game's pages expect it of a Chromium-based webview: F5 and Ctrl+R reload
whatever the page does with the key (and the zoom keys change nothing), every sound and video format
plays, the game's own pages start sound by themselves while mute still silences them, the language
comes from the player's locale, the engine's report page, and a locked pointer and the page's full
screen agree with the game's Esc and F11."""

import os

import rig
from rig import LOGIN_PATH, SITE_URL, wait_until
from test_hotkeys import Probe
from test_recovery import CERTIFICATE_TITLE, kill_web_processes, start_inspectable_client, wait_page
from test_tray import Panel

E2E_DIR = os.path.dirname(os.path.abspath(__file__))
CLIENT_PAGE = "/vlmr/client/game.php"
OTHER = "other.example"
AUDIO_FORMATS = ["mp3", "aac", "vorbis", "opus", "wav", "flac"]
VIDEO_FORMATS = ["h264", "vp8", "vp9", "av1"]

# Puts the focus in a text field that records every key and wheel turn reaching the page; with
# prevent, the page also cancels each key's default action, as a game that takes the keyboard does.
KEY_TRAP = """
window.__keys = [];
const field = document.createElement('input');
document.body.appendChild(field);
field.addEventListener('keydown', (e) => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
  window.__keys.push((e.ctrlKey ? 'ctrl+' : '') + e.key);
  if (%s) e.preventDefault();
});
addEventListener('wheel', (e) => window.__keys.push((e.ctrlKey ? 'ctrl+' : '') + 'wheel'));
field.focus();
return document.activeElement === field;
"""


def top_loads(r, path, since=0):
    return [x for x in r.site.reports()[since:] if x.get("event") == "load" and x.get("frame") == "top"
            and path in (x.get("page") or "")]


def page_gets(r, path, since=0):
    return [q for q in r.site.requests()[since:]
            if q.get("method") == "GET" and (q.get("path") or "").split("?")[0] == path]


class BrowserKeysTest(rig.RigTestCase):
    def trap(self, r, match=LOGIN_PATH, prevent=True):
        self.assertTrue(r.site.eval(KEY_TRAP % ("true" if prevent else "false"), match=match))

    def reload_with(self, r, w, keys, path=LOGIN_PATH):
        """Presses keys in the game window; returns the page's request once the new page has loaded."""
        requests = len(r.site.requests())
        r.site.mark()
        r.key(*keys, window=w)
        r.site.wait_load(path, timeout=30)
        got = page_gets(r, path, requests)
        self.assertEqual(len(got), 1, (keys, got))
        return got[0]

    def test_reload_keys_act_once_per_press_in_the_game_window_only(self):
        r = self.make_rig()
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        # Whatever has the focus and whatever the page does with the key: one reload, from the
        # network with Shift.
        for keys, cache in ((["F5"], None), (["ctrl+r"], None), (["shift+F5"], "no-cache"),
                            (["ctrl+shift+r"], "no-cache"), (["ctrl+F5"], "no-cache")):
            self.trap(r)
            self.assertEqual(self.reload_with(r, w, keys)["cache_control"], cache, keys)

        # A held key reloads once however often it repeats: the tap after it is the second reload.
        self.trap(r)
        requests = len(r.site.requests())
        reports = len(r.site.reports())
        r.x("xdotool", "keydown", "F5", "sleep", "1.5", "keyup", "F5")
        r.site.wait_load(LOGIN_PATH, timeout=30)
        self.reload_with(r, w, ["F5"])
        self.assertEqual(len(page_gets(r, LOGIN_PATH, requests)), 2)
        self.assertEqual(len(top_loads(r, LOGIN_PATH, reports)), 2)

        # Window keys, not global ones: with another program in front F5 is that program's.
        probe = Probe(r)
        requests = len(r.site.requests())
        probe.focus()
        r.key("F5", "ctrl+r")
        wait_until(lambda: probe.presses()[-2:] == ["F5", "r"], 10, 0.1, "the probe's keys")
        self.reload_with(r, w, ["F5"])
        self.assertEqual(len(page_gets(r, LOGIN_PATH, requests)), 1)

        # The zoom keys and Ctrl+wheel reach the page and zoom nothing.
        self.trap(r, prevent=False)
        zoom = "return [innerWidth, innerHeight, devicePixelRatio, visualViewport.scale];"
        before = r.site.eval(zoom, match=LOGIN_PATH)
        r.key("ctrl+plus", "ctrl+minus", "ctrl+0", window=w)
        r.x("xdotool", "keydown", "ctrl", "click", "5", "click", "4", "keyup", "ctrl")
        wait_until(lambda: r.site.eval("return window.__keys;", match=LOGIN_PATH)[-5:] ==
                   ["ctrl++", "ctrl+-", "ctrl+0", "ctrl+wheel", "ctrl+wheel"], 10, 0.2, "the zoom keys in the page")

        self.assertEqual(r.site.eval(zoom, match=LOGIN_PATH), before)

        # The client page reloads the same way, beside the game's own hot keys.
        r.login()
        wait_until(lambda: (r.title(w) or "").startswith("双线12服"), 30, 0.1, "the server title")
        self.trap(r, match=CLIENT_PAGE)
        self.reload_with(r, w, ["ctrl+r"], CLIENT_PAGE)
        self.assertTrue(client.alive())

    def test_reload_key_on_a_status_page_tries_the_page_again(self):
        r = self.make_rig(cert="untrusted")
        client = start_inspectable_client(r)
        w = client.window()
        wait_page(r, lambda v: v["title"] == CERTIFICATE_TITLE)
        # A refused certificate is tried again only when the player asks, and F5 asks.
        r.start_site(cert="good")
        r.key("F5", window=w)
        self.assertEqual(r.site.wait_load(LOGIN_PATH, timeout=30)["page"], rig.LOGIN_URL)
        self.assertTrue(client.alive())


class SoundTest(rig.RigTestCase):
    def test_game_pages_start_sound_and_mute_silences_it_across_reloads_and_restarts(self):
        r = self.make_rig(hosts=(OTHER,))
        r.start_pulseaudio()
        panel = Panel(r)
        self.addCleanup(panel.close)
        client, _ = r.start_on_login()

        # Another site's page waits for a click in it, as WebKit has it.
        def started(page):
            return r.site.wait_report({"event": "audio", "page": lambda p: p.startswith(page)}, timeout=30)["state"]

        # (The player's click takes the window there: a page's own navigation would go to the browser.
        # The click is in the game's page, not in the other one.)
        r.site.mark()
        r.follow_link(client.window(), f"https://{OTHER}/test/tone.html", match=LOGIN_PATH)
        self.assertEqual(started(f"https://{OTHER}/"), "suspended")

        # The game's own page plays at once.
        r.navigate(SITE_URL + "/test/tone.html", match=OTHER)
        self.assertEqual(started(SITE_URL + "/"), "running")
        wait_until(lambda: r.sound_level(0.3) > 0.3, 20, 0, "the tone")

        def muted():
            return panel.entry("静音模式")[1]["toggle-state"] == 1

        panel.pick("静音模式")
        wait_until(muted, 10, 0.1, "the check mark")
        wait_until(lambda: r.sound_level(0.3) < 0.001, 20, 0, "silence")

        # Sound started after the mute, by a reloaded page and by one whose process was restarted,
        # stays silent.
        for restart in (lambda: r.key("F5", window=client.window()), lambda: kill_web_processes(client)):
            r.site.mark()
            restart()
            self.assertEqual(started(SITE_URL + "/"), "running")
            self.assertLess(r.sound_level(0.5), 0.001)

        # The page did play all along: unmuted, its tone is there.
        panel.pick("静音模式")
        wait_until(lambda: not muted(), 10, 0.1, "the check mark to go")
        wait_until(lambda: r.sound_level(0.3) > 0.3, 20, 0, "the tone to come back")


class MediaTest(rig.RigTestCase):
    def test_every_format_plays_in_elements_and_decodes_in_webaudio(self):
        r = self.make_rig()
        r.start_pulseaudio()
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        r.navigate(SITE_URL + "/test/media.html", match=LOGIN_PATH)
        r.site.wait_load("/test/media.html", timeout=30)

        for name in AUDIO_FORMATS + VIDEO_FORMATS:
            with self.subTest(format=name):
                played = r.site.eval(f"return await media.play({name!r});", match="/test/media.html", timeout=30)
                self.assertTrue(played.get("played"), played)
                if name in VIDEO_FORMATS:
                    self.assertEqual(played["width"], 64)
        for name in AUDIO_FORMATS:
            with self.subTest(decode=name):
                decoded = r.site.eval(f"return await media.decode({name!r});", match="/test/media.html", timeout=30)
                self.assertAlmostEqual(decoded.get("duration", 0), 2.0, delta=0.2, msg=decoded)
        supported = r.site.eval("return Object.fromEntries(Object.entries(media.MSE)"
                                ".map(([k, t]) => [k, MediaSource.isTypeSupported(t)]));", match="/test/media.html")
        self.assertEqual(supported, {"aac": True, "h264": True, "vp9": True})


class LanguageTest(rig.RigTestCase):
    def test_language_comes_from_the_locale_as_a_tag(self):
        r = self.make_rig()
        for env, tags in (({"LC_ALL": "", "LANG": "C"}, ["en-US"]),
                          ({"LC_ALL": "", "LANG": "zh_CN.UTF-8", "LANGUAGE": "zh_CN:en_US"}, ["zh-CN", "en-US"])):
            with self.subTest(env=env):
                requests = len(r.site.requests())
                client = r.start_client(env=env)
                client.window()
                r.site.wait_load(LOGIN_PATH, timeout=30)
                seen = r.site.eval("return [navigator.language, navigator.languages];", match=LOGIN_PATH)
                # WebKit tells pages only the first language; the header has them all.
                self.assertEqual(seen, [tags[0], tags[:1]])
                header = page_gets(r, LOGIN_PATH, requests)[0]["accept_language"]
                self.assertEqual([part.split(";")[0] for part in header.split(",")], tags)
                # Under LANG=C X tools cannot read the close question's title to answer it.
                client.stop()


class EngineReportTest(rig.RigTestCase):
    def report(self, r, url, match):
        r.site.mark()
        r.navigate(url, match=match)
        return r.site.wait_report({"event": "gaps"}, timeout=60)["report"]

    def test_engine_report_page(self):
        r = self.make_rig()
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        got = self.report(r, SITE_URL + "/test/gaps.html", LOGIN_PATH)
        self.assertNotIn("error", got)
        self.assertEqual({k: bool(v) for k, v in got["canPlay"].items()},
                         {k: True for k in AUDIO_FORMATS + VIDEO_FORMATS})
        self.assertEqual(got["mediaSource"], {"aac": True, "h264": True, "vp9": True})
        self.assertEqual(got["audioContext"], "running")
        # Turned on: idle callbacks and the storage estimate; left off: the user-agent client hints.
        self.assertTrue(got["requestIdleCallback"])
        self.assertGreater(got["storage"]["quota"], 0)
        self.assertFalse(got["userAgentData"])
        self.assertEqual((got["crossOriginIsolated"], got["sharedArrayBuffer"]), (False, False))
        self.assertEqual(got["webgl"]["renderer"], "WebKit WebGL")
        self.assertIn("AppleWebKit/", got["userAgent"])
        self.assertTrue(r.site.eval("return await new Promise((done) => requestIdleCallback((d) => "
                                    "done(d.timeRemaining() >= 0)));", match="/test/gaps.html"))

        # Under cross-origin isolation a page is told it is isolated, and still has no
        # SharedArrayBuffer: WebKitGTK keeps it off.
        with open(os.path.join(rig.SITE_DIR, "www", "test", "gaps.html")) as f:
            r.site.add_page("/test/isolated.html", f.read(), headers={
                "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"})
        got = self.report(r, SITE_URL + "/test/isolated.html", "/test/gaps.html")
        self.assertEqual((got["crossOriginIsolated"], got["sharedArrayBuffer"]), (True, False))
        self.assertTrue(client.alive())


# Records, in the page, pointer lock and full screen changes; a click locks the pointer or asks for
# full screen (both need a user gesture).
LOCK_PROBE = """
window.__changes = [];
document.addEventListener('pointerlockchange', () => __changes.push('lock:' + !!document.pointerLockElement));
document.addEventListener('fullscreenchange', () => __changes.push('full:' + !!document.fullscreenElement));
window.__click = 'lock';
document.addEventListener('click', () => __click === 'lock' ? document.body.requestPointerLock()
                                                           : document.documentElement.requestFullscreen());
return true;
"""


class PointerAndFullScreenTest(rig.RigTestCase):
    def changes(self, r):
        return r.site.eval("return window.__changes;", match=CLIENT_PAGE)

    def test_esc_releases_the_pointer_and_page_full_screen_follows_the_game_keys(self):
        r = self.make_rig()
        client = r.start_client()
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        r.login()
        wait_until(lambda: (r.title(w) or "").startswith("双线12服"), 30, 0.1, "the server title")
        self.assertTrue(r.site.eval(LOCK_PROBE, match=CLIENT_PAGE))

        r.click(w, 200, 200)
        wait_until(lambda: self.changes(r) == ["lock:true"], 10, 0.1, "the pointer lock")
        r.key("Escape", window=w)
        wait_until(lambda: self.changes(r) == ["lock:true", "lock:false"], 10, 0.1, "the pointer back")

        def full():
            return "FULLSCREEN" in r.wm_state(w)

        def page_full():
            return r.site.eval("return !!document.fullscreenElement;", match=CLIENT_PAGE)

        # The page's full screen is the window's; F11 and Esc leave it for the page too.
        r.site.eval("window.__click = 'full'; return true;", match=CLIENT_PAGE)
        for leave in ("F11", "Escape"):
            r.click(w, 200, 200)
            wait_until(lambda: full() and page_full(), 10, 0.1, "the page's full screen")
            r.key(leave, window=w)
            wait_until(lambda: not full() and not page_full(), 10, 0.1, f"{leave} to leave full screen")
        # The page leaving full screen leaves the window as it was before: one F11 then switches on.
        r.click(w, 200, 200)
        wait_until(lambda: full() and page_full(), 10, 0.1, "the page's full screen")
        r.site.eval("await document.exitFullscreen(); return true;", match=CLIENT_PAGE)
        wait_until(lambda: not full(), 10, 0.1, "the window to leave full screen")
        r.key("F11", window=w)
        wait_until(full, 10, 0.1, "F11 to switch full screen on")
        self.assertEqual(self.changes(r)[-2:], ["full:true", "full:false"])
        self.assertTrue(client.alive())


if __name__ == "__main__":
    import unittest
    unittest.main()
