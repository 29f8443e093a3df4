// System-wide hot keys on Win32: RegisterHotKey on a message-only window of the UI thread, for
// the global-shortcut service. Everything here runs on the UI thread.

#include "win32/keys.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "keys/accelerator.hpp"
#include "keys/key_names.hpp"
#include "platform/services.hpp"
#include "win32/backend.hpp"
#include "win32/wide_text.hpp"

namespace shell::detail {

namespace {

constexpr wchar_t keys_class[] = L"shell.hot_keys";
constexpr UINT_PTR poll_timer = 1;

struct vk_name {
  std::string_view canonical;
  UINT vk;
};

// Keys whose virtual key is the same on every layout. Letters and digits are their own
// characters' codes; the punctuation keys are asked of the layout.
constexpr vk_name fixed_keys[] = {
    {"escape", VK_ESCAPE},
    {"enter", VK_RETURN},
    {"space", VK_SPACE},
    {"tab", VK_TAB},
    {"backspace", VK_BACK},
    {"delete", VK_DELETE},
    {"insert", VK_INSERT},
    {"home", VK_HOME},
    {"end", VK_END},
    {"pageup", VK_PRIOR},
    {"pagedown", VK_NEXT},
    {"up", VK_UP},
    {"down", VK_DOWN},
    {"left", VK_LEFT},
    {"right", VK_RIGHT},
    {"printscreen", VK_SNAPSHOT},
    {"scrolllock", VK_SCROLL},
    {"pause", VK_PAUSE},
    {"numpadadd", VK_ADD},
    {"numpadsubtract", VK_SUBTRACT},
    {"numpadmultiply", VK_MULTIPLY},
    {"numpaddivide", VK_DIVIDE},
    {"numpaddecimal", VK_DECIMAL},
    {"audiovolumeup", VK_VOLUME_UP},
    {"audiovolumedown", VK_VOLUME_DOWN},
    {"audiovolumemute", VK_VOLUME_MUTE},
    {"mediaplaypause", VK_MEDIA_PLAY_PAUSE},
    {"mediastop", VK_MEDIA_STOP},
    {"mediatracknext", VK_MEDIA_NEXT_TRACK},
    {"mediatrackprevious", VK_MEDIA_PREV_TRACK},
};

// The punctuation keys: the character each makes, and the key it sits on in the US layout, for a
// layout that makes the character only with Shift or not at all.
struct punctuation {
  std::string_view canonical;
  wchar_t character;
  UINT us_vk;
};
constexpr punctuation punctuation_keys[] = {
    {"minus", L'-', VK_OEM_MINUS},   {"equal", L'=', VK_OEM_PLUS},     {"comma", L',', VK_OEM_COMMA},
    {"period", L'.', VK_OEM_PERIOD}, {"slash", L'/', VK_OEM_2},        {"backslash", L'\\', VK_OEM_5},
    {"semicolon", L';', VK_OEM_1},   {"quote", L'\'', VK_OEM_7},       {"backquote", L'`', VK_OEM_3},
    {"bracketleft", L'[', VK_OEM_4}, {"bracketright", L']', VK_OEM_6},
};

std::optional<UINT> vk_of(std::string_view key) {
  if (key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9')))
    return static_cast<UINT>(key[0] >= 'a' ? key[0] - 'a' + 'A' : key[0]);
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    int n = 0;
    for (char c : key.substr(1)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -1000;
    if (n >= 1 && n <= 24) return static_cast<UINT>(VK_F1 + n - 1);
  }
  if (key.starts_with("numpad") && key.size() == 7 && key[6] >= '0' && key[6] <= '9')
    return static_cast<UINT>(VK_NUMPAD0 + (key[6] - '0'));
  for (const auto& k : fixed_keys)
    if (k.canonical == key) return k.vk;
  for (const auto& p : punctuation_keys) {
    if (p.canonical != key) continue;
    const SHORT scan = VkKeyScanW(p.character);
    // Low byte the key, high byte the shift state it needs: only a key that makes the
    // character by itself is that key.
    if (scan != -1 && (scan >> 8) == 0) return static_cast<UINT>(scan & 0xff);
    return p.us_vk;
  }
  return std::nullopt;
}

std::string shown(std::string_view s) {
  return quote_text(s);
}

class hot_keys final : public win32_hot_keys {
 public:
  hot_keys(key_sink& sink, key_state_fn key_down) : sink_(sink), key_down_(std::move(key_down)) {}

  ~hot_keys() override {
    for (const auto& k : keys_) UnregisterHotKey(window_, k.id);
    if (window_) DestroyWindow(window_);
  }

  result<void> open() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = keys_class;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return fail("cannot register the hot keys' window class (" + system_message(GetLastError()) + ")");
    window_ = CreateWindowExW(0, keys_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
    if (!window_) return fail("cannot make the hot keys' window (" + system_message(GetLastError()) + ")");
    return {};
  }

  void bind(std::vector<key_binding> keys, bind_done done) override {
    std::vector<key_failure> failures;
    for (auto& k : keys) {
      if (auto r = add(k); !r)
        failures.push_back({k.name, r.error().message, r.error().kind == error_kind::refused});
    }
    done(std::move(failures));
  }

  void unbind(const std::string& name) override {
    auto it = std::ranges::find_if(keys_, [&](const bound& k) { return k.name == name; });
    if (it == keys_.end()) return;
    UnregisterHotKey(window_, it->id);
    keys_.erase(it);
  }

  HWND window() const override { return window_; }

  int id_of(const std::string& name) const override {
    auto it = std::ranges::find_if(keys_, [&](const bound& k) { return k.name == name; });
    return it == keys_.end() ? 0 : it->id;
  }

 private:
  enum class held { no, by_state, by_repeats };

  struct bound {
    std::string name;
    win32_key key;
    int id = 0;
    held down = held::no;
    std::chrono::steady_clock::time_point last_press{};
  };

  result<void> add(const key_binding& k) {
    auto key = win32_key_of(k.keys);
    if (!key) return fail("hot key " + shown(k.text) + " cannot be a hot key on Windows");
    if (std::ranges::any_of(keys_, [&](const bound& b) { return b.key == *key; }))
      return fail("hot key " + shown(k.text) + " is already registered");
    // Ids of an application's hot keys are 0x0000 to 0xBFFF.
    if (++last_id_ > 0xBFFF) last_id_ = 1;
    const int id = last_id_;
    if (!RegisterHotKey(window_, id, key->mods | MOD_NOREPEAT, key->vk)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HOTKEY_ALREADY_REGISTERED)
        return fail(error_kind::refused, "hot key " + shown(k.text) + " is already taken by another program");
      return fail("hot key " + shown(k.text) + " could not be registered (" + system_message(code) + ")");
    }
    keys_.push_back({k.name, *key, id});
    return {};
  }

  void on_hot_key(int id) {
    auto it = std::ranges::find_if(keys_, [&](const bound& k) { return k.id == id; });
    if (it == keys_.end()) return;
    it->last_press = std::chrono::steady_clock::now();
    if (it->down != held::no) return;  // the system's autorepeat
    if (key_down_(it->key.vk)) state_seen_ = true;
    // A key let go before its press is read (a quick tap) reads up here: once the system has been
    // seen to tell, it is released at the next look; until then its repeats have to say.
    it->down = state_seen_ ? held::by_state : held::by_repeats;
    SetTimer(window_, poll_timer, static_cast<UINT>(key_poll_interval.count()), nullptr);
    std::string name = it->name;  // the handler may unbind it
    sink_.key_down(name);
  }

  // Matched by the key alone: the modifiers may have been let go first.
  void poll() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> released;
    bool waiting = false;
    for (auto& k : keys_) {
      if (k.down == held::no) continue;
      const bool down_now = key_down_(k.key.vk);
      if (down_now && k.down == held::by_repeats) {
        state_seen_ = true;
        k.down = held::by_state;
      }
      const bool up = k.down == held::by_state ? !down_now : now - k.last_press >= repeat_quiet_time;
      if (!up) {
        waiting = true;
        continue;
      }
      k.down = held::no;
      released.push_back(k.name);
    }
    if (!waiting) KillTimer(window_, poll_timer);
    for (const auto& name : released) sink_.key_up(name);
  }

  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<hot_keys*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_HOTKEY) {
      self->on_hot_key(static_cast<int>(wparam));
      return 0;
    }
    if (self && message == WM_TIMER && wparam == poll_timer) {
      self->poll();
      return 0;
    }
    if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  key_sink& sink_;
  key_state_fn key_down_;
  HWND window_ = nullptr;
  std::vector<bound> keys_;
  int last_id_ = 0;
  bool state_seen_ = false;  // the key state has read a held key down: it can be trusted
};

}  // namespace

// Keys matched against what the window's webview hears: each as it was bound, and whether it is held.
struct window_keys final : key_backend {
  window_keys(app_state& s, key_sink& sink) : state_(s), sink_(sink) {
    if (state_.native) state_.native->focused_keys = this;
  }
  ~window_keys() override {
    if (state_.native && state_.native->focused_keys == this) state_.native->focused_keys = nullptr;
  }

  void bind(std::vector<key_binding> keys, bind_done done) override {
    std::vector<key_failure> failures;
    for (auto& k : keys) {
      unbind(k.name);
      auto key = win32_key_of(k.keys);
      if (!key) {
        failures.push_back({k.name, "hot key " + shown(k.text) + " cannot be a hot key on Windows"});
        continue;
      }
      bound_.push_back({k.name, k.keys.mods, key->vk, false});
    }
    done(std::move(failures));
  }

  void unbind(const std::string& name) override {
    std::erase_if(bound_, [&](const key& k) { return k.name == name; });
  }

  bool on_key(UINT vk, unsigned mods, bool down) {
    if (down) {
      auto it = std::ranges::find_if(bound_, [&](const key& k) { return k.vk == vk && k.mods == mods; });
      if (it == bound_.end()) return false;
      if (it->down) return true;  // its autorepeat
      it->down = true;
      std::string name = it->name;  // the handler may unbind it
      sink_.key_down(name);
      return true;
    }
    // Matched by the key alone: the modifiers may have been let go first.
    std::vector<std::string> released;
    for (auto& k : bound_)
      if (k.vk == vk && k.down) {
        k.down = false;
        released.push_back(k.name);
      }
    for (const auto& name : released) sink_.key_up(name);
    return !released.empty();
  }

 private:
  struct key {
    std::string name;
    unsigned mods;
    UINT vk;
    bool down;
  };
  app_state& state_;
  key_sink& sink_;
  std::vector<key> bound_;
};

bool window_key(app_state& s, UINT vk, unsigned mods, bool down) {
  SHELL_ASSERT_UI(s);
  return s.native && s.native->focused_keys && s.native->focused_keys->on_key(vk, mods, down);
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<key_backend> make_window_keys(app& a, key_sink& sink) {
  SHELL_ASSERT_UI(*detail::app_state_of(a));
  return std::make_unique<window_keys>(*detail::app_state_of(a), sink);
}

}  // namespace shell::platform

namespace shell::detail {

std::optional<win32_key> win32_key_of(const shortcut& keys) {
  auto vk = vk_of(keys.key);
  if (!vk) return std::nullopt;
  win32_key out{0, *vk};
  if (keys.mods & modifiers::alt) out.mods |= MOD_ALT;
  if (keys.mods & modifiers::control) out.mods |= MOD_CONTROL;
  if (keys.mods & modifiers::shift) out.mods |= MOD_SHIFT;
  if (keys.mods & modifiers::super) out.mods |= MOD_WIN;
  return out;
}

result<std::unique_ptr<win32_hot_keys>> win32_hot_keys::make(key_sink& sink, key_state_fn key_down) {
  auto keys = std::make_unique<hot_keys>(sink, std::move(key_down));
  if (auto opened = keys->open(); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<win32_hot_keys>(std::move(keys));
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

result<std::unique_ptr<key_backend>> make_global_keys([[maybe_unused]] app& a, key_sink& sink) {
  SHELL_ASSERT_UI(*detail::app_state_of(a));
  auto keys = win32_hot_keys::make(
      sink, [](UINT vk) { return (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; });
  if (!keys) return std::unexpected(keys.error());
  return std::unique_ptr<key_backend>(std::move(*keys));
}

}  // namespace shell::platform
