// What the desktop portal is handed for a hot key: the modifiers and XKB's keysym name of the key,
// the only spelling desktops parse.

#include <gtest/gtest.h>

#include <utility>

#include "keys/key_names.hpp"

namespace {

using shell::modifiers::alt;
using shell::modifiers::control;
using shell::modifiers::shift;
using shell::modifiers::super;

TEST(PortalTrigger, ModifiersThenTheKeysymName) {
  const std::pair<shell::shortcut, const char*> cases[] = {
      {{alt, "a"}, "ALT+a"},
      {{0, "f11"}, "F11"},
      {{control | alt | shift | super, "escape"}, "CTRL+ALT+SHIFT+LOGO+Escape"},
      {{0, "pageup"}, "Page_Up"},
      {{control, "quote"}, "CTRL+apostrophe"},
      {{control, "numpad0"}, "CTRL+KP_0"},
      // GDK prints media keys without XKB's "XF86" prefix; desktops know them only with it.
      {{0, "audiovolumeup"}, "XF86AudioRaiseVolume"},
      {{super, "mediatrackprevious"}, "LOGO+XF86AudioPrev"},
  };
  for (const auto& [keys, trigger] : cases)
    EXPECT_EQ(shell::detail::portal_trigger(keys), trigger) << keys.key;
}

}  // namespace
