// The "menu" family: menus and menu entries made by pages, shown in tray icons and popups.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/call.hpp"
#include "dbus/services.hpp"
#include "page_menus.hpp"
#include "shell/tray.hpp"

namespace shell::detail {

using namespace page_menus;

namespace {

menu_model& model_of(const invocation& inv) {
  return *menus_of(inv.app()).model;
}

json item_reply(std::uint32_t rid, const held_thing& h) {
  return {{"rid", rid}, {"id", h.id}, {"kind", h.kind_name}};
}

// Makes one entry from a page's description, its submenu entries first. Returns its rid.
outcome<std::uint32_t> make_item(const invocation& inv, const json& spec, int depth);

outcome<std::vector<std::string>> entries_of(const invocation& inv, const json& list, int depth) {
  if (!list.is_array()) return std::unexpected(bad(inv, "items", "expected a list"));
  std::vector<std::string> ids;
  for (auto& v : list) {
    std::uint32_t rid = 0;
    if (v.is_object()) {
      auto made = make_item(inv, v, depth + 1);
      if (!made) return std::unexpected(made.error());
      rid = *made;
    } else {
      auto r = rid_of(inv, "items", v);
      if (!r) return std::unexpected(r.error());
      rid = *r;
    }
    auto it = state().held.find(rid);
    if (it == state().held.end() || it->second.kind != held_kind::item || it->second.owner != owner_of(inv))
      return std::unexpected(bad(inv, "items", "no menu item with the id " + std::to_string(rid)));
    ids.push_back(model_id(it->second));
  }
  return ids;
}

outcome<std::uint32_t> make_item(const invocation& inv, const json& spec, int depth) {
  if (depth > 16) return std::unexpected(bad(inv, "items", "submenus nested too deeply"));
  if (!spec.is_object()) return std::unexpected(bad(inv, "items", "expected an item description"));
  auto& s = state();
  auto owner = owner_of(inv);
  if (auto r = room_for(inv, page_thing::menu_item); !r) return std::unexpected(r.error());
  std::string kind = "plain";
  if (auto it = spec.find("kind"); it != spec.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(bad(inv, "kind", "expected a string"));
    kind = it->get<std::string>();
  }
  menu_item_options o;
  if (kind == "plain" || kind == "icon") {
    o.kind = menu_item_kind::normal;
  } else if (kind == "check") {
    o.kind = menu_item_kind::check;
  } else if (kind == "submenu") {
    o.kind = menu_item_kind::submenu;
  } else if (kind == "predefined") {
    auto it = spec.find("item");
    if (it == spec.end() || *it != "separator")
      return std::unexpected(bad(inv, "item", "the only predefined item here is \"separator\""));
    o.kind = menu_item_kind::separator;
  } else {
    return std::unexpected(bad(inv, "kind", "expected plain, check, icon, submenu or predefined"));
  }
  auto id = id_arg(inv, spec);
  if (!id) return std::unexpected(id.error());
  if (*id && taken(s, owner, held_kind::item, **id))
    return std::unexpected(bad(inv, "id", "a menu or menu item with this id exists"));
  std::string page_id = *id ? **id : fresh_page_id(s, owner, held_kind::item);
  if (o.kind != menu_item_kind::separator) {
    auto text = spec.find("text");
    if (text != spec.end() && !text->is_null()) {
      auto t = text_of(inv, "text", *text);
      if (!t) return std::unexpected(t.error());
      o.text = *t;
    }
  }
  for (auto [name, field] : {std::pair{"enabled", &o.enabled}, std::pair{"checked", &o.checked}}) {
    auto it = spec.find(name);
    if (it == spec.end() || it->is_null()) continue;
    if (!it->is_boolean()) return std::unexpected(bad(inv, name, "expected a boolean"));
    *field = it->get<bool>();
  }
  if (o.checked && o.kind != menu_item_kind::check)
    return std::unexpected(bad(inv, "checked", "only check items are checked"));
  if (auto it = spec.find("accelerator"); it != spec.end() && !it->is_null()) {
    auto t = text_of(inv, "accelerator", *it);
    if (!t) return std::unexpected(t.error());
    o.accelerator = *t;
  }
  std::optional<std::uint32_t> icon;
  if (auto it = spec.find("icon"); it != spec.end() && !it->is_null()) {
    if (kind != "icon") return std::unexpected(bad(inv, "icon", "only icon items have an icon"));
    auto r = rid_of(inv, "icon", *it);
    if (!r) return std::unexpected(r.error());
    if (!held_image(inv.app(), *r, owner)) return std::unexpected(bad(inv, "icon", "no image with this id"));
    icon = *r;
  }
  if (auto it = spec.find("items"); it != spec.end() && !it->is_null()) {
    if (o.kind != menu_item_kind::submenu)
      return std::unexpected(bad(inv, "items", "only submenus hold items"));
    auto ids = entries_of(inv, *it, depth);
    if (!ids) return std::unexpected(ids.error());
    o.items = std::move(*ids);
  }
  if (o.kind == menu_item_kind::submenu)
    if (auto r = room_for(inv, page_thing::menu); !r) return std::unexpected(r.error());
  o.id = model_id(owner, page_id);
  auto made = model_of(inv).add_item(std::move(o));
  if (!made) return std::unexpected(made.error().message);
  if (icon) {
    auto image = held_image(inv.app(), *icon, owner);
    if (image) (void)model_of(inv).set_icon_png(*made, menu_icon_png(*image));
  }
  auto rid = hold(inv, held_thing{owner, held_kind::item, page_id, kind, icon, {}, {}});
  if (!rid) {
    (void)model_of(inv).forget(*made);
    return std::unexpected(rid.error());
  }
  s.made_now.push_back(*rid);
  return *rid;
}

// Takes back the entries made by a command that failed, their submenus' entries with them.
void take_back(const app& a, const document_ref& owner) {
  auto made = std::move(state().made_now);
  state().made_now.clear();
  for (auto it = made.rbegin(); it != made.rend(); ++it) release(a, *it, owner);
}

// Where the entries go in "append", "prepend" and "insert".
void add_entries(invocation& inv, std::optional<std::size_t> position) {
  auto target = held_arg(inv, "rid", {held_kind::menu, held_kind::item});
  if (!target) return inv.reject(target.error());
  auto container = model_id(*target->second);
  const menu_entry* e = model_of(inv).find(container);
  if (!e || !e->holds_entries()) return inv.reject(bad(inv, "rid", "not a menu or submenu"));
  if (auto it = inv.args().find("kind"); it != inv.args().end() && !it->is_null()) {
    bool is_menu = target->second->kind == held_kind::menu;
    if (!it->is_string() || (*it != "menu" && *it != "submenu") || (*it == "menu") != is_menu)
      return inv.reject(bad(inv, "kind", is_menu ? "this is a menu" : "this is a submenu"));
  }
  auto items = required(inv, "items");
  if (!items) return inv.reject(items.error());
  json list = (*items)->is_array() ? **items : json::array({**items});
  std::size_t at = position.value_or(e->children.size());
  if (at > e->children.size()) return inv.reject(bad(inv, "position", "past the end of the menu"));
  state().made_now.clear();
  auto ids = entries_of(inv, list, 0);
  if (!ids) return take_back(inv.app(), owner_of(inv)), inv.reject(ids.error());
  for (auto& id : *ids) {
    if (auto r = model_of(inv).insert(container, id, at++); !r)
      return take_back(inv.app(), owner_of(inv)), inv.reject(r.error().message);
  }
  inv.resolve();
}

outcome<std::size_t> position_arg(const invocation& inv) {
  auto p = inv.int_arg("position");
  if (!p) return std::unexpected(p.error().message);
  if (*p < 0) return std::unexpected(bad(inv, "position", "must not be negative"));
  return static_cast<std::size_t>(*p);
}

std::optional<std::uint32_t> rid_of_model_id(std::string_view model, const document_ref& owner) {
  if (!model.starts_with(model_id(owner, ""))) return std::nullopt;
  return state().find(owner, held_kind::item, page_id_of(model));
}

// The entries of a menu or submenu the page made, as the page knows them.
json children_of(const menu_entry& e, const document_ref& owner) {
  json out = json::array();
  for (auto& child : e.children)
    if (auto rid = rid_of_model_id(child, owner)) out.push_back(item_reply(*rid, state().held.at(*rid)));
  return out;
}

void popup(invocation& inv, const held_thing& h) {
  auto w = inv.app().get_window("main");
  if (!w) return inv.reject("the window main is gone");
  std::optional<point> at;
  if (auto it = inv.args().find("at"); it != inv.args().end() && !it->is_null()) {
    // A place in the window's content, in logical pixels.
    auto x = it->find("x"), y = it->find("y");
    if (!it->is_object() || x == it->end() || y == it->end() || !x->is_number() || !y->is_number())
      return inv.reject(bad(inv, "at", "expected {x, y}"));
    auto origin = w->inner_position();
    auto scale = w->scale_factor();
    if (!origin || !scale) return inv.reject("the window main has no place on the screen");
    double fx = x->get<double>(), fy = y->get<double>();
    if (fx < 0 || fy < 0 || fx > 65535 || fy > 65535) return inv.reject(bad(inv, "at", "outside the window"));
    at = point{origin->x + static_cast<int>(fx * *scale), origin->y + static_cast<int>(fy * *scale)};
  }
  std::weak_ptr<app_state> weak = inv.app().state();
  channel to = h.handler;
  auto opened = popup_page_menu(inv.app(), model_id(h), at, [weak, to](const std::string& entry) {
    auto st = weak.lock();
    if (!st) return;
    if (!menus_of(app(st)).model->pick(entry)) return;
    send_pick(to, entry);
  });
  if (!opened) return inv.reject(opened.error().message);
  inv.resolve();
}

class menu_family final : public family {
 public:
  std::string_view name() const override { return "menu"; }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    auto& s = state();
    auto owner = owner_of(inv);
    if (cmd == "new" || cmd == "create_default") {
      if (auto r = room_for(inv, page_thing::menu); !r) return inv.reject(r.error()), true;
      auto id = id_arg(inv, inv.args());
      if (!id) return inv.reject(id.error()), true;
      if (*id && taken(s, owner, held_kind::menu, **id))
        return inv.reject(bad(inv, "id", "a menu or menu item with this id exists")), true;
      channel handler;
      if (auto it = inv.args().find("handler"); it != inv.args().end() && !it->is_null()) {
        auto ch = inv.channel_arg("handler");
        if (!ch) return inv.reject(ch.error().message), true;
        handler = *ch;
      }
      std::vector<std::string> ids;
      s.made_now.clear();
      if (auto it = inv.args().find("items"); cmd == "new" && it != inv.args().end() && !it->is_null()) {
        auto made = entries_of(inv, *it, 0);
        if (!made) return take_back(inv.app(), owner_of(inv)), inv.reject(made.error()), true;
        ids = std::move(*made);
      }
      std::string page_id = *id ? **id : fresh_page_id(s, owner, held_kind::menu);
      auto made = model_of(inv).add_menu(model_id(owner, page_id), std::move(ids));
      if (!made) return take_back(inv.app(), owner), inv.reject(made.error().message), true;
      auto rid = hold(inv, held_thing{owner, held_kind::menu, page_id, "menu", std::nullopt, handler, {}});
      if (!rid) {
        (void)model_of(inv).forget(*made);
        return take_back(inv.app(), owner), inv.reject(rid.error()), true;
      }
      return inv.resolve({{"rid", *rid}, {"id", page_id}}), true;
    }
    if (cmd == "append" || cmd == "prepend" || cmd == "insert") {
      std::optional<std::size_t> at;
      if (cmd == "prepend") at = 0;
      if (cmd == "insert") {
        auto p = position_arg(inv);
        if (!p) return inv.reject(p.error()), true;
        at = *p;
      }
      return add_entries(inv, at), true;
    }
    if (cmd == "set_as_app_menu" || cmd == "set_as_window_menu")
      return inv.reject("menu bars are not shown by this program; use the menu in a tray icon or a popup"),
             true;
    if (cmd == "set_as_help_menu_for_nsapp" || cmd == "set_as_windows_menu_for_nsapp")
      return inv.reject(cmd + " is available on macOS only"), true;

    auto target = held_arg(inv, "rid", {held_kind::menu, held_kind::item});
    if (!target) return inv.reject(target.error()), true;
    auto [rid, h] = *target;
    std::string model = model_id(*h);
    auto& m = model_of(inv);
    const menu_entry* e = m.find(model);
    if (!e) return inv.reject(bad(inv, "rid", "the menu or item is gone")), true;
    auto done = [&](result<void> r) {
      if (r) return inv.resolve();
      inv.reject(r.error().message);
    };

    if (cmd == "remove" || cmd == "remove_at" || cmd == "items" || cmd == "get" || cmd == "popup") {
      if (!e->holds_entries()) return inv.reject(bad(inv, "rid", "not a menu or submenu")), true;
      if (cmd == "items") return inv.resolve(children_of(*e, owner)), true;
      if (cmd == "remove_at") {
        auto p = position_arg(inv);
        if (!p) return inv.reject(p.error()), true;
        return done(m.remove_at(model, *p)), true;
      }
      if (cmd == "remove") {
        auto item = held_arg(inv, "item", {held_kind::item});
        if (!item) return inv.reject(item.error()), true;
        return done(m.remove(model, model_id(*item->second))), true;
      }
      if (cmd == "get") {
        auto id = inv.string_arg("id");
        if (!id) return inv.reject(id.error().message), true;
        auto found = m.find_below(model, model_id(owner, *id));
        auto found_rid = found ? rid_of_model_id(found->id, owner) : std::nullopt;
        return inv.resolve(found_rid ? item_reply(*found_rid, s.held.at(*found_rid)) : json(nullptr)), true;
      }
      if (h->kind != held_kind::menu) return inv.reject(bad(inv, "rid", "only a menu pops up")), true;
      return popup(inv, *h), true;
    }

    if (h->kind != held_kind::item) return inv.reject(bad(inv, "rid", "not a menu item")), true;
    if (cmd == "text") return inv.resolve(e->text), true;
    if (cmd == "is_enabled") return inv.resolve(e->enabled), true;
    if (cmd == "is_checked") {
      if (e->kind != menu_item_kind::check) return inv.reject(bad(inv, "rid", "not a check item")), true;
      return inv.resolve(e->checked), true;
    }
    if (cmd == "set_text") {
      auto t = required(inv, "text");
      if (!t) return inv.reject(t.error()), true;
      auto text = text_of(inv, "text", **t);
      if (!text) return inv.reject(text.error()), true;
      if (e->kind == menu_item_kind::separator)
        return inv.reject(bad(inv, "rid", "a separator has no text")), true;
      return done(m.set_text(model, *text)), true;
    }
    if (cmd == "set_enabled" || cmd == "set_checked") {
      auto on = inv.bool_arg(cmd == "set_enabled" ? "enabled" : "checked");
      if (!on) return inv.reject(on.error().message), true;
      return done(cmd == "set_enabled" ? m.set_enabled(model, *on) : m.set_checked(model, *on)), true;
    }
    if (cmd == "set_accelerator") {
      auto a = optional_text(inv, "accelerator");
      if (!a) return inv.reject(a.error()), true;
      return done(m.set_accelerator(model, *a)), true;
    }
    if (cmd == "set_icon") {
      if (h->kind_name != "icon") return inv.reject(bad(inv, "rid", "not an icon item")), true;
      auto it = inv.args().find("icon");
      if (it == inv.args().end() || it->is_null()) {
        h->icon.reset();
        return done(m.set_icon_png(model, {})), true;
      }
      auto r = rid_of(inv, "icon", *it);
      if (!r) return inv.reject(r.error()), true;
      auto image = held_image(inv.app(), *r, owner);
      if (!image) return inv.reject(bad(inv, "icon", "no image with this id")), true;
      h->icon = *r;
      return done(m.set_icon_png(model, menu_icon_png(*image))), true;
    }
    return false;
  }
};

}  // namespace

family* menu_family_instance() {
  static menu_family instance;
  return &instance;
}

}  // namespace shell::detail
