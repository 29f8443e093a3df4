#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace shell {

class app;

namespace detail {
struct app_state;
struct state_access;
}  // namespace detail

enum class menu_item_kind { normal, check, separator, submenu };

// A pick of a menu entry, as a menu host reports it.
struct menu_event {
  std::string id;  // the picked entry's id
};

using menu_event_handler = std::function<void(const app&, const menu_event&)>;

struct menu_item_options {
  std::string id;    // empty: the service makes a unique one
  std::string text;  // shown as it stands (no mnemonic markers)
  menu_item_kind kind = menu_item_kind::normal;
  bool enabled = true;
  bool checked = false;                    // check entries only
  std::optional<std::string> accelerator;  // shown beside the entry; it is not a hot key
  std::vector<std::string> items;          // submenu entries only: ids of existing entries, top to bottom
  menu_event_handler on_pick;              // optional; runs for every pick of this entry
};

// Menus and their entries live in the application and are addressed by id; ids of menus and entries
// share one name space. A handle holds no native object: every operation finds the entry again and
// fails once it is gone (not found) or the event loop has ended. Options that do not fit an entry
// fail as an invalid argument.
//
// Thread contract: every method may be called from any thread; on the UI thread it runs at once,
// from another thread it runs on the UI thread while the caller waits. Picks reach `on_pick` and
// the handlers of the menu's owner (a tray icon) on the UI thread; a check entry has already
// flipped its own mark when a pick is delivered.
class menu_item {
 public:
  // Fails when the id is taken, when a listed submenu entry does not exist, or when the options
  // do not fit the kind.
  static result<menu_item> create(const app& a, menu_item_options options);
  static std::optional<menu_item> get(const app& a, std::string_view id);

  const std::string& id() const { return id_; }

  result<menu_item_kind> kind() const;
  result<std::string> text() const;
  result<void> set_text(std::string_view text) const;
  result<bool> is_enabled() const;
  result<void> set_enabled(bool on) const;
  // Check entries only.
  result<bool> is_checked() const;
  result<void> set_checked(bool on) const;
  result<std::optional<std::string>> accelerator() const;
  result<void> set_accelerator(std::optional<std::string> accelerator) const;

 private:
  // Made by the shell alone, on its application state (detail::state_access).
  friend struct detail::state_access;
  menu_item(std::shared_ptr<detail::app_state> app, std::string id);

  std::shared_ptr<detail::app_state> app_;
  std::string id_;
};

struct menu_options {
  std::string id;                // empty: the service makes a unique one
  std::vector<menu_item> items;  // top to bottom
};

// A menu, or the entries of a submenu entry (looked up by the submenu's id). Same thread contract
// as menu_item.
class menu {
 public:
  // Fails when the id is taken or an entry does not exist.
  static result<menu> create(const app& a, menu_options options);
  static std::optional<menu> get(const app& a, std::string_view id);

  const std::string& id() const { return id_; }

  result<std::vector<menu_item>> items() const;
  result<void> append(const menu_item& item) const;
  result<void> insert(const menu_item& item, std::size_t position) const;
  result<void> remove(const menu_item& item) const;
  result<void> remove_at(std::size_t position) const;

 private:
  // Made by the shell alone, on its application state (detail::state_access).
  friend struct detail::state_access;
  menu(std::shared_ptr<detail::app_state> app, std::string id);

  std::shared_ptr<detail::app_state> app_;
  std::string id_;
};

// Forgets a menu or an entry: it leaves every menu that holds it. A tray icon showing a forgotten
// menu shows none.
result<void> forget_menu_entry(const app& a, std::string_view id);

}  // namespace shell
