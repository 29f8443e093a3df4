"""Menus and tray icons made by a page: the panel sees the page's item with its tooltip and menu,
picks reach the page's channel, the page's caps and argument errors hold, and the game's own tray
icon stays out of the page's reach."""



import rig
from rig import LOGIN_PATH, wait_until
from test_tray import MENU, Panel

GAME_LABELS = [label for _, label in MENU]


class PageTrayTest(rig.RigTestCase):
    def test_page_tray(self):
        r = self.make_rig()
        panel = Panel(r)
        self.addCleanup(panel.close)
        r.start_client().window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        game = panel.item()

        made = r.page_call("(async () => { const core = __VLMR__.core; window.__heard = [];"
                            " const img = await core.invoke('plugin:image|new', {width: 2, height: 2,"
                            "  rgba: [255,0,0,255, 0,255,0,255, 0,0,255,255, 255,255,255,128]});"
                            " const m = await core.invoke('plugin:menu|new', {id: 'm', items: ["
                            "  {id: 'mute', kind: 'check', text: 'Mute_me <b>x</b>', checked: true},"
                            "  {kind: 'predefined', item: 'separator'},"
                            "  {id: 'more', kind: 'submenu', text: 'More', items: [{id: 'deep', text: 'Deep'}]},"
                            "  {id: 'pic', kind: 'icon', text: 'Pic', icon: img}]});"
                            " const t = await core.invoke('plugin:tray|new', {id: 'page', menu: m.rid,"
                            "  tooltip: 'Page tip', title: 'Page title',"
                            "  handler: new core.Channel(e => window.__heard.push(e))});"
                            " const items = await core.invoke('plugin:menu|items', {rid: m.rid});"
                            " return {m, t, items}; })()")
        self.assertIn("value", made, made)
        menu, tray, items = made["value"]["m"], made["value"]["t"], made["value"]["items"]
        self.assertEqual((menu["id"], tray["id"]), ("m", "page"))
        self.assertEqual([(i["id"], i["kind"]) for i in items][0::2], [("mute", "check"), ("more", "submenu")])
        self.assertEqual((items[3]["id"], items[3]["kind"]), ("pic", "icon"))

        # The panel sees a second item: the page's, with its tooltip, title and menu shown literally.
        names = wait_until(lambda: len(panel.registered()) >= 2 and panel.registered(), 15, 0.1,
                           "the page's item")
        page_item = names[1]
        self.assertNotEqual(page_item, game)
        panel.name = page_item
        props = panel.properties()
        self.assertEqual(props["ToolTip"][2], "Page tip")
        self.assertEqual(props["Title"], "Page title")
        entries = panel.layout()
        # dbusmenu labels take "_" as a mnemonic marker: a literal one travels doubled.
        self.assertEqual([(p.get("label"), p.get("type", "standard")) for _, p in entries],
                         [("Mute__me <b>x</b>", "standard"), (None, "separator"), ("More", "standard"),
                          ("Pic", "standard")])
        self.assertEqual((entries[0][1].get("toggle-type"), entries[0][1].get("toggle-state")), ("checkmark", 1))
        self.assertEqual(entries[2][1].get("children-display"), "submenu")
        self.assertEqual(bytes(entries[3][1]["icon-data"][:8]), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(r.page_invoke("plugin:menu|set_icon", {"rid": items[3]["rid"], "icon": None}),
                         {"value": None})
        self.assertNotIn("icon-data", panel.layout()[3][1])

        # A pick reaches the page's channel and flips the check item.
        panel.pick("Mute__me <b>x</b>")
        heard = wait_until(lambda: r.site.eval("return window.__heard;", match=LOGIN_PATH), 10, 0.1, "the pick")
        self.assertEqual(heard, [{"type": "MenuEvent", "id": "mute"}])
        self.assertEqual(r.page_invoke("plugin:menu|is_checked", {"rid": items[0]["rid"]}), {"value": False})
        got = r.page_invoke("plugin:menu|get", {"rid": menu["rid"], "id": "deep"})
        self.assertEqual((got["value"]["id"], got["value"]["kind"]), ("deep", "plain"))

        # A menu popped up in the window reports picks through its own channel.
        popped = r.page_call("(async () => { const core = __VLMR__.core; window.__popped = [];"
                              " const m = await core.invoke('plugin:menu|new', {items: [{id: 'first', text: 'First'}],"
                              "  handler: new core.Channel(e => window.__popped.push(e))});"
                              " await core.invoke('plugin:menu|popup', {rid: m.rid}); return m.rid; })()")
        self.assertIn("value", popped, popped)
        r.key("Down", "Return")
        picked = wait_until(lambda: r.site.eval("return window.__popped;", match=LOGIN_PATH), 10, 0.1,
                            "the pop-up pick")
        self.assertEqual(picked, [{"type": "MenuEvent", "id": "first"}])
        self.assertEqual(r.page_invoke("plugin:resources|close", {"rid": popped["value"]}), {"value": None})

        # Argument errors, macOS-only commands, and the game's own icon and menu out of reach.
        # Each refusal names what is wrong.
        refused = [
            ("plugin:menu|new", {"items": [{"text": "x" * 1025}]}, "invalid args `text`"),
            ("plugin:menu|new", {"items": [{"kind": "radio", "text": "x"}]},
             "invalid args `kind` for command `plugin:menu|new`: expected plain, check, icon, submenu or predefined"),
            ("plugin:menu|new", {"items": [{"kind": "plain", "text": 5}]},
             "invalid args `text` for command `plugin:menu|new`: expected a string"),
            ("plugin:menu|new", {"id": "mute"},
             "invalid args `id` for command `plugin:menu|new`: a menu or menu item with this id exists"),
            ("plugin:menu|set_text", {"rid": items[0]["rid"]},
             "invalid args `text` for command `plugin:menu|set_text`: missing required key"),
            ("plugin:menu|set_checked", {"rid": items[0]["rid"], "checked": "yes"},
             "invalid args `checked` for command `plugin:menu|set_checked`: expected a boolean, got a string"),
            ("plugin:menu|is_checked", {"rid": items[2]["rid"]},
             "invalid args `rid` for command `plugin:menu|is_checked`: not a check item"),
            ("plugin:menu|append", {"rid": menu["rid"], "items": [999999]},
             "invalid args `items` for command `plugin:menu|append`: no menu item with the id 999999"),
            ("plugin:menu|set_as_help_menu_for_nsapp", {"rid": menu["rid"]},
             "set_as_help_menu_for_nsapp is available on macOS only"),
            ("plugin:menu|set_as_windows_menu_for_nsapp", {"rid": menu["rid"]},
             "set_as_windows_menu_for_nsapp is available on macOS only"),
            ("plugin:menu|set_as_app_menu", {"rid": menu["rid"]},
             "menu bars are not shown by this program; use the menu in a tray icon or a popup"),
            ("plugin:tray|set_tooltip", {"rid": tray["rid"], "tooltip": "t" * 1025}, "invalid args `tooltip`"),
            ("plugin:tray|set_tooltip", {"rid": menu["rid"], "tooltip": "wrong kind"},
             "invalid args `rid` for command `plugin:tray|set_tooltip`: no such menu, menu item or tray icon"),
            ("plugin:tray|new", {"id": "page"},
             "invalid args `id` for command `plugin:tray|new`: a tray icon with this id exists"),
            # The game's own icon is not the page's to remove.
            ("plugin:tray|remove_by_id", {"id": "tray"}, 'no tray icon with id "tray"'),
            ("plugin:tray|set_visible", {"rid": 0, "visible": False},
             "invalid args `rid` for command `plugin:tray|set_visible`: expected a resource id"),
        ]
        for key, args, error in refused:
            with self.subTest(key=key, args=str(args)[:60]):
                got = r.page_invoke(key, args)
                self.assertIn(error, got.get("error", ""), got)
        self.assertEqual(r.page_invoke("plugin:tray|get_by_id", {"id": "tray"}), {"value": None})
        self.assertEqual(r.page_invoke("plugin:tray|get_by_id", {"id": "page"}), {"value": tray["rid"]})
        panel.name = game
        self.assertEqual(panel.properties()["ToolTip"][2], "Vellmora")
        self.assertEqual([p.get("label") for _, p in panel.layout()], GAME_LABELS)

        # At most 64 menus (the page holds two: "m" and the submenu); closing one makes room again.
        capped = r.page_call("(async () => { const rids = [];"
                              " try { for (;;) rids.push((await __VLMR__.core.invoke('plugin:menu|new', {})).rid); }"
                              " catch (e) { return {made: rids.length, error: String(e), rids}; } })()")["value"]
        self.assertEqual(capped["made"], 62)
        self.assertIn("a page may hold at most 64 menus; close some first", capped["error"])
        self.assertEqual(r.page_invoke("plugin:resources|close", {"rid": capped["rids"][0]}), {"value": None})
        self.assertIn("value", r.page_invoke("plugin:menu|new", {}))
        self.assertEqual(r.page_invoke("plugin:resources|close", {"rid": capped["rids"][0]}),
                         {"error": f"no resource has the id {capped['rids'][0]}"})

        # Removing the icon takes the page's item off the bus; the game's stays.
        self.assertEqual(r.page_invoke("plugin:tray|remove_by_id", {"id": "page"}), {"value": None})
        wait_until(lambda: not panel.has_owner(page_item), 10, 0.1, "the page's item to leave")
        self.assertTrue(panel.has_owner(game))
        self.assertEqual(r.page_invoke("plugin:tray|get_by_id", {"id": "page"}), {"value": None})
