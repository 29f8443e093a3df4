// The state and argument readers the menu and tray families share.

#include "families/page_menus.hpp"

#include <cstdint>

#include "bridge/call.hpp"
#include "core/app_state.hpp"
#include "menus/menu_service.hpp"
#include "shell/tray.hpp"

namespace shell::detail::page_menus {

std::optional<std::uint32_t> page_state::find(const document_ref& owner, held_kind kind,
                                              std::string_view id) const {
  for (auto& [rid, h] : held)
    if (h.kind == kind && h.id == id && h.owner == owner) return rid;
  return std::nullopt;
}

held_thing* page_state::mine(std::uint32_t rid, const document_ref& owner,
                             std::initializer_list<held_kind> kinds) {
  auto it = held.find(rid);
  if (it == held.end() || it->second.owner != owner) return nullptr;
  for (auto k : kinds)
    if (it->second.kind == k) return &it->second;
  return nullptr;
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

result<void> page_state::room_for(const invocation& inv, page_thing kind) const {
  return documents_.room(owner_of(inv), kind);
}

result<std::uint32_t> page_state::hold(const invocation& inv, held_thing h) {
  SHELL_ASSERT_UI(*detail::app_state_of(inv.app()));
  std::vector<page_thing> kinds;
  if (h.kind == held_kind::tray) kinds = {page_thing::tray_icon};
  if (h.kind == held_kind::menu) kinds = {page_thing::menu};
  if (h.kind == held_kind::item) kinds = {page_thing::menu_item};
  if (h.kind == held_kind::item && h.kind_name == "submenu") kinds.push_back(page_thing::menu);
  auto rid = numbers_.next();
  // The release needs the application for its menus and tray; the records are its own.
  std::weak_ptr<app_state> weak = detail::app_state_of(inv.app());
  auto owner = h.owner;
  for (auto kind : kinds) {
    auto token = documents_.add(h.owner, kind, [this, weak, rid, owner] {
      if (auto s = weak.lock()) release(detail::app_of(s), rid, owner);
    });
    if (!token) {
      for (auto t : h.tokens) documents_.forget(t);
      return std::unexpected(token.error());
    }
    h.tokens.push_back(*token);
  }
  held.emplace(rid, std::move(h));
  return rid;
}

bool page_state::release(const app& a, std::uint32_t rid, const document_ref& owner) {
  SHELL_ASSERT_UI(*detail::app_state_of(a));
  auto it = held.find(rid);
  if (it == held.end() || it->second.owner != owner) return false;
  held_thing h = std::move(it->second);
  held.erase(it);
  for (auto t : h.tokens) documents_.forget(t);
  if (h.kind == held_kind::tray) {
    (void)tray_icon::remove(a, model_id(h));
    if (h.icon) images_.release_charge(*h.icon, h.owner);
  } else {
    (void)menus_of(a).forget(model_id(h));
  }
  return true;
}

std::unexpected<error> bad(const invocation& inv, std::string_view name, std::string_view why) {
  return fail(error_kind::invalid_argument, invalid_argument(inv.key(), name, why));
}

std::unexpected<error> missing(const invocation& inv, std::string_view name, std::string_view why) {
  return fail(error_kind::not_found, invalid_argument(inv.key(), name, why));
}

result<std::string> text_of(const invocation& inv, std::string_view name, const json& v) {
  if (!v.is_string()) return bad(inv, name, "expected a string");
  auto s = v.get<std::string>();
  if (s.size() > max_text) return bad(inv, name, "longer than 1024 bytes");
  return s;
}

result<std::optional<std::string>> optional_text(const invocation& inv, std::string_view name) {
  auto it = inv.args().find(name);
  if (it == inv.args().end() || it->is_null()) return std::nullopt;
  return text_of(inv, name, *it);
}

result<std::uint32_t> rid_of(const invocation& inv, std::string_view name, const json& v) {
  if (!v.is_number_integer() || v.get<std::int64_t>() <= 0 || v.get<std::int64_t>() > UINT32_MAX)
    return bad(inv, name, "expected a resource id");
  return static_cast<std::uint32_t>(v.get<std::int64_t>());
}

result<const json*> required(const invocation& inv, std::string_view name) {
  auto it = inv.args().find(name);
  if (it == inv.args().end() || it->is_null()) return bad(inv, name, "missing required key");
  return &*it;
}

result<std::optional<channel>> optional_handler(const invocation& inv) {
  auto it = inv.args().find("handler");
  if (it == inv.args().end() || it->is_null()) return std::nullopt;
  return inv.channel_arg("handler");
}

result<std::pair<std::uint32_t, held_thing*>> page_state::held_arg(const invocation& inv,
                                                                   std::string_view name,
                                                                   std::initializer_list<held_kind> kinds) {
  auto v = required(inv, name);
  if (!v) return std::unexpected(v.error());
  auto rid = rid_of(inv, name, **v);
  if (!rid) return std::unexpected(rid.error());
  held_thing* h = mine(*rid, owner_of(inv), kinds);
  if (!h) return missing(inv, name, "no such menu, menu item or tray icon");
  return std::pair{*rid, h};
}

result<std::optional<std::string>> id_arg(const invocation& inv, const json& spec) {
  auto it = spec.find("id");
  if (it == spec.end() || it->is_null()) return std::nullopt;
  if (!it->is_string() || it->get<std::string>().empty() || it->get<std::string>().size() > max_id)
    return bad(inv, "id", "expected a non-empty string of at most 256 bytes");
  return it->get<std::string>();
}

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
