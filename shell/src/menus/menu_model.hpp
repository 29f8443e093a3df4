#pragma once

// Menus and their entries as plain data, addressed by id. Portable: the tray backends and the
// page command family read it and report picks to it. Used on the UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.hpp"

namespace shell::detail {

struct menu_entry {
  std::string id;
  bool is_menu = false;  // a menu; otherwise an entry of some kind
  menu_item_kind kind = menu_item_kind::normal;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<std::uint8_t> icon_png;  // a small PNG shown beside the text; empty for none
  std::vector<std::string> children;   // menus and submenu entries
  std::string parent;                  // the one menu or submenu holding it; empty for none
  menu_event_handler on_pick;

  bool holds_entries() const { return is_menu || kind == menu_item_kind::submenu; }
};

// Bounds every walk over the model (pop-ups, searches, exported layouts): entries visited, and
// submenu levels followed. A page's menus fit well inside; a walk that runs out stops there. The
// levels also keep an exported layout inside D-Bus's nesting limit (64 containers, three a level).
struct walk_budget {
  std::size_t nodes = 4096;
  int depth = 16;
  bool take() {
    if (nodes == 0) return false;
    --nodes;
    return true;
  }
};

struct menu_change {
  enum class what { properties, layout } kind;
  std::string id;  // the entry whose properties changed, or the menu/submenu whose entries did
};

class menu_model {
 public:
  using observer = std::function<void(const menu_change&)>;

  result<std::string> add_item(menu_item_options options);
  result<std::string> add_menu(std::string id, std::vector<std::string> items);
  result<void> forget(std::string_view id);

  const menu_entry* find(std::string_view id) const;
  // `id` is `ancestor` or held below it, following parents up (bounded).
  bool within(std::string_view id, std::string_view ancestor) const;
  // The entry with `id` held below `container` (not itself), searched within a walk budget.
  const menu_entry* find_below(std::string_view container, std::string_view id) const;

  result<void> set_text(std::string_view id, std::string text);
  result<void> set_enabled(std::string_view id, bool on);
  result<void> set_checked(std::string_view id, bool on);
  result<void> set_accelerator(std::string_view id, std::optional<std::string> accelerator);
  result<void> set_icon_png(std::string_view id, std::vector<std::uint8_t> png);

  // An entry has one parent: inserting one that another menu holds moves it here (one held here
  // already moves to `position`, counted before it left).
  result<void> insert(std::string_view container, std::string_view item, std::size_t position);
  result<void> remove_at(std::string_view container, std::size_t position);
  result<void> remove(std::string_view container, std::string_view item);

  // A pick as a menu host reports it. A check entry flips its own mark first (observers are told
  // at once); then the caller delivers the pick. Fails for an unknown, disabled or non-pickable
  // entry, in which case nothing changed.
  result<void> pick(std::string_view id);

  std::uint64_t subscribe(observer o);
  void unsubscribe(std::uint64_t token);

 private:
  menu_entry* find_mut(std::string_view id);
  std::string fresh_id();
  // Takes `item` out of its parent, if any. The caller tells observers.
  std::string detach(menu_entry& item);
  result<void> check_children(const std::vector<std::string>& items) const;
  void adopt(const std::string& parent, const std::vector<std::string>& items);
  void notify(const menu_change& c);

  std::map<std::string, menu_entry, std::less<>> entries_;
  std::map<std::uint64_t, observer> observers_;
  std::uint64_t next_token_ = 1;
  std::uint64_t next_id_ = 1;
};

}  // namespace shell::detail
