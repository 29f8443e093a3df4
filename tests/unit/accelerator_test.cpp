#include <gtest/gtest.h>

#include <set>
#include <string>

#include "accelerator.hpp"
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

// A page's hot key is taken from every program on the desktop: never one people type with.
TEST(Accelerator, PagesMayTakeOnlyKeysNobodyTypesWith) {
  const struct {
    const char* text;
    bool allowed;
  } cases[] = {
      // Any combination with Control, Alt or Super, Shift added or not.
      {"ctrl+a", true},
      {"Alt+1", true},
      {"super+space", true},
      {"ctrl+shift+k", true},
      {"alt+shift+enter", true},
      {"CmdOrCtrl+F5", true},
      // Function and media keys on their own.
      {"f1", true},
      {"F11", true},
      {"f24", true},
      {"MediaPlayPause", true},
      {"AudioVolumeMute", true},
      {"mediatrackprevious", true},
      // Keys that type, and Shift alone, which types too.
      {"a", false},
      {"1", false},
      {"space", false},
      {"shift+a", false},
      {"Shift+Digit1", false},
      {"enter", false},
      {"tab", false},
      {"backspace", false},
      {"escape", false},
      {"up", false},
      {"numpad5", false},
      {"slash", false},
      {"printscreen", false},
      // Alone means alone: Shift does not make a function key a command.
      {"shift+f5", false},
      {"shift+mediastop", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = shell::parse_accelerator(c.text);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    auto checked = shell::detail::check_page_shortcut(*s, c.text);
    EXPECT_EQ(checked.has_value(), c.allowed);
    if (!checked) {
      EXPECT_NE(checked.error().message.find(shell::detail::quote_text(c.text)), std::string::npos);
      EXPECT_NE(
          checked.error().message.find("only combinations with Ctrl, Alt or Super, or F1-F24 and the media "
                                       "keys alone"),
          std::string::npos)
          << checked.error().message;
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
