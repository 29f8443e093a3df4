"""What a page makes belongs to its document: a reload takes the page's tray icon off the bus, frees its
hot keys for other programs and gives the next document whole caps. And a menu a page builds to be
costly to walk answers at once while the window stays responsive."""

from gi.repository import GLib

import rig
from rig import wait_until
from test_hotkeys import grab_state
from test_tray import Panel

CLIENT_PAGE = rig.GAME_PATH

# Fills the document's menus to the cap (the tray icon's menu is one of them), then makes a tray
# icon and takes a page hot key.
MAKE = """(async () => {
  const core = __VLMR__.core;
  const m = await core.invoke('plugin:menu|new', {items: [{id: 'hello', text: 'Hello'}]});
  const tray = await core.invoke('plugin:tray|new', {id: 'page', menu: m.rid, tooltip: 'Page tip'});
  let menus = 1, error = null;
  try { for (;;) { await core.invoke('plugin:menu|new', {}); ++menus; } } catch (e) { error = String(e); }
  await __VLMR__.globalShortcut.register('ctrl+shift+j', () => {});
  return {menus, error, tray: tray.rid};
})()"""

# About 60 calls that would build a graph of 2^30 paths if an entry could sit in two places: each
# submenu holds the one before, appended a second time.
CHAIN = """(async () => {
  const core = __VLMR__.core;
  let prev = (await core.invoke('plugin:menu|new', {items: [{id: 'leaf', text: 'Leaf'}]})).rid;
  prev = (await core.invoke('plugin:menu|items', {rid: prev}))[0].rid;
  for (let k = 1; k <= 30; ++k) {
    const sub = await core.invoke('plugin:menu|new', {items: [{kind: 'submenu', id: 's' + k, text: 'S' + k,
                                                               items: [prev]}]});
    const item = (await core.invoke('plugin:menu|items', {rid: sub.rid}))[0].rid;
    try { await core.invoke('plugin:menu|append', {rid: item, items: [prev]}); } catch (e) {}
    prev = item;
  }
  const top = await core.invoke('plugin:menu|new', {items: [prev]});
  await core.invoke('plugin:tray|new', {id: 'chain', menu: top.rid});
  // Walks over a graph of 2^30 paths would not come back at all: these answer, within their budget.
  const [nothing, near, leaf, items] = await Promise.all([
      core.invoke('plugin:menu|get', {rid: top.rid, id: 'nothing'}),
      core.invoke('plugin:menu|get', {rid: top.rid, id: 's20'}),
      core.invoke('plugin:menu|get', {rid: top.rid, id: 'leaf'}),
      core.invoke('plugin:menu|items', {rid: prev})]);
  return {nothing, near: near && near.id, leaf, items: items.map(i => i.id)};
})()"""


class PageDocumentsTest(rig.RigTestCase):
    def start_client_page(self, r, panel):
        r.start_on_login()
        game = panel.item()
        r.login()
        wait_until(lambda: r.site.eval("return !!window.__VLMR__.globalShortcut;", match=CLIENT_PAGE), 20, 0.1,
                   "the hot-key page module")
        return game

    def test_reload_releases_what_the_page_made(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        game = self.start_client_page(r, panel)

        made = r.page_call(MAKE, match=CLIENT_PAGE, timeout=60)
        self.assertIn("value", made, made)
        self.assertEqual(made["value"]["menus"], 64)
        self.assertIn("64 menus", made["value"]["error"])
        page_item = wait_until(lambda: len(panel.registered()) >= 2 and panel.registered()[1], 15, 0.1,
                               "the page's tray item")
        self.assertEqual(grab_state(r, "j", "control+shift"), "taken")

        r.site.mark()
        r.site.eval("setTimeout(() => location.reload(), 50);\nreturn true;", match=CLIENT_PAGE)
        r.site.wait_load(CLIENT_PAGE, timeout=30)

        # The icon leaves the bus, the key is free for another X client, the game's icon stays.
        wait_until(lambda: not panel.has_owner(page_item), 15, 0.1, "the page's tray item to leave")
        self.assertTrue(panel.has_owner(game))
        wait_until(lambda: grab_state(r, "j", "control+shift") == "free", 10, 0.1, "the page's hot key to go")

        # The next document starts with whole caps and the old one's names free.
        wait_until(lambda: r.site.eval("return !!window.__VLMR__.globalShortcut;", match=CLIENT_PAGE), 20, 0.1,
                   "the hot-key page module after the reload")
        again = r.page_call(MAKE, match=CLIENT_PAGE, timeout=60)
        self.assertIn("value", again, again)
        self.assertEqual(again["value"]["menus"], 64)
        self.assertEqual(r.page_invoke("plugin:resources|close", {"rid": made["value"]["tray"]}, match=CLIENT_PAGE),
                         {"error": "no resource has the id %d" % made["value"]["tray"]})
        self.assertEqual(grab_state(r, "j", "control+shift"), "taken")

    def test_menus_stay_cheap_to_walk(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        self.start_client_page(r, panel)

        got = r.page_call(CHAIN, match=CLIENT_PAGE, timeout=60)
        self.assertIn("value", got, got)
        value = got["value"]
        # Searches go 16 levels down: the leaf 31 levels down is past them.
        self.assertEqual((value["nothing"], value["near"], value["leaf"], value["items"]),
                         (None, "s20", None, ["s29"]))

        # The panel walks the same menu over D-Bus: one entry a level, as far as the 16 levels reach.
        panel.name = wait_until(lambda: len(panel.registered()) >= 2 and panel.registered()[1], 15, 0.1,
                                "the page's tray item")
        revision, tree = panel.call(panel.menu_path(), "com.canonical.dbusmenu", "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        depth = 0
        while tree[2]:
            self.assertEqual(len(tree[2]), 1)
            tree = tree[2][0]
            depth += 1
        self.assertEqual(depth, 16)
        self.assertEqual(tree[1]["label"], "S15")


if __name__ == "__main__":
    import unittest
    unittest.main()
