#pragma once

// System-wide key grabs of the display server, as the global-shortcut family uses them. UI thread
// only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/global_shortcut.hpp"

namespace shell::detail {

class key_grabs {
 public:
  // A grabbed key went down or up, by the name it was grabbed under. A key held down gives one
  // press and one release.
  using key_fn = std::function<void(const std::string& name, shortcut_state state)>;

  // Fails when the display offers no system-wide grabs.
  static result<std::unique_ptr<key_grabs>> create(key_fn on_key);
  virtual ~key_grabs() = default;

  // Grabs `keys` under `name`; `text` is how the registrant wrote it, for messages. An error when
  // the keyboard lacks the key, another name holds it or another program does.
  virtual result<void> grab(const std::string& name, const shortcut& keys, std::string_view text) = 0;
  virtual void ungrab(const std::string& name) = 0;
};

}  // namespace shell::detail
