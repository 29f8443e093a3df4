// The state and argument readers the menu and tray families share.

#include "page_menus.hpp"

#include <cstdint>

#include "app_state.hpp"
#include "bridge/call.hpp"
#include "dbus/services.hpp"
#include "shell/tray.hpp"

namespace shell::detail::page_menus {

std::optional<std::uint32_t> page_state::find(const document_ref& owner, held_kind kind,
                                              std::string_view id) const {
  for (auto& [rid, h] : held)
    if (h.kind == kind && h.id == id && h.owner == owner) return rid;
  return std::nullopt;
}

page_state& state() {
  static page_state s;
  return s;
}

std::string model_id(const document_ref& owner, std::string_view page_id) {
  return std::string(page_prefix) + std::to_string(owner.number) + ":" + std::string(page_id);
}

std::string model_id(const held_thing& h) {
  return model_id(h.owner, h.id);
}

std::string page_id_of(std::string_view model) {
  model.remove_prefix(page_prefix.size());
  return std::string(model.substr(model.find(':') + 1));
}

outcome<void> room_for(const invocation& inv, page_thing kind) {
  auto r = inv.app().state()->documents.room(owner_of(inv), kind);
  if (!r) return std::unexpected(r.error().message);
  return {};
}

outcome<std::uint32_t> hold(const invocation& inv, held_thing h) {
  auto st = inv.app().state();
  std::vector<page_thing> kinds;
  if (h.kind == held_kind::tray) kinds = {page_thing::tray_icon};
  if (h.kind == held_kind::menu) kinds = {page_thing::menu};
  if (h.kind == held_kind::item) kinds = {page_thing::menu_item};
  if (h.kind == held_kind::item && h.kind_name == "submenu") kinds.push_back(page_thing::menu);
  auto rid = fresh_resource_id(inv.app());
  std::weak_ptr<app_state> weak = st;
  auto owner = h.owner;
  for (auto kind : kinds) {
    auto token = st->documents.add(h.owner, kind, [weak, rid, owner] {
      if (auto s = weak.lock()) release(app(s), rid, owner);
    });
    if (!token) {
      for (auto t : h.tokens) st->documents.forget(t);
      return std::unexpected(token.error().message);
    }
    h.tokens.push_back(*token);
  }
  state().held.emplace(rid, std::move(h));
  return rid;
}

bool release(const app& a, std::uint32_t rid, const document_ref& owner) {
  auto& s = state();
  auto it = s.held.find(rid);
  if (it == s.held.end() || it->second.owner != owner) return false;
  held_thing h = std::move(it->second);
  s.held.erase(it);
  for (auto t : h.tokens) a.state()->documents.forget(t);
  if (h.kind == held_kind::tray) {
    (void)tray_icon::remove(a, model_id(h));
    if (h.icon) release_image_charge(a, *h.icon, h.owner);
  } else {
    (void)menus_of(a).model->forget(model_id(h));
  }
  return true;
}

std::string bad(const invocation& inv, std::string_view name, std::string_view why) {
  return invalid_argument(inv.key(), name, why);
}

outcome<std::string> text_of(const invocation& inv, std::string_view name, const json& v) {
  if (!v.is_string()) return std::unexpected(bad(inv, name, "expected a string"));
  auto s = v.get<std::string>();
  if (s.size() > max_text) return std::unexpected(bad(inv, name, "longer than 1024 bytes"));
  return s;
}

outcome<std::optional<std::string>> optional_text(const invocation& inv, std::string_view name) {
  auto it = inv.args().find(name);
  if (it == inv.args().end() || it->is_null()) return std::nullopt;
  auto s = text_of(inv, name, *it);
  if (!s) return std::unexpected(s.error());
  return *s;
}

outcome<std::uint32_t> rid_of(const invocation& inv, std::string_view name, const json& v) {
  if (!v.is_number_integer() || v.get<std::int64_t>() <= 0 || v.get<std::int64_t>() > UINT32_MAX)
    return std::unexpected(bad(inv, name, "expected a resource id"));
  return static_cast<std::uint32_t>(v.get<std::int64_t>());
}

outcome<const json*> required(const invocation& inv, std::string_view name) {
  auto it = inv.args().find(name);
  if (it == inv.args().end() || it->is_null()) return std::unexpected(bad(inv, name, "missing required key"));
  return &*it;
}

outcome<std::pair<std::uint32_t, held_thing*>> held_arg(const invocation& inv, std::string_view name,
                                                        std::initializer_list<held_kind> kinds) {
  auto v = required(inv, name);
  if (!v) return std::unexpected(v.error());
  auto rid = rid_of(inv, name, **v);
  if (!rid) return std::unexpected(rid.error());
  auto it = state().held.find(*rid);
  bool fits = false;
  if (it != state().held.end() && it->second.owner == owner_of(inv))
    for (auto k : kinds) fits = fits || it->second.kind == k;
  if (!fits) return std::unexpected(bad(inv, name, "no such menu, menu item or tray icon"));
  return std::pair{*rid, &it->second};
}

outcome<std::optional<std::string>> id_arg(const invocation& inv, const json& spec) {
  auto it = spec.find("id");
  if (it == spec.end() || it->is_null()) return std::nullopt;
  if (!it->is_string() || it->get<std::string>().empty() || it->get<std::string>().size() > max_id)
    return std::unexpected(bad(inv, "id", "expected a non-empty string of at most 256 bytes"));
  return it->get<std::string>();
}

// Menus and items share one name space, tray icons have their own.
bool taken(const page_state& s, const document_ref& owner, held_kind kind, std::string_view id) {
  if (kind == held_kind::tray) return s.find(owner, kind, id).has_value();
  return s.find(owner, held_kind::menu, id) || s.find(owner, held_kind::item, id);
}

std::string fresh_page_id(page_state& s, const document_ref& owner, held_kind kind) {
  // Appended rather than prefixed: g++ 12 at -O3 warns falsely (-Wrestrict) on "#" + string.
  std::string id;
  do {
    id.assign(1, '#');
    id += std::to_string(s.next_id++);
  } while (taken(s, owner, kind, id));
  return id;
}

void send_pick(const channel& to, const std::string& model) {
  if (to.alive()) to.send({{"type", "MenuEvent"}, {"id", page_id_of(model)}});
}

}  // namespace shell::detail::page_menus

namespace shell::detail {

bool release_page_menu_resource(const app& a, std::uint32_t rid, const document_ref& owner) {
  return page_menus::release(a, rid, owner);
}

}  // namespace shell::detail
