#include <gtest/gtest.h>

#include <set>
#include <string>

#include "keys/accelerator.hpp"
#include "shell/global_shortcut.hpp"
#include "x11/keys.hpp"

namespace {

using shell::modifiers::alt;
using shell::modifiers::control;
using shell::modifiers::shift;
using shell::modifiers::super;

struct valid_case {
  const char* text;
  unsigned mods;
  const char* key;
};

TEST(Accelerator, ParsesValidTexts) {
  const valid_case cases[] = {
      // The application's own three.
      {"escape", 0, "escape"},
      {"f11", 0, "f11"},
      {"alt+a", alt, "a"},
      // Letter case is ignored everywhere.
      {"ESCAPE", 0, "escape"},
      {"F11", 0, "f11"},
      {"Alt+A", alt, "a"},
      {"aLt+KeyA", alt, "a"},
      // Aliases of keys and modifiers.
      {"Esc", 0, "escape"},
      {"Return", 0, "enter"},
      {"Digit7", 0, "7"},
      {"ArrowUp", 0, "up"},
      {"Ctrl+Shift+-", control | shift, "minus"},
      {"control+option+del", control | alt, "delete"},
      {"CmdOrCtrl+R", control, "r"},
      {"CommandOrControl+Shift+F24", control | shift, "f24"},
      {"Super+Space", super, "space"},
      {"Command+Num5", super, "numpad5"},
      // Modifier order is free; spaces around names are allowed.
      {"shift+alt+ctrl+super+z", alt | control | shift | super, "z"},
      {" Alt + A ", alt, "a"},
      {"f1", 0, "f1"},
      {"9", 0, "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = shell::parse_accelerator(c.text);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    EXPECT_EQ(s->mods, c.mods);
    EXPECT_EQ(s->key, c.key);
  }
}

struct invalid_case {
  std::string text;
  const char* message_part;  // the error must name what is wrong
};

TEST(Accelerator, RejectsInvalidTextsWithAClearReason) {
  const invalid_case cases[] = {
      {"", "empty accelerator"},
      {"  ", "empty accelerator"},
      {"alt+", "empty name"},
      {"+a", "empty name"},
      {"alt++a", "empty name"},
      {"alt+ +a", "empty name"},
      {"hyper+a", "unknown modifier \"hyper\""},
      {"alt+foo", "unknown key \"foo\""},
      {"f25", "unknown key \"f25\""},
      {"f0", "unknown key \"f0\""},
      {"f011", "unknown key \"f011\""},
      {"a+b", "only the last name can be a key"},
      {"alt", "has no key"},
      {"ctrl+shift", "has no key"},
      {"alt+Alt+a", "given twice"},
      {"ctrl+cmdorctrl+a", "given twice"},
      {"alt+\xc3\xa4", "unknown key"},
      // Control bytes are shown escaped, so the message stays one line.
      {"alt+\nx", "unknown key \"\\x0ax\""},
      {std::string("ctrl+a\0", 7), "unknown key \"a\\x00\""},
      {std::string(200, 'a'), "longer than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = shell::parse_accelerator(c.text);
    ASSERT_FALSE(s.has_value()) << "parsed as key " << s->key;
    EXPECT_NE(s.error().message.find(c.message_part), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().message.find('\n'), std::string::npos);
  }
}

// Equal shortcuts spelled differently must land on one registration.
TEST(Accelerator, CanonicalTextIsTheSameForEverySpelling) {
  const char* spellings[] = {"Ctrl+Alt+Delete", "alt+control+del", "CmdOrCtrl + Option + DELETE"};
  std::set<std::string> canonical;
  for (const char* text : spellings) {
    auto s = shell::parse_accelerator(text);
    ASSERT_TRUE(s.has_value()) << text;
    canonical.insert(shell::detail::format_accelerator(*s));
  }
  EXPECT_EQ(canonical, std::set<std::string>{"control+alt+delete"});
  // And the canonical text parses back to the same shortcut.
  for (const char* text : {"shift+super+f11", "control+alt+shift+super+a", "escape"}) {
    auto s = shell::parse_accelerator(text);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(shell::detail::format_accelerator(*s), text);
  }
}

// A page's hot key is taken from every program on the desktop: never one people type with, nor
// one the desktop lives by. Each refusal says why.
TEST(Accelerator, PagesMayTakeOnlyKeysNobodyTypesWithOrTheDesktopNeeds) {
  constexpr const char* allowed = nullptr;
  constexpr const char* typing = "only combinations with Ctrl, Alt or Super, or F1-F24 alone";
  constexpr const char* two_mods =
      "a letter or digit needs two modifiers (Ctrl+Alt, Ctrl+Shift, Alt+Shift, or Super with another)";
  constexpr const char* media = "the volume and media keys belong to the desktop";
  const struct {
    const char* text;
    const char* refusal;  // a part of the error, or allowed
  } cases[] = {
      // Letters and digits with two modifiers, of any pair.
      {"ctrl+alt+k", allowed},
      {"ctrl+shift+k", allowed},
      {"Alt+Shift+1", allowed},
      {"super+shift+g", allowed},
      {"super+ctrl+9", allowed},
      {"ctrl+alt+shift+super+q", allowed},
      // Other keys with Control, Alt or Super; function keys alone.
      {"super+space", allowed},
      {"alt+shift+enter", allowed},
      {"CmdOrCtrl+F5", allowed},
      {"ctrl+up", allowed},
      {"f1", allowed},
      {"F11", allowed},
      {"f24", allowed},
      // A letter or digit with one modifier is some program's command key.
      {"ctrl+k", two_mods},
      {"Alt+1", two_mods},
      {"super+e", two_mods},
      {"shift+a", two_mods},
      {"Shift+Digit1", two_mods},
      {"a", two_mods},
      {"1", two_mods},
      // Keys that type, alone or with Shift.
      {"space", typing},
      {"enter", typing},
      {"tab", typing},
      {"backspace", typing},
      {"escape", typing},
      {"up", typing},
      {"numpad5", typing},
      {"slash", typing},
      {"printscreen", typing},
      {"shift+f5", typing},
      // The desktop's editing keys.
      {"ctrl+c", "the desktop's key to copy"},
      {"Control+Insert", "the desktop's key to copy"},
      {"ctrl+shift+c", "the desktop's key to copy"},
      {"ctrl+v", "the desktop's key to paste"},
      {"shift+insert", "the desktop's key to paste"},
      {"ctrl+shift+v", "the desktop's key to paste"},
      {"ctrl+x", "the desktop's key to cut"},
      {"shift+delete", "the desktop's key to cut"},
      {"ctrl+z", "the desktop's key to undo"},
      {"CmdOrCtrl+S", "the desktop's key to save"},
      {"ctrl+a", "the desktop's key to select all"},
      // Window keys.
      {"ctrl+w", "the desktop's key to close a tab or document"},
      {"ctrl+f4", "the desktop's key to close a tab or document"},
      {"alt+f4", "the desktop's key to close a window"},
      {"alt+tab", "the desktop's key to switch windows"},
      {"alt+shift+tab", "the desktop's key to switch windows"},
      {"super+tab", "the desktop's key to switch windows"},
      {"ctrl+t", "the desktop's key to open a new tab"},
      // Session keys.
      {"super+l", "the desktop's key to lock the screen"},
      {"ctrl+alt+l", "the desktop's key to lock the screen"},
      {"ctrl+alt+delete", "the desktop's key to log out"},
      {"Control+Alt+Del", "the desktop's key to log out"},
      {"ctrl+alt+backspace", "the desktop's key to end the session"},
      {"ctrl+alt+t", "the desktop's key to open a terminal"},
      // Volume and media keys, alone or not.
      {"AudioVolumeUp", media},
      {"audiovolumedown", media},
      {"AudioVolumeMute", media},
      {"MediaPlayPause", media},
      {"mediatrackprevious", media},
      {"shift+mediastop", media},
      {"ctrl+audiovolumeup", media},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = shell::parse_accelerator(c.text);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    auto checked = shell::detail::check_page_shortcut(*s, c.text);
    ASSERT_EQ(checked.has_value(), c.refusal == allowed);
    if (!checked) {
      EXPECT_NE(
          checked.error().message.find("hot key " + shell::detail::quote_text(c.text) + " is refused: "),
          std::string::npos)
          << checked.error().message;
      EXPECT_NE(checked.error().message.find(c.refusal), std::string::npos) << checked.error().message;
    }
  }
}

// A name the parser accepts but the X11 backend cannot map would fail only at grab time.
TEST(Accelerator, EveryKeyNameHasAnX11Keysym) {
  std::set<unsigned long> seen;
  for (auto name : shell::detail::accelerator_key_names()) {
    SCOPED_TRACE(std::string(name));
    unsigned long sym = shell::detail::x11_keysym(name);
    EXPECT_NE(sym, 0u);
    EXPECT_TRUE(seen.insert(sym).second) << "two names share one keysym";
    auto parsed = shell::parse_accelerator(name);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->key, name);
  }
  EXPECT_EQ(shell::detail::x11_keysym("nosuchkey"), 0u);
}

}  // namespace
