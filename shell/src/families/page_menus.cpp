// The state and argument readers the menu and tray families share.

#include "page_menus.hpp"

#include <cstdint>

#include "bridge/call.hpp"
#include "dbus/services.hpp"
#include "shell/tray.hpp"

namespace shell::detail::page_menus {

std::optional<std::uint32_t> page_state::find(held_kind kind, std::string_view id) const {
  for (auto& [rid, h] : held)
    if (h.kind == kind && h.id == id) return rid;
  return std::nullopt;
}

page_state& state() {
  static page_state s;
  return s;
}

std::string model_id(std::string_view page_id) {
  return std::string(page_prefix) + std::string(page_id);
}

std::string page_id_of(std::string_view model) {
  return std::string(model.substr(page_prefix.size()));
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
  if (it != state().held.end())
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
bool taken(const page_state& s, held_kind kind, std::string_view id) {
  if (kind == held_kind::tray) return s.find(kind, id).has_value();
  return s.find(held_kind::menu, id) || s.find(held_kind::item, id);
}

std::string fresh_page_id(page_state& s, held_kind kind) {
  // Appended rather than prefixed: g++ 12 at -O3 warns falsely (-Wrestrict) on "#" + string.
  std::string id;
  do {
    id.assign(1, '#');
    id += std::to_string(s.next_id++);
  } while (taken(s, kind, id));
  return id;
}

void send_pick(const channel& to, const std::string& model) {
  if (to.alive()) to.send({{"type", "MenuEvent"}, {"id", page_id_of(model)}});
}

}  // namespace shell::detail::page_menus

namespace shell::detail {

using namespace page_menus;

bool release_page_menu_resource(const app& a, std::uint32_t rid) {
  auto& s = state();
  auto it = s.held.find(rid);
  if (it == s.held.end()) return false;
  held_thing h = std::move(it->second);
  s.held.erase(it);
  if (h.kind == held_kind::tray) {
    --s.trays;
    (void)tray_icon::remove(a, model_id(h.id));
  } else {
    if (h.kind == held_kind::menu || h.kind_name == "submenu") --s.menus;
    if (h.kind == held_kind::item) --s.items;
    (void)menus_of(a).model->forget(model_id(h.id));
  }
  return true;
}

}  // namespace shell::detail
