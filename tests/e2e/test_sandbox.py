"""What a page can reach: its renderer is sandboxed away from the player's files and the game's
caches, what the renderer can write is never a way for the host to read the player's files, and a
page cannot open the Web Inspector."""

import base64
import json
import os
import secrets
import threading
import unittest

import rig
from rig import LOGIN_PATH, png, wait_until, web_processes

PROFILE = "vlmr.korvane.com"


def files_holding(top, token):
    """The files under `top` (links not followed) whose bytes hold `token`."""
    found = []
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            try:
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        if token.encode() in f.read():
                            found.append(path)
            except OSError:
                pass  # gone meanwhile, or not a file one can read
    return found


def writable_mounts(pid, under):
    """The mount points below `under` that the process has mounted read-write."""
    points = []
    with open(f"/proc/{pid}/mountinfo") as f:
        for line in f:
            fields = line.split()
            point, options = fields[4], fields[5].split(",")
            if point.startswith(under + "/") and "rw" in options:
                points.append(point)
    return points


# Calls from_path on one name again and again, telling by the first pixel's red which file it read.
SWAP_PROBE = """(async () => {
  const V = window.__VLMR__.core;
  const out = {plain: 0, secret: 0, refused: 0, other: []};
  // At least 80 reads, and on until both sides of the race were met: a busy machine may leave the
  // swapper no turn for a while.
  for (let i = 0; i < 80 || ((!out.plain || !out.refused) && i < 4000); i++) {
    let rid;
    try {
      rid = await V.invoke('plugin:image|from_path', {path: 'pics/a.png'});
    } catch (e) {
      if (String(e).includes("read only from the application's data directory")) out.refused++;
      else out.other.push(String(e));
      continue;
    }
    const red = atob(await V.invoke('plugin:image|rgba', {rid})).charCodeAt(0);
    await V.invoke('plugin:resources|close', {rid});
    if (red === 1) out.plain++; else if (red === 9) out.secret++; else out.other.push(red);
  }
  return out;
})()"""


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
        # Run as an ordinary user (never root, which the client refuses), the sandbox gives the
        # renderer a user namespace of its own, with no capability outside it.
        self.assertEqual(os.stat(f"/proc/{client.pid}").st_uid, rig.player().pw_uid)
        self.assertNotEqual(os.readlink(f"/proc/{web}/ns/user"), os.readlink(f"/proc/{client.pid}/ns/user"))
        for path in (canary, cookies):
            self.assertFalse(sees(web, path), f"the web process reaches {path}")
        # The sandboxed page still works: it answers bridge calls.
        self.assertEqual(r.page_invoke("plugin:app|name"), {"value": "Vellmora"})

    def test_caches_are_out_of_the_renderers_sight(self):
        r = self.make_rig()
        data = os.path.join(r.env["XDG_DATA_HOME"], PROFILE)
        cache_home = r.env["XDG_CACHE_HOME"]
        # Where earlier versions kept the caches, with links a renderer could have planted there.
        old = os.path.join(cache_home, PROFILE)
        keep = os.path.join(r.tmp, "keep")
        os.makedirs(keep)
        canary = os.path.join(keep, "canary.txt")
        with open(canary, "w") as f:
            f.write("not the cache's\n")
        os.makedirs(os.path.join(old, "WebKitCache", "Version 17"))
        with open(os.path.join(old, "WebKitCache", "Version 17", "record"), "w") as f:
            f.write("an old cached answer\n")
        os.symlink(keep, os.path.join(old, "escape"))
        os.symlink(canary, os.path.join(old, "WebKitCache", "canary-link"))
        http_token, stored_token = secrets.token_hex(8), secrets.token_hex(8)
        r.site.add_page("/vlmr/client/session.json", json.dumps({"sessionToken": http_token}),
                        type="application/json", headers={"Cache-Control": "private, max-age=3600"})

        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        wait_until(lambda: not os.path.lexists(old), 10, 0.1, "the old cache folder to go")
        self.assertTrue(os.path.isfile(canary), "the removal followed a link")
        # An answer in the HTTP cache and one in Cache Storage, as the game's pages leave them.
        self.assertEqual(r.page_call("fetch('/vlmr/client/session.json').then(a => a.json())"
                                     ".then(j => j.sessionToken)"), {"value": http_token})
        self.assertEqual(r.page_call(f"caches.open('game').then(c => c.put('/state', new Response("
                                     f"{json.dumps(stored_token)}))).then(() => true)"), {"value": True})

        def written():
            paths = [files_holding(top, token) for token in (http_token, stored_token) for top in (data, cache_home)]
            return (paths[0] + paths[1]) and (paths[2] + paths[3]) and sum(paths, [])

        cached = wait_until(written, 20, 0.2, "both answers on disk")
        webs = web_processes(client)
        self.assertTrue(webs)
        for web in webs:
            for path in cached:
                self.assertFalse(os.path.lexists(f"/proc/{web}/root{path}"), f"the web process reaches {path}")
            # Nothing the renderer sees of the player's folders holds either answer.
            for top in (cache_home, data):
                for token in (http_token, stored_token):
                    self.assertEqual(files_holding(f"/proc/{web}/root{top}", token), [], top)
        self.assertFalse(os.path.lexists(old), "the caches came back to the user's cache folder")

    def test_data_folder_files_are_read_through_no_link(self):
        r = self.make_rig()
        data = os.path.join(r.env["XDG_DATA_HOME"], PROFILE)
        pics = os.path.join(data, "pics")
        os.makedirs(pics)
        plain = png(1, 1, [1, 2, 3, 255])
        with open(os.path.join(pics, "a.png"), "wb") as f:
            f.write(plain)
        # The player's own picture, which the client itself may read.
        secret = os.path.join(r.home, "Pictures", "secret.png")
        os.makedirs(os.path.dirname(secret))
        with open(secret, "wb") as f:
            f.write(png(1, 1, [9, 9, 9, 255]))
        os.symlink("a.png", os.path.join(pics, "alias.png"))
        client = r.start_client()
        client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)

        rid = r.page_invoke("plugin:image|from_path", {"path": "pics/a.png"})["value"]
        self.assertEqual(list(base64.b64decode(r.page_invoke("plugin:image|rgba", {"rid": rid})["value"])),
                         [1, 2, 3, 255])
        outside = "images are read only from the application's data directory"
        self.assertIn(outside, r.page_invoke("plugin:image|from_path", {"path": "pics/alias.png"})["error"])

        # What the renderer may write inside the data folder, as its sandbox has it mounted: a file
        # there is never read, whoever put it there.
        [web] = wait_until(lambda: web_processes(client), 10, 0.1, "the web process")
        writable = writable_mounts(web, data)
        self.assertTrue(writable, "the renderer writes nowhere in the data folder: the check shows nothing")
        for folder in writable:
            planted = os.path.join(folder, "planted.png")
            with open(planted, "wb") as f:
                f.write(plain)
            for path in (planted, os.path.relpath(planted, data)):
                with self.subTest(path=path):
                    self.assertIn("folders the web content can write",
                                  r.page_invoke("plugin:image|from_path", {"path": path}).get("error", ""))

        # A renderer's swap of that name for a link to the player's picture, as fast as it goes,
        # while the page reads the name again and again.
        stop = threading.Event()

        def swap():
            # Each state lasts one call: a hard link of the plain picture, or the link, renamed over.
            name, master = os.path.join(pics, "a.png"), os.path.join(pics, ".plain")
            as_file, as_link = os.path.join(pics, ".file"), os.path.join(pics, ".link")
            os.link(name, master)
            while not stop.is_set():
                os.symlink(secret, as_link)
                os.rename(as_link, name)
                os.link(master, as_file)
                os.rename(as_file, name)

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            seen = r.page_call(SWAP_PROBE, timeout=240)["value"]
        finally:
            stop.set()
            swapper.join()
        self.assertEqual((seen["secret"], seen["other"]), (0, []), seen)
        # Both sides of the race were met, so the page had its chances.
        self.assertGreater(seen["plain"], 0, seen)
        self.assertGreater(seen["refused"], 0, seen)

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
