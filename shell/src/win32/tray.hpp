#pragma once

// The notification area on Win32: the hidden window that hears its icons' messages, the menus
// they open, the icons' pictures and text fitted to the shell's fields. Shared by the tray
// (tray.win32.cpp) and the notification balloons (notifications.win32.cpp). UI thread, everything.

#include <windows.h>

#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell::detail {
class menu_model;
}

namespace shell::win32 {

// The class of the notification area's windows, and the message their icons report by
// (NOTIFYICON_VERSION_4: the event in LOWORD(lParam), the icon's id in HIWORD(lParam), the
// anchor point in wParam).
inline constexpr wchar_t notify_window_class[] = L"shell.notify";
inline constexpr UINT notify_callback = WM_APP + 20;

// `utf8` as UTF-16 of at most `units` code units (a field's size less its terminator), cut
// before a character that does not fit. Bytes that are not UTF-8 become U+FFFD.
std::wstring fit_utf16(std::string_view utf8, std::size_t units);

// Fills one of the shell's fixed text fields, terminated.
template <std::size_t N>
void copy_field(wchar_t (&field)[N], std::string_view utf8) {
  std::wstring text = fit_utf16(utf8, N - 1);
  std::wmemcpy(field, text.c_str(), text.size() + 1);
}

// The menu `menu_id` of the model as a popup menu: separators, check marks, disabled entries and
// submenus as the model has them, within a walk budget. The entry that command n picks is
// ids[n - 1]. None when there is no such menu.
class built_menu {
 public:
  static std::optional<built_menu> of(const detail::menu_model& model, const std::string& menu_id);
  built_menu(built_menu&& other) noexcept;
  built_menu& operator=(built_menu&&) = delete;
  ~built_menu();

  HMENU menu() const { return menu_; }
  // The entry command `command` picks; none for 0 (no pick) or a number the menu has not.
  std::optional<std::string> entry(UINT command) const;

 private:
  built_menu() = default;
  HMENU menu_ = nullptr;
  std::vector<std::string> ids_;
};

// An icon made from RGBA rows at the notification area's size: the best fit of `images` (the
// smallest that is at least that size, else the largest), scaled down. The program's own icon,
// else the system's application icon, when there is none. The caller destroys it.
HICON notify_icon_of(const std::vector<const rgba_image*>& images);

// A hidden top-level window for a set of notification-area icons: their messages go to each
// icon's handler, and when the taskbar starts again (the "TaskbarCreated" message, sent to
// top-level windows only) each icon is told, to add itself again.
class notify_window {
 public:
  struct icon_calls {
    std::function<void(UINT event, point anchor)> on_event;
    std::function<void()> on_taskbar_restart;
  };

  static result<std::unique_ptr<notify_window>> open();
  ~notify_window();
  notify_window(const notify_window&) = delete;
  notify_window& operator=(const notify_window&) = delete;

  HWND hwnd() const { return hwnd_; }
  // A new icon id and who hears of it; ids are never used twice.
  UINT add(icon_calls calls);
  // The id the next add gives.
  UINT next_id() const { return next_id_; }
  void remove(UINT id);

  // Runs `fn` from the loop, after the call that asks for it has returned. Dropped with the window.
  void later(std::function<void()> fn);

 private:
  notify_window() = default;
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  UINT taskbar_created_ = 0;
  UINT next_id_ = 1;
  std::map<UINT, icon_calls> icons_;
  std::vector<std::function<void()>> later_;
};

}  // namespace shell::win32

namespace shell::detail {

// A menu a page popped up. It opens on the next turn of the loop (a menu runs a loop of its own,
// which a page's call must not wait in), and closes with this object.
class popup_menu {
 public:
  using pick_fn = std::function<void(const std::string& entry_id)>;
  popup_menu(std::unique_ptr<win32::notify_window> window, std::shared_ptr<menu_model> model,
             pick_fn on_pick);
  ~popup_menu();
  popup_menu(const popup_menu&) = delete;
  popup_menu& operator=(const popup_menu&) = delete;

  void open(std::string menu_id, point at);

 private:
  std::unique_ptr<win32::notify_window> window_;
  std::shared_ptr<menu_model> model_;
  pick_fn on_pick_;
  bool tracking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace shell::detail
