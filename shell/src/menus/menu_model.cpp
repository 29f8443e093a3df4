#include "menus/menu_model.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace shell::detail {

namespace {

// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "\"" + string.
std::string quoted(std::string_view id) {
  std::string q;
  q.reserve(id.size() + 2);
  q += '"';
  q += id;
  q += '"';
  return q;
}

}  // namespace

std::string menu_model::fresh_id() {
  for (;;) {
    std::string id = "menu-entry-" + std::to_string(next_id_++);
    if (!entries_.contains(id)) return id;
  }
}

const menu_entry* menu_model::find(std::string_view id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

menu_entry* menu_model::find_mut(std::string_view id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

void menu_model::notify(const menu_change& c) {
  // An observer may unsubscribe itself or others while being told.
  std::vector<observer> current;
  for (auto& [token, o] : observers_) current.push_back(o);
  for (auto& o : current) o(c);
}

std::uint64_t menu_model::subscribe(observer o) {
  observers_.emplace(next_token_, std::move(o));
  return next_token_++;
}

void menu_model::unsubscribe(std::uint64_t token) {
  observers_.erase(token);
}

bool menu_model::within(std::string_view id, std::string_view ancestor) const {
  walk_budget budget;
  for (const menu_entry* e = find(id); e && budget.take(); e = e->parent.empty() ? nullptr : find(e->parent))
    if (e->id == ancestor) return true;
  return false;
}

const menu_entry* menu_model::find_below(std::string_view container, std::string_view id) const {
  walk_budget budget;
  std::function<const menu_entry*(const menu_entry&, int)> search = [&](const menu_entry& c,
                                                                        int depth) -> const menu_entry* {
    if (depth >= budget.depth) return nullptr;
    for (auto& child : c.children) {
      if (!budget.take()) return nullptr;
      if (child == id) return find(child);
      const menu_entry* e = find(child);
      if (e && e->holds_entries())
        if (auto* found = search(*e, depth + 1)) return found;
    }
    return nullptr;
  };
  const menu_entry* c = find(container);
  return c ? search(*c, 0) : nullptr;
}

std::string menu_model::detach(menu_entry& item) {
  std::string was = std::exchange(item.parent, {});
  if (menu_entry* p = was.empty() ? nullptr : find_mut(was)) std::erase(p->children, item.id);
  return was;
}

result<void> menu_model::check_children(const std::vector<std::string>& items) const {
  for (auto it = items.begin(); it != items.end(); ++it) {
    const menu_entry* c = find(*it);
    if (!c || c->is_menu) return fail(error_kind::not_found, "no menu entry with id " + quoted(*it));
    if (std::find(items.begin(), it, *it) != it)
      return fail(error_kind::invalid_argument, "menu entry " + quoted(*it) + " is listed twice");
  }
  return {};
}

void menu_model::adopt(const std::string& parent, const std::vector<std::string>& items) {
  for (auto& id : items) {
    menu_entry* c = find_mut(id);
    auto was = detach(*c);
    c->parent = parent;
    if (!was.empty()) notify({menu_change::what::layout, was});
  }
}

result<std::string> menu_model::add_item(menu_item_options o) {
  if (o.id.empty()) o.id = fresh_id();
  if (entries_.contains(o.id))
    return fail(error_kind::invalid_argument, "a menu or menu entry with id " + quoted(o.id) + " exists");
  if (o.kind != menu_item_kind::check && o.checked)
    return fail(error_kind::invalid_argument,
                "menu entry " + quoted(o.id) + " is not a check entry and cannot be checked");
  if (o.kind != menu_item_kind::submenu && !o.items.empty())
    return fail(error_kind::invalid_argument,
                "menu entry " + quoted(o.id) + " is not a submenu and cannot hold entries");
  if (auto r = check_children(o.items); !r) return std::unexpected(r.error());
  menu_entry e{.id = o.id,
               .is_menu = false,
               .kind = o.kind,
               .text = o.kind == menu_item_kind::separator ? std::string() : std::move(o.text),
               .enabled = o.enabled,
               .checked = o.checked,
               .accelerator = std::move(o.accelerator),
               .icon_png = {},
               .children = o.items,
               .parent = {},
               .on_pick = std::move(o.on_pick)};
  std::string id = e.id;
  entries_.emplace(id, std::move(e));
  adopt(id, o.items);
  return id;
}

result<std::string> menu_model::add_menu(std::string id, std::vector<std::string> items) {
  if (id.empty()) id = fresh_id();
  if (entries_.contains(id))
    return fail(error_kind::invalid_argument, "a menu or menu entry with id " + quoted(id) + " exists");
  if (auto r = check_children(items); !r) return std::unexpected(r.error());
  menu_entry e;
  e.id = id;
  e.is_menu = true;
  e.children = items;
  entries_.emplace(id, std::move(e));
  adopt(id, items);
  return id;
}

result<void> menu_model::forget(std::string_view id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return fail(error_kind::not_found, "no menu or menu entry with id " + quoted(id));
  std::string key = it->first;
  std::string parent = it->second.parent;
  // Its entries stay, held by nothing.
  for (auto& child : it->second.children)
    if (menu_entry* e = find_mut(child); e && e->parent == key) e->parent.clear();
  entries_.erase(it);
  if (menu_entry* p = parent.empty() ? nullptr : find_mut(parent)) {
    std::erase(p->children, key);
    notify({menu_change::what::layout, parent});
  }
  // Whoever shows the forgotten menu itself hears of it as a change of that menu.
  notify({menu_change::what::layout, key});
  return {};
}

result<void> menu_model::set_text(std::string_view id, std::string text) {
  menu_entry* e = find_mut(id);
  if (!e || e->is_menu) return fail(error_kind::not_found, "no menu entry with id " + quoted(id));
  if (e->kind == menu_item_kind::separator)
    return fail(error_kind::invalid_argument, "a separator has no text");
  if (e->text == text) return {};
  e->text = std::move(text);
  notify({menu_change::what::properties, e->id});
  return {};
}

result<void> menu_model::set_enabled(std::string_view id, bool on) {
  menu_entry* e = find_mut(id);
  if (!e || e->is_menu) return fail(error_kind::not_found, "no menu entry with id " + quoted(id));
  if (e->enabled == on) return {};
  e->enabled = on;
  notify({menu_change::what::properties, e->id});
  return {};
}

result<void> menu_model::set_checked(std::string_view id, bool on) {
  menu_entry* e = find_mut(id);
  if (!e || e->is_menu) return fail(error_kind::not_found, "no menu entry with id " + quoted(id));
  if (e->kind != menu_item_kind::check)
    return fail(error_kind::invalid_argument, "menu entry " + quoted(id) + " is not a check entry");
  if (e->checked == on) return {};
  e->checked = on;
  notify({menu_change::what::properties, e->id});
  return {};
}

result<void> menu_model::set_accelerator(std::string_view id, std::optional<std::string> accelerator) {
  menu_entry* e = find_mut(id);
  if (!e || e->is_menu) return fail(error_kind::not_found, "no menu entry with id " + quoted(id));
  if (e->accelerator == accelerator) return {};
  e->accelerator = std::move(accelerator);
  notify({menu_change::what::properties, e->id});
  return {};
}

result<void> menu_model::set_icon_png(std::string_view id, std::vector<std::uint8_t> png) {
  menu_entry* e = find_mut(id);
  if (!e || e->is_menu || e->kind != menu_item_kind::normal)
    return fail(error_kind::not_found, "no plain menu entry with id " + quoted(id));
  if (e->icon_png == png) return {};
  e->icon_png = std::move(png);
  notify({menu_change::what::properties, e->id});
  return {};
}

result<void> menu_model::insert(std::string_view container, std::string_view item, std::size_t position) {
  menu_entry* c = find_mut(container);
  if (!c || !c->holds_entries())
    return fail(error_kind::not_found, "no menu or submenu with id " + quoted(container));
  menu_entry* i = find_mut(item);
  if (!i || i->is_menu) return fail(error_kind::not_found, "no menu entry with id " + quoted(item));
  if (within(c->id, i->id))
    return fail(error_kind::invalid_argument, "menu entry " + quoted(item) + " would hold itself");
  if (position > c->children.size())
    return fail(error_kind::invalid_argument, "position " + std::to_string(position) + " is out of range");
  std::string was = detach(*i);
  position = std::min(position, c->children.size());
  c->children.insert(c->children.begin() + static_cast<std::ptrdiff_t>(position), i->id);
  i->parent = c->id;
  if (!was.empty() && was != c->id) notify({menu_change::what::layout, was});
  notify({menu_change::what::layout, c->id});
  return {};
}

result<void> menu_model::remove_at(std::string_view container, std::size_t position) {
  menu_entry* c = find_mut(container);
  if (!c || !c->holds_entries())
    return fail(error_kind::not_found, "no menu or submenu with id " + quoted(container));
  if (position >= c->children.size())
    return fail(error_kind::invalid_argument, "position " + std::to_string(position) + " is out of range");
  if (menu_entry* e = find_mut(c->children[position]); e && e->parent == c->id) e->parent.clear();
  c->children.erase(c->children.begin() + static_cast<std::ptrdiff_t>(position));
  notify({menu_change::what::layout, c->id});
  return {};
}

result<void> menu_model::remove(std::string_view container, std::string_view item) {
  const menu_entry* c = find(container);
  if (!c || !c->holds_entries())
    return fail(error_kind::not_found, "no menu or submenu with id " + quoted(container));
  auto it = std::ranges::find(c->children, item);
  if (it == c->children.end())
    return fail(error_kind::not_found, "menu entry " + quoted(item) + " is not in " + quoted(container));
  return remove_at(container, static_cast<std::size_t>(it - c->children.begin()));
}

result<void> menu_model::pick(std::string_view id) {
  menu_entry* e = find_mut(id);
  if (!e || e->is_menu) return fail(error_kind::not_found, "no menu entry with id " + quoted(id));
  if (e->kind == menu_item_kind::separator || e->kind == menu_item_kind::submenu)
    return fail(error_kind::invalid_argument, "menu entry " + quoted(id) + " cannot be picked");
  if (!e->enabled) return fail(error_kind::refused, "menu entry " + quoted(id) + " is disabled");
  if (e->kind == menu_item_kind::check) {
    e->checked = !e->checked;
    notify({menu_change::what::properties, e->id});
  }
  return {};
}

}  // namespace shell::detail
