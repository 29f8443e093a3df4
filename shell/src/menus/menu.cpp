// The public menu handles over the application's menu model.

#include "shell/menu.hpp"

#include "menus/menu_service.hpp"

namespace shell {

namespace detail {

menu_model& menus_of(app_state& s) {
  SHELL_ASSERT_UI(s);
  if (!s.menus) s.menus = std::make_shared<menu_model>();
  return *s.menus;
}

}  // namespace detail

using detail::menu_entry;
using detail::menu_model;
using detail::with_menus;

namespace {

// Reads one field of an entry (not a menu).
template <class F>
auto field(const menu_model& m, const std::string& id, F get)
    -> result<decltype(get(std::declval<const menu_entry&>()))> {
  const menu_entry* e = m.find(id);
  if (!e || e->is_menu) return fail(error_kind::not_found, "no menu entry with id \"" + id + "\"");
  return get(*e);
}

}  // namespace

menu_item::menu_item(std::shared_ptr<detail::app_state> app, std::string id)
    : app_(std::move(app)), id_(std::move(id)) {}

result<menu_item> menu_item::create(const app& a, menu_item_options options) {
  return with_menus<menu_item>(detail::app_state_of(a), [&](menu_model& m) -> result<menu_item> {
    auto id = m.add_item(std::move(options));
    if (!id) return std::unexpected(id.error());
    return menu_item(detail::app_state_of(a), *id);
  });
}

std::optional<menu_item> menu_item::get(const app& a, std::string_view id) {
  auto found = with_menus<bool>(detail::app_state_of(a), [&](menu_model& m) -> result<bool> {
    const menu_entry* e = m.find(id);
    return e && !e->is_menu;
  });
  if (!found || !*found) return std::nullopt;
  return menu_item(detail::app_state_of(a), std::string(id));
}

result<menu_item_kind> menu_item::kind() const {
  return with_menus<menu_item_kind>(app_, [&](menu_model& m) -> result<menu_item_kind> {
    return field(m, id_, [](const menu_entry& e) { return e.kind; });
  });
}

result<std::string> menu_item::text() const {
  return with_menus<std::string>(app_, [&](menu_model& m) -> result<std::string> {
    return field(m, id_, [](const menu_entry& e) { return e.text; });
  });
}

result<void> menu_item::set_text(std::string_view text) const {
  return with_menus<void>(app_, [&](menu_model& m) { return m.set_text(id_, std::string(text)); });
}

result<bool> menu_item::is_enabled() const {
  return with_menus<bool>(app_, [&](menu_model& m) -> result<bool> {
    return field(m, id_, [](const menu_entry& e) { return e.enabled; });
  });
}

result<void> menu_item::set_enabled(bool on) const {
  return with_menus<void>(app_, [&](menu_model& m) { return m.set_enabled(id_, on); });
}

result<bool> menu_item::is_checked() const {
  return with_menus<bool>(app_, [&](menu_model& m) -> result<bool> {
    auto kind = field(m, id_, [](const menu_entry& e) { return e.kind; });
    if (!kind) return std::unexpected(kind.error());
    if (*kind != menu_item_kind::check)
      return fail(error_kind::invalid_argument, "menu entry \"" + id_ + "\" is not a check entry");
    return m.find(id_)->checked;
  });
}

result<void> menu_item::set_checked(bool on) const {
  return with_menus<void>(app_, [&](menu_model& m) { return m.set_checked(id_, on); });
}

result<std::optional<std::string>> menu_item::accelerator() const {
  return with_menus<std::optional<std::string>>(
      app_, [&](menu_model& m) -> result<std::optional<std::string>> {
        return field(m, id_, [](const menu_entry& e) { return e.accelerator; });
      });
}

result<void> menu_item::set_accelerator(std::optional<std::string> accelerator) const {
  return with_menus<void>(app_,
                          [&](menu_model& m) { return m.set_accelerator(id_, std::move(accelerator)); });
}

menu::menu(std::shared_ptr<detail::app_state> app, std::string id)
    : app_(std::move(app)), id_(std::move(id)) {}

result<menu> menu::create(const app& a, menu_options options) {
  return with_menus<menu>(detail::app_state_of(a), [&](menu_model& m) -> result<menu> {
    std::vector<std::string> ids;
    for (auto& item : options.items) ids.push_back(item.id());
    auto id = m.add_menu(std::move(options.id), std::move(ids));
    if (!id) return std::unexpected(id.error());
    return menu(detail::app_state_of(a), *id);
  });
}

std::optional<menu> menu::get(const app& a, std::string_view id) {
  auto found = with_menus<bool>(detail::app_state_of(a), [&](menu_model& m) -> result<bool> {
    const menu_entry* e = m.find(id);
    return e && e->holds_entries();
  });
  if (!found || !*found) return std::nullopt;
  return menu(detail::app_state_of(a), std::string(id));
}

result<std::vector<menu_item>> menu::items() const {
  return with_menus<std::vector<menu_item>>(app_, [&](menu_model& m) -> result<std::vector<menu_item>> {
    const menu_entry* e = m.find(id_);
    if (!e || !e->holds_entries()) return fail(error_kind::not_found, "no menu with id \"" + id_ + "\"");
    std::vector<menu_item> out;
    for (auto& child : e->children) out.push_back(detail::state_access::make<menu_item>(app_, child));
    return out;
  });
}

result<void> menu::append(const menu_item& item) const {
  return with_menus<void>(app_, [&](menu_model& m) -> result<void> {
    const menu_entry* e = m.find(id_);
    if (!e || !e->holds_entries()) return fail(error_kind::not_found, "no menu with id \"" + id_ + "\"");
    return m.insert(id_, item.id(), e->children.size());
  });
}

result<void> menu::insert(const menu_item& item, std::size_t position) const {
  return with_menus<void>(app_, [&](menu_model& m) { return m.insert(id_, item.id(), position); });
}

result<void> menu::remove(const menu_item& item) const {
  return with_menus<void>(app_, [&](menu_model& m) { return m.remove(id_, item.id()); });
}

result<void> menu::remove_at(std::size_t position) const {
  return with_menus<void>(app_, [&](menu_model& m) { return m.remove_at(id_, position); });
}

result<void> forget_menu_entry(const app& a, std::string_view id) {
  return with_menus<void>(detail::app_state_of(a), [&](menu_model& m) { return m.forget(id); });
}

}  // namespace shell
