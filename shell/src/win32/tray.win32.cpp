// The tray on Win32: each icon a notification-area icon (Shell_NotifyIconW, NOTIFYICON_VERSION_4)
// with the model's menu shown by TrackPopupMenu, added again when the taskbar restarts.

#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include "images/image_scale.hpp"
#include "images/png_write.hpp"
#include "menus/menu_model.hpp"
#include "menus/menu_service.hpp"
#include "menus/tray_host.hpp"
#include "platform/menus.hpp"
#include "win32/backend.hpp"
#include "win32/tray.hpp"

namespace shell::win32 {

// ---- text ---------------------------------------------------------------------------------------

std::wstring fit_utf16(std::string_view utf8, std::size_t units) {
  std::wstring wide = detail::widen(utf8);
  if (wide.size() > units) {
    // A high surrogate without its low half would show as a box.
    std::size_t cut = units;
    // With units 3 and a text of "a", "b" and one emoji (0xD83D, 0xDE00), wide[2] is the high
    // half, so cut drops from 3 to 2 and "ab" is left. Zero units skip the look at wide[cut - 1]
    // and give an empty string.
    if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
    wide.resize(cut);
  }
  return wide;
}

namespace {

// A menu reads "&" as the mark of the next letter's shortcut.
std::wstring menu_text(const std::string& text) {
  std::wstring wide = detail::widen(text);
  std::wstring out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    // Doubling it makes the menu draw one plain "&": "Save & quit" goes in as "Save && quit".
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

}  // namespace

// ---- menus --------------------------------------------------------------------------------------

namespace {

// Appends the container's children in order and calls itself for submenus. All levels share one
// budget and one ids list, so command numbers run on through the whole tree instead of starting
// again in each submenu.
void fill(HMENU menu, const detail::menu_model& model, const detail::menu_entry& container,
          detail::walk_budget& budget, int depth, std::vector<std::string>& ids) {
  for (const auto& id : container.children) {
    // A menu past the walk's bounds is shown as far as they reach.
    if (!budget.take()) break;
    // An id the model no longer knows is passed over, though it has already taken its share of the
    // budget.
    const detail::menu_entry* e = model.find(id);
    if (!e) continue;
    UINT flags = e->enabled ? MF_ENABLED : MF_GRAYED;
    std::wstring text = menu_text(e->text);
    switch (e->kind) {
      case menu_item_kind::separator:
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        break;
      case menu_item_kind::submenu: {
        HMENU sub = CreatePopupMenu();
        // The top level is depth 0. With a budget depth of 2, a submenu there is filled (1 < 2),
        // while a submenu inside that one (2 < 2 fails) is still appended, but empty.
        if (depth + 1 < budget.depth) fill(sub, model, *e, budget, depth + 1, ids);
        AppendMenuW(menu, flags | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        break;
      }
      case menu_item_kind::check:
        if (e->checked) flags |= MF_CHECKED;
        [[fallthrough]];
      case menu_item_kind::normal:
        ids.push_back(e->id);
        // The command is the list's size after the push, so the first entry gets 1. Zero has to
        // stay free, because TrackPopupMenu returns it when nothing was picked.
        AppendMenuW(menu, flags | MF_STRING, ids.size(), text.c_str());
        break;
    }
  }
}

}  // namespace

// Takes a snapshot of the model: later changes to the model do not reach the built menu, so
// callers build one each time they open it. An unknown id, or an entry that cannot hold others,
// gives nullopt.
std::optional<built_menu> built_menu::of(const detail::menu_model& model, const std::string& menu_id) {
  const detail::menu_entry* e = model.find(menu_id);
  if (!e || !e->holds_entries()) return std::nullopt;
  built_menu out;
  out.menu_ = CreatePopupMenu();
  if (!out.menu_) return std::nullopt;
  detail::walk_budget budget;
  fill(out.menu_, model, *e, budget, 0, out.ids_);
  return out;
}

// The source is left with a null handle, so its destructor destroys nothing and the menu has one
// owner at a time.
built_menu::built_menu(built_menu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)), ids_(std::move(other.ids_)) {}

built_menu::~built_menu() {
  if (menu_) DestroyMenu(menu_);  // its submenus with it
}

// Undoes the numbering of fill: command 1 is ids_[0]. Zero, or a number past the list, names no
// entry. A command means something only to the built_menu it was picked from.
std::optional<std::string> built_menu::entry(UINT command) const {
  if (command == 0 || command > ids_.size()) return std::nullopt;
  return ids_[command - 1];
}

// ---- pictures -----------------------------------------------------------------------------------

namespace {

// Copies the pixels into a 32-bit bitmap and makes an icon of it, which the caller must destroy.
// The image must have passed usable or come from fit_within, since the loop writes as many bytes
// as rgba holds into a bitmap sized by width and height.
HICON icon_from(const rgba_image& image) {
  const auto w = static_cast<LONG>(image.width), h = static_cast<LONG>(image.height);
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = w;
  header.bV5Height = -h;  // rows top down, as given
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color =
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // The masks above put blue in the lowest byte, so red and blue change places: the bytes 10, 20,
  // 30, 255 are stored as 30, 20, 10, 255. Rows of four-byte pixels need no padding, so one run
  // through the buffer covers them all.
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i + 0] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i + 0];
    out[i + 3] = image.rgba[i + 3];
  }
  // The colour bitmap's alpha decides; the mask is there because an icon must have one.
  std::vector<std::uint8_t> clear(static_cast<std::size_t>((w + 15) / 16 * 2) * static_cast<std::size_t>(h),
                                  0);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, clear.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made.
  if (mask) DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

// A 16 by 16 image must hold exactly 1024 bytes. The width is widened to size_t first, so that the
// product is not worked out in 32 bits.
bool usable(const rgba_image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == std::size_t{image.width} * image.height * 4;
}

}  // namespace

// Picks the smallest image that still covers the small icon size, or else the largest there is,
// and falls back to the program's icon, then to the system's. The caller owns the result and ends
// it with DestroyIcon.
HICON notify_icon_of(const std::vector<const rgba_image*>& images) {
  const auto side = static_cast<std::uint32_t>(std::max(1, GetSystemMetrics(SM_CXSMICON)));
  const rgba_image* best = nullptr;
  for (const rgba_image* image : images) {
    if (!image || !usable(*image)) continue;
    auto longest = [](const rgba_image* i) { return std::max(i->width, i->height); };
    if (!best) {
      // With side 16 and images of 8, 32 and 24: 8 is taken first, 32 replaces it because 8 is too
      // small, then 24 replaces 32 because it is nearer and still covers 16.
      best = image;
    } else if (longest(best) < side ? longest(image) > longest(best)
                                    : longest(image) >= side && longest(image) < longest(best)) {
      best = image;
    }
  }
  if (best) {
    HICON icon =
        detail::fits_within(*best, side) ? icon_from(*best) : icon_from(detail::fit_within(*best, side));
    if (icon) return icon;
  }
  // The program's icon group is resource 1.
  if (HICON own =
          static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                        static_cast<int>(side), static_cast<int>(side), LR_DEFAULTCOLOR)))
    return own;
  // LoadIconW hands out a shared icon that must not be destroyed; the copy lets callers treat
  // every result alike.
  return CopyIcon(LoadIconW(nullptr, MAKEINTRESOURCEW(32512)));  // IDI_APPLICATION
}

// ---- the window ---------------------------------------------------------------------------------

namespace {

constexpr UINT run_later = WM_APP + 21;

}  // namespace

result<std::unique_ptr<notify_window>> notify_window::open() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.lpszClassName = notify_window_class;
  // The tray and each page menu open a window of their own, so from the second one on the class is
  // already there, which is no failure.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the notification area's window class (error " +
                std::to_string(GetLastError()) + ")");
  std::unique_ptr<notify_window> w(new notify_window);
  w->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Top-level, never shown: a message-only window would not hear the taskbar's broadcast, and a
  // popup menu needs a window that can come to the front.
  w->hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, notify_window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, instance, w.get());
  if (!w->hwnd_)
    return fail("cannot make the notification area's window (error " + std::to_string(GetLastError()) + ")");
  return w;
}

notify_window::~notify_window() {
  if (hwnd_) {
    // DestroyWindow sends more messages to proc. With the pointer cleared first, they go to
    // DefWindowProcW and not to an object being destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

UINT notify_window::add(icon_calls calls) {
  UINT id = next_id_++;
  icons_.emplace(id, std::move(calls));
  return id;
}

void notify_window::remove(UINT id) {
  icons_.erase(id);
}

// Runs fn from the message loop, after the present call has returned. One message serves a whole
// batch: it is posted when the list goes from empty to filled, and functions added before it
// arrives run with it, in order.
void notify_window::later(std::function<void()> fn) {
  if (later_.empty()) PostMessageW(hwnd_, run_later, 0, 0);
  later_.push_back(std::move(fn));
}

LRESULT CALLBACK notify_window::proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<notify_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == notify_callback) {
    // Under NOTIFYICON_VERSION_4 the icon's id is in the high word of lparam, the event in the low
    // word and the screen position in wparam. The GET_X and GET_Y macros keep the sign, which
    // matters on a monitor left of or above the main one.
    auto it = self->icons_.find(HIWORD(lparam));
    if (it == self->icons_.end() || !it->second.on_event) return 0;
    // A copy: the handler may run a menu's loop, in which the icon can go.
    auto on_event = it->second.on_event;
    on_event(LOWORD(lparam), point{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
    return 0;
  }
  if (message == run_later) {
    // The list is emptied before the first function runs, so a later() made meanwhile posts a
    // message of its own. The loop holds the batch itself and does not touch self again, as a
    // function may run a menu's loop in which the window goes.
    for (auto& fn : std::exchange(self->later_, {})) fn();
    return 0;
  }
  // The id is 0 if registering it failed, and WM_NULL, which track posts to this window, is 0 too;
  // without the first test it would pass for a taskbar restart.
  if (self->taskbar_created_ && message == self->taskbar_created_) {
    // The calls are copied out first, so that a handler which adds or removes icons does not
    // disturb the walk over the map.
    std::vector<std::function<void()>> restarts;
    for (auto& [id, calls] : self->icons_)
      if (calls.on_taskbar_restart) restarts.push_back(calls.on_taskbar_restart);
    for (auto& fn : restarts) fn();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace shell::win32

namespace shell::detail {

namespace {

using win32::notify_window;

// Shows the menu at `at` until the player picks or leaves it; the command picked, or 0. The menu's
// own loop runs meanwhile: posted tasks, timers and the tray's messages go on, and whatever called
// this may be gone when it returns.
UINT track(const win32::built_menu& menu, HWND owner, point at) {
  // In front, or the menu would stay open when the player clicks elsewhere.
  SetForegroundWindow(owner);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  // TPM_RETURNCMD makes the pick the return value, and TPM_NONOTIFY keeps the owner from getting
  // messages about it. TPM_BOTTOMALIGN opens the menu upwards from the point.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu.menu(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                     at.x, at.y, 0, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);  // the taskbar's menus close only after the next message
  return command;
}

// One icon in the notification area.
class notify_icon_host final : public tray_host {
 public:
  notify_icon_host(notify_window& window, std::shared_ptr<menu_model> model, const tray_look& look,
                   tray_host_events events)
      : window_(window),
        model_(std::move(model)),
        events_(std::move(events)),
        tooltip_(look.tooltip),
        visible_(look.visible) {
    std::vector<const rgba_image*> images;
    if (look.icon) images.push_back(&*look.icon);
    for (const auto& more : look.more_icons) images.push_back(&more);
    picture_ = win32::notify_icon_of(images);
    // The picture and the id must be there before add(), which sends both to the taskbar. The two
    // callbacks hold a bare this, so the destructor has to remove them from the window.
    id_ = window_.add({.on_event = [this](UINT event, point at) { on_event(event, at); },
                       .on_taskbar_restart = [this] { add(); }});
    add();
  }

  ~notify_icon_host() override {
    *alive_ = false;
    auto data = base();
    Shell_NotifyIconW(NIM_DELETE, &data);
    window_.remove(id_);
    if (picture_) DestroyIcon(picture_);
  }

  // The taskbar is given the new picture before the old one is destroyed. No icon, or one that is
  // not usable, brings the program's own.
  void set_icon(const std::optional<rgba_image>& icon) override {
    HICON old = picture_;
    picture_ = win32::notify_icon_of({icon ? &*icon : nullptr});
    modify(NIF_ICON);
    if (old) DestroyIcon(old);
  }
  void set_tooltip(const std::string& tooltip) override {
    tooltip_ = tooltip;
    modify(NIF_TIP | NIF_SHOWTIP);
  }
  // The notification area shows no title, and reads the menu when it opens.
  void set_title(const std::string&) override {}
  void set_menu(const std::optional<std::string>&) override {}
  void set_item_is_menu(bool) override {}
  void set_visible(bool on) override {
    visible_ = on;
    modify(NIF_STATE);
  }
  bool shown() const override { return added_ && visible_; }

  void open_menu(const std::string& menu_id, point at) override {
    auto menu = win32::built_menu::of(*model_, menu_id);
    if (!menu) return;
    // Held in this frame, like the menu, so both can still be used if the host is destroyed inside
    // track. No member may be read until the check below has passed.
    std::weak_ptr<bool> alive = alive_;
    const UINT command = track(*menu, window_.hwnd(), at);
    auto live = alive.lock();
    if (!live || !*live) return;  // the icon went while its menu was open
    if (auto entry = menu->entry(command); entry && events_.pick) {
      // A copy, since the handler may destroy this host and events_ with it.
      auto pick = events_.pick;
      pick(*entry);
    }
  }

 private:
  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.hwnd();
    data.uID = id_;
    return data;
  }

  // Fills in every field; flags tells the taskbar which of them to read. The state mask names the
  // hidden bit, so a state of 0 shows the icon.
  NOTIFYICONDATAW full(UINT flags) const {
    auto data = base();
    data.uFlags = flags;
    data.uCallbackMessage = win32::notify_callback;
    data.hIcon = picture_;
    win32::copy_field(data.szTip, tooltip_);
    data.dwState = visible_ ? 0 : NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    return data;
  }

  // Also after the taskbar restarts, with the look as it is then.
  void add() {
    auto data = full(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE);
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (!added_) return;
    data.uVersion = NOTIFYICON_VERSION_4;
    // The version does not outlast the icon, so it is set after every add. Without it events would
    // come in the older layout, which proc does not read.
    Shell_NotifyIconW(NIM_SETVERSION, &data);
  }

  // A change the taskbar does not take (none runs now) comes with the next add.
  void modify(UINT flags) {
    if (!added_) return;
    auto data = full(flags);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  void on_event(UINT event, point at) {
    auto click = events_.click;
    if (!click) return;
    switch (event) {
      // Version 4 sends NIN_SELECT for the mouse and NIN_KEYSELECT for the keyboard. The raw left
      // and right button messages that come as well fall to the default, so one click is reported
      // once.
      case NIN_SELECT:
      case NIN_KEYSELECT:
        click(mouse_button::left, at);
        break;
      case WM_CONTEXTMENU:
        click(mouse_button::right, at);
        break;
      case WM_MBUTTONUP:
        click(mouse_button::middle, at);
        break;
      default:
        break;
    }
  }

  notify_window& window_;
  std::shared_ptr<menu_model> model_;
  tray_host_events events_;
  std::string tooltip_;
  bool visible_ = true;
  bool added_ = false;
  HICON picture_ = nullptr;
  UINT id_ = 0;
  // Set to false and released by the destructor; open_menu watches it through a weak_ptr to learn
  // whether this still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The notification area is the one tray, and always there: a taskbar that restarts takes the
// icons back.
class win32_trays final : public tray_hosts {
 public:
  // A window that could not be opened is no error here: its message is kept for why_none,
  // preferred() says none and make() gives null.
  win32_trays(std::shared_ptr<menu_model> model, result<std::unique_ptr<notify_window>> window)
      : model_(std::move(model)) {
    if (window)
      window_ = std::move(*window);
    else
      why_ = window.error().message;
  }

  state preferred() const override { return window_ ? state::ready : state::none; }
  bool has_fallback() const override { return false; }
  std::string why_none() const override { return why_; }
  std::unique_ptr<tray_host> make(tray_kind, const tray_look& look, tray_host_events events) override {
    if (!window_) return nullptr;
    // The host keeps references into this object's window, so it must be gone before this object
    // is.
    return std::make_unique<notify_icon_host>(*window_, model_, look, std::move(events));
  }

 private:
  std::shared_ptr<menu_model> model_;
  std::unique_ptr<notify_window> window_;
  std::string why_;
};

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<tray_hosts> make_tray_hosts(app_state&, std::shared_ptr<menu_model> model,
                                            std::function<void()>) {
  return std::make_unique<win32_trays>(std::move(model), notify_window::open());
}

}  // namespace shell::platform

namespace shell::detail {

popup_menu::popup_menu(std::unique_ptr<win32::notify_window> window, std::shared_ptr<menu_model> model,
                       pick_fn on_pick)
    : window_(std::move(window)), model_(std::move(model)), on_pick_(std::move(on_pick)) {}

popup_menu::~popup_menu() {
  *alive_ = false;
  // Ends the menu's loop, so that track returns in open, which then finds alive_ false. EndMenu
  // closes whichever menu the thread has open, so it is called only while this popup's own is up.
  if (tracking_) EndMenu();
}

void popup_menu::open(std::string menu_id, point at) {
  // Put off, so that the caller has its popup_menu before the menu's loop starts. The bare this
  // holds because the queue belongs to window_: a popup dropped before the message comes takes the
  // queue with it.
  window_->later([this, menu_id = std::move(menu_id), at] {
    auto menu = win32::built_menu::of(*model_, menu_id);
    if (!menu) return;
    std::weak_ptr<bool> alive = alive_;
    tracking_ = true;
    const UINT command = track(*menu, window_->hwnd(), at);
    auto live = alive.lock();
    if (!live || !*live) return;  // replaced by the page's next menu, or the page went
    // Cleared after the check, since on the early return above this object may no longer exist.
    tracking_ = false;
    if (auto entry = menu->entry(command); entry && on_pick_) {
      auto pick = on_pick_;
      pick(*entry);
    }
  });
}

}  // namespace shell::detail

namespace shell::platform {

result<std::shared_ptr<popup_menu>> popup_page_menu(
    const app& a, const std::string& menu_id, std::optional<point> at,
    std::function<void(const std::string& entry_id)> on_pick) {
  auto model = detail::shared_menus(*detail::app_state_of(a));
  // Built once just to see that it can be, as open runs later and has no way to report a missing
  // menu.
  if (!win32::built_menu::of(*model, menu_id)) return fail(error_kind::not_found, "the menu is gone");
  if (!at) {
    POINT cursor{};
    if (!GetCursorPos(&cursor))
      return fail(error_kind::unavailable, "there is no pointer to pop the menu up at");
    at = point{cursor.x, cursor.y};
  }
  auto window = win32::notify_window::open();
  if (!window) return std::unexpected(window.error());
  auto popup = std::make_shared<popup_menu>(std::move(*window), std::move(model), std::move(on_pick));
  popup->open(menu_id, *at);
  // The caller's pointer keeps the menu up: dropping the last one closes it.
  return popup;
}

std::vector<std::uint8_t> menu_icon_png(const rgba_image& image) {
  constexpr std::uint32_t side = 32;
  return detail::png_of(detail::fits_within(image, side) ? image : detail::fit_within(image, side));
}

}  // namespace shell::platform
