// The application's top-level windows on Win32: made hidden at the configured size for their
// monitor's DPI, their operations (platform/window.hpp), and the messages that become the
// application's window events.

#include <dwmapi.h>

#include <algorithm>
#include <utility>

#include "platform/window.hpp"
#include "win32/backend.hpp"

namespace shell::detail {

namespace {

constexpr wchar_t window_class[] = L"shell.window";

// Posted to a window after its full screen changed, so that listeners hear of it on a turn of
// the loop of their own, as from a window manager, and not inside the call that changed it.
constexpr UINT window_fullscreen_changed = WM_APP + 1;

// DPI functions of Windows 10 1607 and later, looked up so that an older system gets the
// program's own refusal rather than a loader's.
struct dpi_functions {
  using for_window = UINT(WINAPI*)(HWND);
  using adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  using set_context = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using get_context = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using awareness_of = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  for_window dpi_for_window = nullptr;
  adjust adjust_rect = nullptr;
  set_context set_process_context = nullptr;
  get_context thread_context = nullptr;
  awareness_of awareness = nullptr;
};

const dpi_functions& dpi_api() {
  static const dpi_functions api = [] {
    dpi_functions f;
    if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
      f.dpi_for_window = reinterpret_cast<dpi_functions::for_window>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
      f.adjust_rect = reinterpret_cast<dpi_functions::adjust>(
          reinterpret_cast<void*>(GetProcAddress(user, "AdjustWindowRectExForDpi")));
      f.set_process_context = reinterpret_cast<dpi_functions::set_context>(
          reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
      f.thread_context = reinterpret_cast<dpi_functions::get_context>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
      f.awareness = reinterpret_cast<dpi_functions::awareness_of>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
    }
    return f;
  }();
  return api;
}

UINT dpi_of(HWND hwnd) {
  if (auto f = dpi_api().dpi_for_window) {
    if (UINT dpi = f(hwnd)) return dpi;
  }
  HDC dc = GetDC(hwnd);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : USER_DEFAULT_SCREEN_DPI;
  if (dc) ReleaseDC(hwnd, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The outer rectangle of a window whose client area is `client`.
RECT outer_for_client(RECT client, DWORD style, DWORD ex_style, UINT dpi) {
  if (auto f = dpi_api().adjust_rect)
    f(&client, style, FALSE, ex_style, dpi);
  else
    AdjustWindowRectEx(&client, style, FALSE, ex_style);
  return client;
}

LONG_PTR style_of(const native_window& w) {
  if (!w.config.decorated) return WS_POPUP | WS_SYSMENU | (w.config.minimizable ? WS_MINIMIZEBOX : 0);
  LONG_PTR style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  if (w.config.minimizable) style |= WS_MINIMIZEBOX;
  if (w.maximizable) style |= WS_MAXIMIZEBOX;
  if (w.resizable) style |= WS_THICKFRAME;
  return style;
}

// The bits of the style that the window's switches own; the rest (visible, minimized,
// maximized...) stays as the window has it.
constexpr LONG_PTR switched_bits =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_POPUP;

native_window* record_of(HWND hwnd) {
  return reinterpret_cast<native_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void emit(native_window& w, window_event_kind kind) {
  if (!w.made) return;  // still being made: nothing has happened to it yet
  window_event ev(kind);
  dispatch_window_event(w, ev);
}

// Gives the window the style its switches ask for. A window in full screen keeps its plain one
// and gets this on leaving it. The client area keeps its size; a maximized window stays so.
void apply_style(native_window& w) {
  const LONG_PTR wanted = style_of(w);
  if (w.fullscreen) {
    w.windowed_style = (w.windowed_style & ~switched_bits) | wanted;
    return;
  }
  const LONG_PTR now = GetWindowLongPtrW(w.hwnd, GWL_STYLE);
  const LONG_PTR next = (now & ~switched_bits) | wanted;
  if (next == now) return;
  RECT client{};
  GetClientRect(w.hwnd, &client);
  RECT outer{};
  GetWindowRect(w.hwnd, &outer);
  SetWindowLongPtrW(w.hwnd, GWL_STYLE, next);
  UINT flags = SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  RECT fit = outer_for_client(client, static_cast<DWORD>(next),
                              static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE)), dpi_of(w.hwnd));
  if (IsZoomed(w.hwnd) || IsIconic(w.hwnd)) flags |= SWP_NOMOVE | SWP_NOSIZE;
  SetWindowPos(w.hwnd, nullptr, outer.left, outer.top, fit.right - fit.left, fit.bottom - fit.top,
               flags | SWP_NOMOVE);
}

void place_webview(native_window& w, bool visible) {
  if (!w.web) return;
  RECT client{};
  GetClientRect(w.hwnd, &client);
  w.web->place(client, visible && !IsIconic(w.hwnd));
}

// Emits `moved` and `resized` for what changed since the window last reported it.
void note_geometry(native_window& w) {
  if (IsIconic(w.hwnd)) return;  // a minimized window's place is not the player's
  RECT r{};
  GetWindowRect(w.hwnd, &r);
  if (r.left != w.last_position.x || r.top != w.last_position.y) {
    w.last_position = {r.left, r.top};
    emit(w, window_event_kind::moved);
  }
  const SIZE size{r.right - r.left, r.bottom - r.top};
  if (size.cx != w.last_size.cx || size.cy != w.last_size.cy) {
    w.last_size = size;
    emit(w, window_event_kind::resized);
  }
}

void on_destroy(native_window& w) {
  auto& s = *w.app;
  if (s.running.load()) emit(w, window_event_kind::destroyed);
  if (w.web) w.web->close();
  // Nothing may reach the record once it is gone.
  SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, 0);
  if (!s.native) return;
  auto& list = s.native->windows;
  std::erase_if(list, [&w](const auto& p) { return p.get() == &w; });
  // The last window gone ends the application.
  if (list.empty() && s.running.load()) PostQuitMessage(s.exit_code.load());
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* w = static_cast<native_window*>(create->lpCreateParams);
    w->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* w = record_of(hwnd);
  if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CLOSE: {
      // The same path as the close box on every platform: the listeners may keep the window.
      window_event ev(window_event_kind::close_requested);
      dispatch_window_event(*w, ev);
      if (!ev.close_prevented()) DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      on_destroy(*w);
      return 0;
    case WM_SIZE: {
      const bool minimized = wparam == SIZE_MINIMIZED;
      place_webview(*w, IsWindowVisible(hwnd));
      if (minimized != w->minimized) {
        w->minimized = minimized;
        emit(*w, minimized ? window_event_kind::minimized : window_event_kind::restored);
      }
      note_geometry(*w);
      return 0;
    }
    case WM_MOVE:
      note_geometry(*w);
      return 0;
    case WM_SHOWWINDOW:
      place_webview(*w, wparam != FALSE);
      break;
    case WM_SETFOCUS:
      if (w->web) w->web->take_focus();
      return 0;
    case WM_ACTIVATE:
      emit(*w, LOWORD(wparam) == WA_INACTIVE ? window_event_kind::unfocused : window_event_kind::focused);
      break;
    case WM_DPICHANGED: {
      // Windows suggests the rectangle that keeps the window's logical size on its new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      if (!w->fullscreen)
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      emit(*w, window_event_kind::scale_changed);
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet")
        emit(*w, window_event_kind::theme_changed);
      break;
    case window_fullscreen_changed:
      emit(*w, window_event_kind::fullscreen_changed);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

result<void> register_window_class() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  // The program's own icon (resource 1), where it has one.
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = window_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the window class (error " + std::to_string(GetLastError()) + ")");
  return {};
}

// The application's icon as a window icon, where it has one of the right form.
HICON icon_from(const rgba_image& img) {
  if (img.width == 0 || img.height == 0 || img.rgba.size() != std::size_t(img.width) * img.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(img.width);
  header.bV5Height = -static_cast<LONG>(img.height);  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color =
      CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    out[i + 0] = img.rgba[i + 2];
    out[i + 1] = img.rgba[i + 1];
    out[i + 2] = img.rgba[i + 0];
    out[i + 3] = img.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(static_cast<int>(img.width), static_cast<int>(img.height), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

bool prefers_dark(const native_window& w) {
  switch (w.config.theme) {
    case theme::dark:
      return true;
    case theme::light:
      return false;
    default:
      break;
  }
  DWORD light = 1, size = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
    return false;
  return light == 0;
}

}  // namespace

void claim_dpi_awareness() {
  const auto& api = dpi_api();
  if (!api.set_process_context) return;  // before Windows 10: the system's DPI for every window
  // A manifest's setting is in force already and cannot be changed; only an unaware process is
  // made aware here.
  if (api.thread_context && api.awareness &&
      api.awareness(api.thread_context()) == DPI_AWARENESS_PER_MONITOR_AWARE)
    return;
  if (!api.set_process_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    api.set_process_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);  // before Windows 10 1703
}

void dispatch_window_event(native_window& w, window_event& ev) {
  auto& s = *w.app;
  platform::finish_start(s);
  auto handle = detail::state_access::make<window>(s.shared_from_this(), w.config.label);
  for (auto& listener : s.window_listeners) listener(handle, ev);
}

monitor describe_monitor(HMONITOR m) {
  monitor out;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(m, &info)) return out;
  out.name = narrow(info.szDevice);
  out.position = {info.rcMonitor.left, info.rcMonitor.top};
  out.size = {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
  // The monitor's DPI where Windows says it (shcore, Windows 8.1 on), else the system's.
  UINT dpi = 0;
  if (HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    using get_dpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (auto f =
            reinterpret_cast<get_dpi>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))) {
      UINT x = 0, y = 0;
      if (SUCCEEDED(f(m, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) dpi = x;
    }
    FreeLibrary(shcore);
  }
  if (!dpi) dpi = dpi_of(nullptr);
  out.scale_factor = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
  return out;
}

native_window& create_window(app_state& s, const window_config& config) {
  SHELL_ASSERT_UI(s);
  if (auto registered = register_window_class(); !registered) fatal(registered.error().message);
  auto owned = std::make_unique<native_window>();
  auto& w = *owned;
  w.app = &s;
  w.config = config;
  w.resizable = config.resizable;
  w.maximizable = config.maximizable;
  w.title = std::string(capped_title(config.title));

  const auto style = static_cast<DWORD>(style_of(w));
  DWORD ex_style = 0;
  if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  // Made at the system's default place with no size, then sized for the DPI of the monitor it is on.
  HWND hwnd = CreateWindowExW(ex_style, window_class, widen(w.title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), &w);
  if (!hwnd)
    fatal("cannot make the window " + config.label + " (error " + std::to_string(GetLastError()) + ")");
  const UINT dpi = dpi_of(hwnd);
  const RECT client{0, 0, MulDiv(config.width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
                    MulDiv(config.height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  const RECT outer = outer_for_client(client, style, ex_style, dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!config.closable)
    if (HMENU menu = GetSystemMenu(hwnd, FALSE)) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  // The title bar in the window's theme (Windows 10 20H1 on; attribute 19 before it).
  const BOOL dark = prefers_dark(w);
  if (FAILED(DwmSetWindowAttribute(hwnd, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof dark)))
    DwmSetWindowAttribute(hwnd, 19, &dark, sizeof dark);
  if (HICON icon = icon_from(s.ctx.default_icon)) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  if (config.maximized) w.maximize_on_show = true;
  RECT placed{};
  GetWindowRect(hwnd, &placed);
  w.last_position = {placed.left, placed.top};
  w.last_size = {placed.right - placed.left, placed.bottom - placed.top};
  w.made = true;
  s.native->windows.push_back(std::move(owned));
  if (config.fullscreen) (void)platform::set_fullscreen(w, true);
  return w;
}

}  // namespace shell::detail

namespace shell::platform {

using detail::dpi_of;

native_window* find_window(detail::app_state& s, std::string_view label) {
  return s.native ? s.native->find(label) : nullptr;
}

result<void> show(native_window& w) {
  int how = w.config.focused ? SW_SHOW : SW_SHOWNOACTIVATE;
  if (w.maximize_on_show) how = SW_SHOWMAXIMIZED;
  w.maximize_on_show = false;
  ShowWindow(w.hwnd, how);
  return {};
}

result<void> hide(native_window& w) {
  ShowWindow(w.hwnd, SW_HIDE);
  return {};
}

result<void> set_focus(native_window& w) {
  // Focus never restores a minimized window; it stays where the player put it.
  if (IsIconic(w.hwnd)) return {};
  if (!IsWindowVisible(w.hwnd)) (void)show(w);
  // Windows gives the foreground only to the program the player is using (or one it allowed);
  // refused, the window's taskbar button flashes until the player comes to it.
  if (!SetForegroundWindow(w.hwnd)) {
    FLASHWINFO flash{sizeof flash, w.hwnd, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
  }
  return {};
}

result<void> set_fullscreen(native_window& w, bool on) {
  if (on == w.fullscreen) return {};
  HWND hwnd = w.hwnd;
  if (on) {
    w.windowed_placement = WINDOWPLACEMENT{};
    w.windowed_placement.length = sizeof w.windowed_placement;
    GetWindowPlacement(hwnd, &w.windowed_placement);
    if (w.maximize_on_show) w.windowed_placement.showCmd = SW_SHOWMAXIMIZED;
    w.windowed_style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    // A maximized window loses its maximized state with its frame, in the same change: restored
    // first, the window manager could answer the restore after the full screen and undo it.
    w.fullscreen = true;
    SetWindowLongPtrW(hwnd, GWL_STYLE,
                      (w.windowed_style & ~(detail::switched_bits | WS_MAXIMIZE | WS_MINIMIZE)) | WS_POPUP);
    const RECT& m = info.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER | (IsWindowVisible(hwnd) ? SWP_SHOWWINDOW : 0));
  } else {
    w.fullscreen = false;
    SetWindowLongPtrW(hwnd, GWL_STYLE, w.windowed_style & ~(WS_MAXIMIZE | WS_MINIMIZE));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    // Back where it was, maximized again if it was; a hidden window stays hidden.
    auto placement = w.windowed_placement;
    if (!IsWindowVisible(hwnd)) {
      w.maximize_on_show = placement.showCmd == SW_SHOWMAXIMIZED;
      placement.showCmd = SW_HIDE;
    }
    SetWindowPlacement(hwnd, &placement);
  }
  PostMessageW(hwnd, detail::window_fullscreen_changed, 0, 0);
  return {};
}

result<void> maximize(native_window& w) {
  if (w.fullscreen) {
    w.windowed_placement.showCmd = SW_SHOWMAXIMIZED;
    return {};
  }
  if (!IsWindowVisible(w.hwnd)) {
    w.maximize_on_show = true;
    return {};
  }
  ShowWindow(w.hwnd, SW_MAXIMIZE);
  return {};
}

result<void> unmaximize(native_window& w) {
  w.maximize_on_show = false;
  if (w.fullscreen) {
    w.windowed_placement.showCmd = SW_SHOWNORMAL;
    return {};
  }
  if (IsZoomed(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
  return {};
}

result<void> minimize(native_window& w) {
  ShowWindow(w.hwnd, SW_MINIMIZE);
  return {};
}

result<void> unminimize(native_window& w) {
  if (IsIconic(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
  return {};
}

result<void> set_maximizable(native_window& w, bool on) {
  w.maximizable = on;
  detail::apply_style(w);
  return {};
}

result<void> set_resizable(native_window& w, bool on) {
  w.resizable = on;
  detail::apply_style(w);
  return {};
}

result<void> set_title(native_window& w, std::string_view title) {
  w.title = std::string(capped_title(title));
  if (!SetWindowTextW(w.hwnd, detail::widen(w.title).c_str()))
    return fail("cannot set the window's title (error " + std::to_string(GetLastError()) + ")");
  return {};
}

bool is_visible(native_window& w) {
  return IsWindowVisible(w.hwnd);
}
bool is_fullscreen(native_window& w) {
  return w.fullscreen;
}
bool is_maximizable(native_window& w) {
  return w.maximizable;
}
bool is_maximized(native_window& w) {
  return !w.fullscreen && IsZoomed(w.hwnd);
}
bool is_minimized(native_window& w) {
  return IsIconic(w.hwnd);
}
bool is_resizable(native_window& w) {
  return w.resizable;
}
bool is_focused(native_window& w) {
  return GetForegroundWindow() == w.hwnd;
}
bool is_decorated(native_window& w) {
  return w.config.decorated;
}
bool is_closable(native_window& w) {
  return w.config.closable;
}
bool is_minimizable(native_window& w) {
  return w.config.minimizable;
}
std::string title(native_window& w) {
  return w.title;
}
bool is_dark(native_window& w) {
  return detail::prefers_dark(w);
}

result<monitor> current_monitor(native_window& w) {
  HMONITOR m = MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTOPRIMARY);
  if (!m) return fail("no monitor");
  return detail::describe_monitor(m);
}

result<size> outer_size(native_window& w) {
  RECT r{};
  if (!GetWindowRect(w.hwnd, &r)) return fail("cannot read the window's size");
  return size{r.right - r.left, r.bottom - r.top};
}

result<size> inner_size(native_window& w) {
  RECT r{};
  if (!GetClientRect(w.hwnd, &r)) return fail("cannot read the window's size");
  return size{r.right - r.left, r.bottom - r.top};
}

result<point> outer_position(native_window& w) {
  RECT r{};
  if (!GetWindowRect(w.hwnd, &r)) return fail("cannot read the window's position");
  return point{r.left, r.top};
}

result<point> inner_position(native_window& w) {
  POINT p{0, 0};
  if (!ClientToScreen(w.hwnd, &p)) return fail("cannot read the window's position");
  return point{p.x, p.y};
}

result<void> set_outer_position(native_window& w, point p) {
  if (w.fullscreen) {
    // Moves the place it goes back to.
    auto& r = w.windowed_placement.rcNormalPosition;
    OffsetRect(&r, p.x - r.left, p.y - r.top);
    return {};
  }
  if (!SetWindowPos(w.hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return fail("cannot move the window (error " + std::to_string(GetLastError()) + ")");
  return {};
}

double scale_factor(native_window& w) {
  return static_cast<double>(dpi_of(w.hwnd)) / USER_DEFAULT_SCREEN_DPI;
}

native_webview& webview(native_window& w) {
  return w;
}

result<void> run_script(native_window& w, std::string_view script) {
  if (!w.web) return fail(error_kind::unavailable, "the window " + w.config.label + " has no page");
  return w.web->run_script(script);
}

std::string url(native_window& w) {
  return w.web ? w.web->url() : std::string();
}

}  // namespace shell::platform
