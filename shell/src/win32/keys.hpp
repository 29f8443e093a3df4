#pragma once

// System-wide hot keys on Win32 (RegisterHotKey), for the global-shortcut service. UI thread only.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/app_state.hpp"
#include "families/global_shortcut.hpp"

namespace shell::detail {

// RegisterHotKey's modifiers and virtual key for a shortcut; none for a key Windows cannot
// register on its own (the keypad's Enter is Enter to it).
struct win32_key {
  UINT mods = 0;  // MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN
  UINT vk = 0;
  bool operator==(const win32_key&) const = default;
};
std::optional<win32_key> win32_key_of(const shortcut& keys);

// Whether a virtual key is down now, as GetAsyncKeyState says; replaced in tests.
using key_state_fn = std::function<bool(UINT vk)>;

// The backend, with how it reads the keyboard. Presses come as WM_HOTKEY to `window()`, every
// autorepeat of a held key among them (Windows drops them only with MOD_NOREPEAT, which wine
// ignores): one press is said per hold, and the release when the key is found up again, or, where
// the system does not tell (the key reads up while its presses come), once its repeats stop.
class win32_hot_keys : public key_backend {
 public:
  static result<std::unique_ptr<win32_hot_keys>> make(key_sink& sink, key_state_fn key_down);
  virtual HWND window() const = 0;
  // The WM_HOTKEY id of a bound key; 0 for none.
  virtual int id_of(const std::string& name) const = 0;
};

// The keys of the application's windows, for the hot keys the desktop will not give: told of each
// key the focused window's webview sees (its accelerator keys: every key a hot key may be), before
// the page. True when the key is one of them, which the caller then keeps from the page. `mods` a
// set of shell::modifiers. UI thread.
bool window_key(app_state& s, UINT vk, unsigned mods, bool down);

// How often a held key is looked at, and how long a key whose state cannot be read stays held
// after its last press: longer than autorepeat's first delay (X servers wait 660 ms, Windows up
// to a second).
inline constexpr std::chrono::milliseconds key_poll_interval{25};
inline constexpr std::chrono::milliseconds repeat_quiet_time{1100};

}  // namespace shell::detail
