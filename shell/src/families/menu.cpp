// The "menu" family: menus and menu entries made by pages, shown in tray icons and popups.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "families/page_menus.hpp"
#include "menus/menu_service.hpp"
#include "shell/window.hpp"

namespace shell::detail {

using namespace page_menus;

namespace {

// Carries out the menu commands a page sends: it makes menus and entries, moves them in and out of
// each other, reads and changes them, and pops a menu up. Two stores are kept in step: the menu
// model, which knows things by string ids built from the document and the page's own id, and the
// page state, which knows them by rid. Commands that create go through entries_of and make_item,
// which call each other for submenus, with made_entries undoing the work of a command that fails.
// Commands on something existing first resolve its rid in both stores through target_of or its
// narrower forms. The handlers take no lock and run on the UI thread.
menu_model& model_of(const invocation& inv) {
  return menus_of(inv.app());
}

// The id sent is the page's own, not the model's. The kind is the page's word for it, so an icon
// item is reported as "icon" although the model holds it as a normal entry.
json item_reply(std::uint32_t rid, const held_thing& h) {
  return {{"rid", rid}, {"id", h.id}, {"kind", h.kind_name}};
}

// The entries one command makes, taken back (newest first, their submenus' entries with them)
// unless the command keeps them: a command that fails leaves nothing behind.
class made_entries {
 public:
  // The app and the owner are copied out of the invocation, so the destructor does not need it;
  // `pages` is held by reference and must outlive this object.
  made_entries(page_state& pages, const invocation& inv)
      : pages_(pages), app_(inv.app()), owner_(owner_of(inv)) {}
  ~made_entries() {
    // make_item adds a submenu after the entries inside it, so walking backwards releases the
    // submenu first: a child 5 and its submenu 6 go as 6, then 5.
    for (auto it = rids_.rbegin(); it != rids_.rend(); ++it) pages_.release(app_, *it, owner_);
  }
  // A copy would release the same rids a second time.
  made_entries(const made_entries&) = delete;
  made_entries& operator=(const made_entries&) = delete;

  void add(std::uint32_t rid) { rids_.push_back(rid); }
  // With the list empty the destructor has nothing to release. Call it once no later step of the
  // command can fail.
  void keep() { rids_.clear(); }

 private:
  page_state& pages_;
  app app_;
  document_ref owner_;
  std::vector<std::uint32_t> rids_;
};

// ---- entries from a page's descriptions -----------------------------------------------------------

struct item_kind {
  std::string name;  // as the page calls it
  // Coarser than the name: "plain" and "icon" both become normal, so code that must tell them
  // apart compares the name.
  menu_item_kind kind;
};

// A missing or null "kind" means plain; any other value that is not one of the listed strings is
// refused.
result<item_kind> kind_of(const invocation& inv, const json& spec) {
  std::string name = "plain";
  if (auto it = spec.find("kind"); it != spec.end() && !it->is_null()) {
    if (!it->is_string()) return bad(inv, "kind", "expected a string");
    name = it->get<std::string>();
  }
  if (name == "plain" || name == "icon") return item_kind{name, menu_item_kind::normal};
  if (name == "check") return item_kind{name, menu_item_kind::check};
  if (name == "submenu") return item_kind{name, menu_item_kind::submenu};
  if (name == "predefined") {
    auto it = spec.find("item");
    // A value that is not a string also compares unequal to "separator", so it needs no type check
    // of its own.
    if (it == spec.end() || *it != "separator")
      return bad(inv, "item", "the only predefined item here is \"separator\"");
    return item_kind{name, menu_item_kind::separator};
  }
  return bad(inv, "kind", "expected plain, check, icon, submenu or predefined");
}

// The text, the flags and the accelerator a description gives.
result<void> read_look(const invocation& inv, const json& spec, menu_item_options& o) {
  // A separator's "text" is ignored without being looked at, whatever its type.
  if (o.kind != menu_item_kind::separator) {
    if (auto it = spec.find("text"); it != spec.end() && !it->is_null()) {
      auto t = text_of(inv, "text", *it);
      if (!t) return std::unexpected(t.error());
      o.text = *t;
    }
  }
  // A flag is written only when the page gives it; a missing or null one keeps the default from
  // menu_item_options.
  for (auto [name, field] : {std::pair{"enabled", &o.enabled}, std::pair{"checked", &o.checked}}) {
    auto it = spec.find(name);
    if (it == spec.end() || it->is_null()) continue;
    if (!it->is_boolean()) return bad(inv, name, "expected a boolean");
    *field = it->get<bool>();
  }
  // This tests the value, not whether the key is there: "checked": false passes on any kind,
  // "checked": true on check items only.
  if (o.checked && o.kind != menu_item_kind::check)
    return bad(inv, "checked", "only check items are checked");
  if (auto it = spec.find("accelerator"); it != spec.end() && !it->is_null()) {
    auto t = text_of(inv, "accelerator", *it);
    if (!t) return std::unexpected(t.error());
    o.accelerator = *t;
  }
  return {};
}

// The image rid an icon item shows, or none.
result<std::optional<std::uint32_t>> icon_of(page_state& pages, const invocation& inv, const json& spec,
                                             const item_kind& kind) {
  auto it = spec.find("icon");
  if (it == spec.end() || it->is_null()) return std::nullopt;
  // Compares the page's name for the kind, because the model's kind is the same for plain and icon
  // items.
  if (kind.name != "icon") return bad(inv, "icon", "only icon items have an icon");
  auto rid = rid_of(inv, "icon", *it);
  if (!rid) return std::unexpected(rid.error());
  // The lookup is by owner, so an image that another document holds gets the same answer as a
  // number that does not exist.
  if (!pages.images().held(*rid, owner_of(inv))) return bad(inv, "icon", "no image with this id");
  return *rid;
}

// Declared ahead because entries_of calls it, while its definition calls entries_of for a
// submenu's items.
result<std::uint32_t> make_item(page_state& s, const invocation& inv, const json& spec, int depth,
                                made_entries& made);

// The model ids of the entries `list` gives: descriptions of new ones, or rids of the page's own.
result<std::vector<std::string>> entries_of(page_state& s, const invocation& inv, const json& list, int depth,
                                            made_entries& made) {
  if (!list.is_array()) return bad(inv, "items", "expected a list");
  std::vector<std::string> ids;
  for (auto& v : list) {
    // An object describes a new entry and anything else is read as a rid, so one list can mix the
    // two. Commands start at depth 0, which puts their direct entries at depth 1.
    auto rid = v.is_object() ? make_item(s, inv, v, depth + 1, made) : rid_of(inv, "items", v);
    if (!rid) return std::unexpected(rid.error());
    // Only items of this document are accepted, so the rid of a whole menu is refused here. The
    // pointer is used within this round alone, as the next one may add to the page state.
    const held_thing* h = s.mine(*rid, owner_of(inv), {held_kind::item});
    if (!h) return missing(inv, "items", "no menu item with the id " + std::to_string(*rid));
    ids.push_back(model_id(*h));
  }
  return ids;
}

// Makes one entry from a page's description, its submenu entries first. Returns its rid.
result<std::uint32_t> make_item(page_state& s, const invocation& inv, const json& spec, int depth,
                                made_entries& made) {
  // Bounds the recursion on input the page controls. Direct entries are at depth 1, so sixteen
  // levels are accepted and an entry on the seventeenth is refused.
  if (depth > 16) return bad(inv, "items", "submenus nested too deeply");
  if (!spec.is_object()) return bad(inv, "items", "expected an item description");
  auto owner = owner_of(inv);
  // Asked before anything is built. Nested entries come through here too, so each is checked for
  // itself.
  if (auto r = s.room_for(inv, page_thing::menu_item); !r) return std::unexpected(r.error());
  auto kind = kind_of(inv, spec);
  if (!kind) return std::unexpected(kind.error());
  menu_item_options o;
  o.kind = kind->kind;
  // Two layers: the result fails for an unusable id, and the optional inside is empty when the
  // page gave none, hence **id for the text.
  auto id = id_arg(inv, spec);
  if (!id) return std::unexpected(id.error());
  if (*id && taken(s, owner, held_kind::item, **id))
    return bad(inv, "id", "a menu or menu item with this id exists");
  std::string page_id = *id ? **id : fresh_page_id(s, owner, held_kind::item);
  if (auto r = read_look(inv, spec, o); !r) return std::unexpected(r.error());
  // Settled before the submenu's entries are made, so a wrong icon costs no rollback of them.
  auto icon = icon_of(s, inv, spec, *kind);
  if (!icon) return std::unexpected(icon.error());
  // The entries inside must exist first, because the options carry their model ids. Without
  // "items" a submenu starts empty. The depth goes on unchanged; entries_of adds the one.
  if (auto it = spec.find("items"); it != spec.end() && !it->is_null()) {
    if (o.kind != menu_item_kind::submenu) return bad(inv, "items", "only submenus hold items");
    auto ids = entries_of(s, inv, *it, depth, made);
    if (!ids) return std::unexpected(ids.error());
    o.items = std::move(*ids);
  }
  // A submenu counts as a menu as well as an item. The question comes after its entries are made,
  // since submenus among them may have used up room.
  if (o.kind == menu_item_kind::submenu)
    if (auto r = s.room_for(inv, page_thing::menu); !r) return std::unexpected(r.error());
  o.id = model_id(owner, page_id);
  auto& m = model_of(inv);
  auto entry = m.add_item(std::move(o));
  if (!entry) return std::unexpected(entry.error());
  // The picture is best effort: an error from setting it is dropped and the entry is still made.
  if (*icon)
    if (auto image = s.images().held(**icon, owner))
      (void)m.set_icon_png(*entry, platform::menu_icon_png(*image));
  auto rid = s.hold(inv, held_thing{owner, held_kind::item, page_id, kind->name, *icon, {}, {}});
  // The model already has the entry but `made` does not know it yet, so it has to be taken back
  // here by hand. Entries made inside it are left to `made`.
  if (!rid) {
    (void)m.forget(*entry);
    return std::unexpected(rid.error());
  }
  // Only now does the rollback cover this entry, which needs a rid to be released by.
  made.add(*rid);
  return *rid;
}

// ---- making menus and filling them ----------------------------------------------------------------

reply make_menu(page_state& s, invocation& inv, bool with_items) {
  auto owner = owner_of(inv);
  if (auto r = s.room_for(inv, page_thing::menu); !r) return r.error();
  auto id = id_arg(inv, inv.args());
  if (!id) return id.error();
  if (*id && taken(s, owner, held_kind::menu, **id))
    return bad(inv, "id", "a menu or menu item with this id exists");
  auto handler = optional_handler(inv);
  if (!handler) return handler.error();
  // From here on, each early return takes back the entries made so far.
  made_entries made(s, inv);
  std::vector<std::string> ids;
  // Without with_items, as in "create_default", a given "items" is ignored and the menu starts
  // empty.
  if (auto it = inv.args().find("items"); with_items && it != inv.args().end() && !it->is_null()) {
    auto listed = entries_of(s, inv, *it, 0, made);
    if (!listed) return listed.error();
    ids = std::move(*listed);
  }
  std::string page_id = *id ? **id : fresh_page_id(s, owner, held_kind::menu);
  auto& m = model_of(inv);
  auto menu = m.add_menu(model_id(owner, page_id), std::move(ids));
  if (!menu) return menu.error();
  // With no handler given, a default channel is stored, so the held menu has a channel value
  // either way.
  auto rid = s.hold(
      inv,
      held_thing{owner, held_kind::menu, page_id, "menu", std::nullopt, handler->value_or(channel()), {}});
  // `made` tracks entries only, so the menu itself must be forgotten here before the entries are
  // released.
  if (!rid) {
    (void)m.forget(*menu);
    return rid.error();
  }
  // The last step that can fail is behind, so the entries now stay.
  made.keep();
  // The id is sent back because it may have been made up here.
  return json{{"rid", *rid}, {"id", page_id}};
}

// "append", "prepend" and "insert": new or held entries go into a menu or submenu at `position`
// (the end when none).
reply add_entries(page_state& s, invocation& inv, std::optional<std::size_t> position) {
  // Both kinds are asked for because a submenu is held as an item. Plain entries, which are held
  // the same way, are turned away by holds_entries below.
  auto target = s.held_arg(inv, "rid", {held_kind::menu, held_kind::item});
  if (!target) return target.error();
  auto container = model_id(*target->second);
  auto& m = model_of(inv);
  const menu_entry* e = m.find(container);
  if (!e || !e->holds_entries()) return bad(inv, "rid", "not a menu or submenu");
  // An optional cross-check of what the page believes the rid to be. With "menu" given for a
  // submenu's rid, the comparison is true against false and the call is refused.
  if (auto it = inv.args().find("kind"); it != inv.args().end() && !it->is_null()) {
    bool is_menu = target->second->kind == held_kind::menu;
    if (!it->is_string() || (*it != "menu" && *it != "submenu") || (*it == "menu") != is_menu)
      return bad(inv, "kind", is_menu ? "this is a menu" : "this is a submenu");
  }
  auto items = required(inv, "items");
  if (!items) return items.error();
  // A single description or rid is treated as a list of one.
  json list = (*items)->is_array() ? **items : json::array({**items});
  std::size_t at = position.value_or(e->children.size());
  // A position equal to the count is allowed and means the end: a menu of three takes 0 to 3. This
  // is checked before entries_of adds to the model, and `e` is not used after that point.
  if (at > e->children.size()) return bad(inv, "position", "past the end of the menu");
  made_entries made(s, inv);
  auto ids = entries_of(s, inv, list, 0, made);
  if (!ids) return ids.error();
  // Counting up keeps the order of the list: prepending a and b to a menu holding c inserts at 0,
  // then at 1, and gives a, b, c.
  for (auto& id : *ids)
    if (auto r = m.insert(container, id, at++); !r) return r.error();
  made.keep();
  return json();
}

result<std::size_t> position_arg(const invocation& inv) {
  auto p = inv.int_arg("position");
  if (!p) return std::unexpected(p.error());
  // Tested before the cast, which would turn -1 into a huge unsigned number. The upper limit
  // depends on the menu and is not checked here.
  if (*p < 0) return bad(inv, "position", "must not be negative");
  return static_cast<std::size_t>(*p);
}

reply insert(menu_family& f, invocation& inv) {
  auto at = position_arg(inv);
  if (!at) return at.error();
  return add_entries(f.pages(), inv, *at);
}

// ---- one menu or entry ------------------------------------------------------------------------------

// The page's menu or entry that argument "rid" names, as the model holds it now.
struct target {
  // Belongs to the page state; set_icon writes through it.
  held_thing* held;
  std::string model;
  // Points into the model, so read it before changing the model and do not keep it past the
  // command.
  const menu_entry* entry;
};

// The rid is resolved in the page state first, then in the model. The page state may still hold
// something the model no longer has, which is reported as gone.
result<target> target_of(page_state& s, const invocation& inv) {
  auto found = s.held_arg(inv, "rid", {held_kind::menu, held_kind::item});
  if (!found) return std::unexpected(found.error());
  std::string model = model_id(*found->second);
  const menu_entry* e = model_of(inv).find(model);
  if (!e) return missing(inv, "rid", "the menu or item is gone");
  return target{found->second, std::move(model), e};
}

// A failure from target_of passes through unchanged; only a found target is tested further.
result<target> container_of(page_state& s, const invocation& inv) {
  auto t = target_of(s, inv);
  if (t && !t->entry->holds_entries()) return bad(inv, "rid", "not a menu or submenu");
  return t;
}

// Submenus pass, as they are held as items, so the text and enabled commands work on them too.
// Whole menus are refused.
result<target> item_of(page_state& s, const invocation& inv) {
  auto t = target_of(s, inv);
  if (t && t->held->kind != held_kind::item) return bad(inv, "rid", "not a menu item");
  return t;
}

std::optional<std::uint32_t> rid_of_model_id(const page_state& s, std::string_view model,
                                             const document_ref& owner) {
  // The model id for an empty page id is the prefix shared by this document's ids. An id without
  // it belongs to no entry of this page and gives none.
  if (!model.starts_with(model_id(owner, ""))) return std::nullopt;
  return s.find(owner, held_kind::item, page_id_of(model));
}

// The entries of a menu or submenu the page made, as the page knows them.
reply items(menu_family& f, invocation& inv) {
  auto& s = f.pages();
  auto t = container_of(s, inv);
  if (!t) return t.error();
  auto owner = owner_of(inv);
  json out = json::array();
  // Children without a rid in this document are left out. The list can therefore be shorter than
  // the model's, and an index into it need not be the position that insert and remove_at count by.
  for (auto& child : t->entry->children)
    if (auto rid = rid_of_model_id(s, child, owner)) out.push_back(item_reply(*rid, s.held.at(*rid)));
  return out;
}

reply get(menu_family& f, invocation& inv) {
  auto& s = f.pages();
  auto t = container_of(s, inv);
  if (!t) return t.error();
  auto id = inv.string_arg("id");
  if (!id) return id.error();
  auto owner = owner_of(inv);
  auto found = model_of(inv).find_below(t->model, model_id(owner, *id));
  auto rid = found ? rid_of_model_id(s, found->id, owner) : std::nullopt;
  // An id that is not found is answered with null, not with an error.
  return rid ? item_reply(*rid, s.held.at(*rid)) : json(nullptr);
}

reply remove(menu_family& f, invocation& inv) {
  auto t = container_of(f.pages(), inv);
  if (!t) return t.error();
  auto item = f.pages().held_arg(inv, "item", {held_kind::item});
  if (!item) return item.error();
  // Only the model is changed here. The page state keeps the item's rid, as nothing releases it.
  return model_of(inv).remove(t->model, model_id(*item->second));
}

reply remove_at(menu_family& f, invocation& inv) {
  auto t = container_of(f.pages(), inv);
  if (!t) return t.error();
  auto p = position_arg(inv);
  if (!p) return p.error();
  // The position is passed on without a range check; the model's result is the reply.
  return model_of(inv).remove_at(t->model, *p);
}

// Where "at" ({x, y} in the window's content, in logical pixels) is on the screen; none: at the
// pointer.
result<std::optional<point>> popup_point(const invocation& inv, const window& w) {
  auto it = inv.args().find("at");
  if (it == inv.args().end() || it->is_null()) return std::nullopt;
  // The lookups come before the is_object test, which relies on find giving the end for values
  // that are not objects.
  auto x = it->find("x"), y = it->find("y");
  if (!it->is_object() || x == it->end() || y == it->end() || !x->is_number() || !y->is_number())
    return bad(inv, "at", "expected {x, y}");
  auto origin = w.inner_position();
  auto scale = w.scale_factor();
  if (!origin || !scale) return fail(error_kind::unavailable, "the window main has no place on the screen");
  double fx = x->get<double>(), fy = y->get<double>();
  // The limit is a fixed number, not the window's size. It keeps the scaled value within what an
  // int can hold before the casts below.
  if (fx < 0 || fy < 0 || fx > 65535 || fy > 65535) return bad(inv, "at", "outside the window");
  // Logical pixels are scaled, cut to whole ones and added to the content's origin: x 10.5 at
  // scale 1.5 is 15.75, cut to 15, and with an origin of 100 lands at 115.
  return point{origin->x + static_cast<int>(fx * *scale), origin->y + static_cast<int>(fy * *scale)};
}

reply popup(menu_family& f, invocation& inv) {
  auto& pages = f.pages();
  auto t = container_of(pages, inv);
  if (!t) return t.error();
  if (t->held->kind != held_kind::menu) return bad(inv, "rid", "only a menu pops up");
  auto w = inv.app().get_window("main");
  if (!w) return fail(error_kind::not_found, "the window main is gone");
  auto at = popup_point(inv, *w);
  if (!at) return at.error();
  // The callback may run after the application's state is gone. A shared pointer here would let
  // the popup keep that state alive.
  std::weak_ptr<app_state> weak = detail::app_state_of(inv.app());
  // Copied, so that the callback does not depend on the held menu still being there when an entry
  // is picked.
  channel to = t->held->handler;
  // The popup before goes first, and with it its menu if it is still open.
  pages.popup.reset();
  auto shown = platform::popup_page_menu(inv.app(), t->model, *at, [weak, to](const std::string& entry) {
    auto st = weak.lock();
    // The model handles the pick first; when it answers false, the page is not told.
    if (!st || !menus_of(*st).pick(entry)) return;
    send_pick(to, entry);
  });
  if (!shown) return shown.error();
  // Storing the result keeps the popup until the next call resets it. If showing fails, nothing is
  // stored and the earlier popup is already gone.
  pages.popup = std::move(*shown);
  return json();
}

reply text(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  return t->entry->text;
}

reply is_enabled(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  return t->entry->enabled;
}

reply is_checked(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  // The model's kind is enough here, since check items have one of their own.
  if (t->entry->kind != menu_item_kind::check) return bad(inv, "rid", "not a check item");
  return t->entry->checked;
}

reply set_text(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  auto given = required(inv, "text");
  if (!given) return given.error();
  auto text = text_of(inv, "text", **given);
  if (!text) return text.error();
  // Making a separator ignores a text, but setting one later is an error.
  if (t->entry->kind == menu_item_kind::separator) return bad(inv, "rid", "a separator has no text");
  return model_of(inv).set_text(t->model, *text);
}

reply set_enabled(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  auto on = inv.bool_arg("enabled");
  if (!on) return on.error();
  return model_of(inv).set_enabled(t->model, *on);
}

reply set_checked(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  auto on = inv.bool_arg("checked");
  if (!on) return on.error();
  // The kind is not tested here, unlike in is_checked; the model's result is the reply.
  return model_of(inv).set_checked(t->model, *on);
}

reply set_accelerator(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  auto accelerator = optional_text(inv, "accelerator");
  if (!accelerator) return accelerator.error();
  // The optional goes to the model as it is, so a call without an accelerator passes on none.
  return model_of(inv).set_accelerator(t->model, *accelerator);
}

// An icon item's picture: an image the page holds, or none for null.
reply set_icon(menu_family& f, invocation& inv) {
  auto t = item_of(f.pages(), inv);
  if (!t) return t.error();
  // Only the page's name for the kind tells an icon item from a plain one; the model has both as
  // normal.
  if (t->held->kind_name != "icon") return bad(inv, "rid", "not an icon item");
  auto& m = model_of(inv);
  auto it = inv.args().find("icon");
  if (it == inv.args().end() || it->is_null()) {
    // The rid in the page state and the picture in the model describe the same icon, so both
    // branches change the two together.
    t->held->icon.reset();
    return m.set_icon_png(t->model, {});
  }
  auto rid = rid_of(inv, "icon", *it);
  if (!rid) return rid.error();
  // The shared pointer keeps the pixels alive while they are encoded, whatever happens to the
  // page's hold on them.
  auto image = f.pages().images().held(*rid, owner_of(inv));
  if (!image) return bad(inv, "icon", "no image with this id");
  t->held->icon = *rid;
  return m.set_icon_png(t->model, platform::menu_icon_png(*image));
}

// This program shows no menu bars, and macOS's application menus are not here.
reply no_menu_bar(menu_family&, invocation&) {
  return fail(error_kind::unavailable,
              "menu bars are not shown by this program; use the menu in a tray icon or a popup");
}

reply macos_only(menu_family&, invocation& inv) {
  // Naming the command lets one handler serve several table rows.
  return fail(error_kind::unavailable, inv.command() + " is available on macOS only");
}

// Maps the names pages send to handlers. The lambdas fix the extra arguments: no position means
// the end, 0 the front. Commands that cannot work here are listed too, so that they answer with
// their own reason.
const command<menu_family> commands[] = {
    {"new", [](menu_family& f, invocation& inv) { return make_menu(f.pages(), inv, true); }},
    {"create_default", [](menu_family& f, invocation& inv) { return make_menu(f.pages(), inv, false); }},
    {"append", [](menu_family& f, invocation& inv) { return add_entries(f.pages(), inv, std::nullopt); }},
    {"prepend", [](menu_family& f, invocation& inv) { return add_entries(f.pages(), inv, std::size_t{0}); }},
    {"insert", insert},
    {"items", items},
    {"get", get},
    {"remove", remove},
    {"remove_at", remove_at},
    {"popup", popup},
    {"text", text},
    {"is_enabled", is_enabled},
    {"is_checked", is_checked},
    {"set_text", set_text},
    {"set_enabled", set_enabled},
    {"set_checked", set_checked},
    {"set_accelerator", set_accelerator},
    {"set_icon", set_icon},
    {"set_as_app_menu", no_menu_bar},
    {"set_as_window_menu", no_menu_bar},
    {"set_as_help_menu_for_nsapp", macos_only},
    {"set_as_windows_menu_for_nsapp", macos_only},
};

}  // namespace

bool menu_family::handle(invocation& inv) {
  // The handlers share the model, the page state and the open popup without locking, so they must
  // all run on the UI thread.
  SHELL_ASSERT_UI(*detail::app_state_of(inv.app()));
  return dispatch<menu_family>(*this, commands, inv);
}

}  // namespace shell::detail
