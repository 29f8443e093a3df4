// The Win32 hot keys, run under wine: what each key registers as, one press per hold whatever the
// system repeats, and keys another program holds.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "keys/accelerator.hpp"
#include "keys/key_names.hpp"
#include "platform/services.hpp"
#include "win32/backend.hpp"
#include "win32/keys.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;
using namespace std::chrono_literals;

namespace {

struct recorder final : d::key_sink {
  std::vector<std::string> said;  // "down f11", "up f11"
  void key_down(const std::string& name) override { said.push_back("down " + name); }
  void key_up(const std::string& name) override { said.push_back("up " + name); }
};

// Runs this thread's messages until `done` or a generous bound (a failure, not a hang).
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return true;
}

d::key_binding binding(const std::string& text) {
  auto keys = shell::parse_accelerator(text);
  EXPECT_TRUE(keys) << text;
  return {d::format_accelerator(*keys), *keys, text, ""};
}

// A backend with a key state of the test's own: which virtual keys are down.
struct fixture {
  recorder sink;
  std::map<UINT, bool> down;
  std::unique_ptr<d::win32_hot_keys> keys;

  fixture() {
    auto made = d::win32_hot_keys::make(sink, [this](UINT vk) { return down[vk]; });
    EXPECT_TRUE(made) << made.error().message;
    if (made) keys = std::move(*made);
  }

  std::vector<d::key_failure> bind(const std::vector<std::string>& texts) {
    std::vector<d::key_binding> batch;
    for (const auto& t : texts) batch.push_back(binding(t));
    std::vector<d::key_failure> refused;
    bool answered = false;
    keys->bind(batch, [&](std::vector<d::key_failure> f) {
      refused = std::move(f);
      answered = true;
    });
    EXPECT_TRUE(answered) << "bind answers before it returns";
    return refused;
  }

  // What the system sends for a press of a bound key, and each autorepeat of it.
  void press(const std::string& name) {
    const int id = keys->id_of(name);
    ASSERT_NE(id, 0) << name << " is not bound";
    SendMessageW(keys->window(), WM_HOTKEY, static_cast<WPARAM>(id), 0);
  }
};

TEST(Win32Keys, ShortcutsRegisterAsTheirModifiersAndVirtualKeys) {
  struct row {
    const char* text;
    UINT mods, vk;
  };
  const std::vector<row> rows = {
      {"F11", 0, VK_F11},
      {"F24", 0, VK_F24},
      {"Escape", 0, VK_ESCAPE},
      {"Alt+A", MOD_ALT, 'A'},
      {"Ctrl+Shift+7", MOD_CONTROL | MOD_SHIFT, '7'},
      {"Super+Alt+Z", MOD_WIN | MOD_ALT, 'Z'},
      {"Ctrl+Alt+Delete", MOD_CONTROL | MOD_ALT, VK_DELETE},
      {"Alt+PageDown", MOD_ALT, VK_NEXT},
      {"Ctrl+Numpad5", MOD_CONTROL, VK_NUMPAD5},
      {"Ctrl+NumpadAdd", MOD_CONTROL, VK_ADD},
      {"Alt+Minus", MOD_ALT, VK_OEM_MINUS},
      {"Alt+=", MOD_ALT, VK_OEM_PLUS},
      {"Ctrl+Alt+[", MOD_CONTROL | MOD_ALT, VK_OEM_4},
      {"Ctrl+Alt+`", MOD_CONTROL | MOD_ALT, VK_OEM_3},
      {"AudioVolumeUp", 0, VK_VOLUME_UP},
      {"MediaPlayPause", 0, VK_MEDIA_PLAY_PAUSE},
      {"Ctrl+PrintScreen", MOD_CONTROL, VK_SNAPSHOT},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto keys = shell::parse_accelerator(r.text);
    ASSERT_TRUE(keys);
    auto key = d::win32_key_of(*keys);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->mods, r.mods);
    EXPECT_EQ(key->vk, r.vk);
  }
  // The keypad's Enter is Enter to RegisterHotKey: taking it would take the main one.
  EXPECT_FALSE(d::win32_key_of({0, "numpadenter"}));
  // Every other key a registrant can name has its virtual key.
  for (auto name : d::accelerator_key_names()) {
    if (name == "numpadenter") continue;
    EXPECT_TRUE(d::win32_key_of({0, std::string(name)})) << name;
  }
}

TEST(Win32Keys, OnePressPerHoldWhateverTheSystemRepeats) {
  fixture f;
  ASSERT_TRUE(f.keys);
  ASSERT_TRUE(f.bind({"F11", "Alt+A"}).empty());
  // Held: the press, then the autorepeats wine sends (MOD_NOREPEAT ignored).
  f.down[VK_F11] = true;
  for (int i = 0; i < 25; ++i) f.press("f11");
  EXPECT_EQ(f.sink.said, (std::vector<std::string>{"down f11"}));
  // Another key held meanwhile is a hold of its own.
  f.down['A'] = true;
  f.press("alt+a");
  f.press("alt+a");
  f.down['A'] = false;
  ASSERT_TRUE(pump_until([&] { return f.sink.said.size() == 3; }));
  EXPECT_EQ(f.sink.said, (std::vector<std::string>{"down f11", "down alt+a", "up alt+a"}));
  // Let go: the release, and the next press is a press again.
  f.down[VK_F11] = false;
  ASSERT_TRUE(pump_until([&] { return f.sink.said.size() == 4; }));
  EXPECT_EQ(f.sink.said.back(), "up f11");
  f.down[VK_F11] = true;
  f.press("f11");
  EXPECT_EQ(f.sink.said.back(), "down f11");
  EXPECT_EQ(f.sink.said.size(), 5u);
  // A tap let go before its press is read: pressed, and released at the next look.
  f.down[VK_F11] = false;
  ASSERT_TRUE(pump_until([&] { return f.sink.said.size() == 6; }));
  f.press("f11");
  ASSERT_TRUE(pump_until([&] { return f.sink.said.size() == 8; }));
  EXPECT_EQ(f.sink.said[6], "down f11");
  EXPECT_EQ(f.sink.said[7], "up f11");
}

TEST(Win32Keys, WhereTheKeyStateNeverTellsTheHoldEndsWhenItsRepeatsStop) {
  fixture f;  // every key reads up
  ASSERT_TRUE(f.keys);
  ASSERT_TRUE(f.bind({"F11"}).empty());
  const auto start = std::chrono::steady_clock::now();
  f.press("f11");
  // Repeats for a while, as a held key sends them.
  for (int i = 0; i < 12; ++i) {
    const auto next = std::chrono::steady_clock::now() + 40ms;
    pump_until([&] { return std::chrono::steady_clock::now() >= next; });
    f.press("f11");
  }
  const auto last = std::chrono::steady_clock::now();
  EXPECT_EQ(f.sink.said, (std::vector<std::string>{"down f11"}));
  ASSERT_TRUE(pump_until([&] { return f.sink.said.size() == 2; }));
  EXPECT_EQ(f.sink.said.back(), "up f11");
  EXPECT_GE(std::chrono::steady_clock::now() - last, d::repeat_quiet_time);
  EXPECT_GT(std::chrono::steady_clock::now() - start, 480ms);
}

TEST(Win32Keys, AKeyAnotherProgramHoldsIsRefusedAsTaken) {
  // Held by another window of the desktop: this thread's, outside the backend.
  ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, VK_F9)) << GetLastError();
  fixture f;
  ASSERT_TRUE(f.keys);
  auto refused = f.bind({"Ctrl+Alt+F9", "Ctrl+Alt+F10", "Ctrl+Alt+F10"});
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].name, "control+alt+f9");
  EXPECT_TRUE(refused[0].taken);
  EXPECT_EQ(refused[0].message, "hot key \"Ctrl+Alt+F9\" is already taken by another program");
  // Twice in one application is the registrant's mistake, not another program's.
  EXPECT_FALSE(refused[1].taken);
  EXPECT_EQ(refused[1].message, "hot key \"Ctrl+Alt+F10\" is already registered");
  EXPECT_EQ(f.keys->id_of("control+alt+f9"), 0);
  EXPECT_NE(f.keys->id_of("control+alt+f10"), 0);
  // Let go, a key is free for others again; so is every key when the backend goes.
  UnregisterHotKey(nullptr, 7);
  f.keys->unbind("control+alt+f10");
  EXPECT_EQ(f.keys->id_of("control+alt+f10"), 0);
  EXPECT_TRUE(RegisterHotKey(nullptr, 8, MOD_CONTROL | MOD_ALT, VK_F10)) << GetLastError();
  UnregisterHotKey(nullptr, 8);
  ASSERT_TRUE(f.bind({"Ctrl+Alt+F9"}).empty());
  f.keys.reset();
  EXPECT_TRUE(RegisterHotKey(nullptr, 9, MOD_CONTROL | MOD_ALT, VK_F9)) << GetLastError();
  UnregisterHotKey(nullptr, 9);
}

TEST(Win32Keys, ALetGoKeyDeliversNothingMore) {
  fixture f;
  ASSERT_TRUE(f.keys);
  ASSERT_TRUE(f.bind({"F11"}).empty());
  const int id = f.keys->id_of("f11");
  f.keys->unbind("f11");
  SendMessageW(f.keys->window(), WM_HOTKEY, static_cast<WPARAM>(id), 0);
  EXPECT_TRUE(f.sink.said.empty());
}

TEST(Win32Keys, WindowKeysActOnWhatTheWebviewHearsOncePerHold) {
  auto s = std::make_shared<d::app_state>();
  s->ui_thread = std::this_thread::get_id();
  s->native = std::make_shared<d::backend>();
  shell::app a = d::app_of(s);
  recorder sink;
  auto keys = platform::make_window_keys(a, sink);
  std::vector<d::key_failure> refused;
  keys->bind({binding("F11"), binding("Ctrl+Alt+K"), binding("NumpadEnter")},
             [&](std::vector<d::key_failure> f) { refused = std::move(f); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].name, "numpadenter");
  using shell::modifiers::alt, shell::modifiers::control;
  struct row {
    UINT vk;
    unsigned mods;
    bool down;
    bool taken;        // kept from the page
    const char* said;  // what the service hears, "" for nothing
  };
  const std::vector<row> rows = {
      {VK_F11, 0, true, true, "down f11"},
      {VK_F11, 0, true, true, ""},  // its autorepeat
      {VK_F11, 0, false, true, "up f11"},
      {VK_F11, 0, false, false, ""},   // not held
      {VK_F11, alt, true, false, ""},  // other modifiers: another key, the page's
      {'K', control | alt, true, true, "down control+alt+k"},
      {'K', 0, false, true, "up control+alt+k"},  // the modifiers let go first
      {'K', control, true, false, ""},
      {VK_F12, 0, true, false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.vk) + (r.down ? " down" : " up"));
    const auto before = sink.said.size();
    EXPECT_EQ(d::window_key(*s, r.vk, r.mods, r.down), r.taken);
    if (*r.said) {
      ASSERT_EQ(sink.said.size(), before + 1);
      EXPECT_EQ(sink.said.back(), r.said);
    } else {
      EXPECT_EQ(sink.said.size(), before);
    }
  }
  keys->unbind("f11");
  EXPECT_FALSE(d::window_key(*s, VK_F11, 0, true));
  keys.reset();
  EXPECT_FALSE(d::window_key(*s, 'K', control | alt, true));
  EXPECT_EQ(s->native->focused_keys, nullptr);
}

}  // namespace
