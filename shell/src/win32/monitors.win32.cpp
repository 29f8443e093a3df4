// Monitors and the pointer as Windows reports them, in physical pixels: the program is aware of
// each monitor's DPI (its manifest says so), so the system scales none of these figures.

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/desktop.hpp"
#include "win32/wide_text.hpp"

namespace shell::detail {

namespace {

// GetDpiForMonitor (shcore, Windows 8.1 on); older systems have one DPI for every screen.
using dpi_for_monitor_fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int effective_dpi = 0;  // MDT_EFFECTIVE_DPI

dpi_for_monitor_fn find_dpi_for_monitor() {
  static const dpi_for_monitor_fn found = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<dpi_for_monitor_fn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  return found;
}

double scale_of(HMONITOR handle) {
  UINT dpi_x = 0, dpi_y = 0;
  if (auto dpi_for = find_dpi_for_monitor();
      dpi_for && SUCCEEDED(dpi_for(handle, effective_dpi, &dpi_x, &dpi_y)))
    return dpi_x > 0 ? dpi_x / 96.0 : 1.0;
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

std::optional<monitor> describe(HMONITOR handle) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!handle || !GetMonitorInfoW(handle, &info)) return std::nullopt;
  monitor m;
  m.name = to_utf8(info.szDevice).value_or(std::string());
  m.position = {info.rcMonitor.left, info.rcMonitor.top};
  m.size = {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
  m.scale_factor = scale_of(handle);
  return m;
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::vector<monitor> list_monitors(app_state&) {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR handle, HDC, RECT*, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(handle);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  std::vector<monitor> out;
  for (HMONITOR handle : handles)
    if (auto m = describe(handle)) out.push_back(std::move(*m));
  return out;
}

std::optional<monitor> primary_monitor(app_state&) {
  // The primary monitor is the one holding the origin.
  return describe(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<monitor> monitor_at(app_state&, point physical) {
  return describe(MonitorFromPoint(POINT{physical.x, physical.y}, MONITOR_DEFAULTTONULL));
}

std::optional<point> cursor_position(app_state&) {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return point{p.x, p.y};
}

}  // namespace shell::platform
