// The client's WebView2 layer in a window of its own, for its test against the stand-in runtime: an
// application state as the client's start-up makes it (the game's names, a permission table granting
// one command to the game's site in window "main", the built-in start page), the UI thread's loop
// window, and one top-level window whose webview the layer makes. The page is muted from the start.
// Usage: webview_probe; exits 0 when its window is closed, 3 when there is no runtime.

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "core/app_state.hpp"
#include "shell/embedded.hpp"
#include "win32/backend.hpp"

extern const shell::embedded_file vlmr_builtin_assets[];
extern const std::size_t vlmr_builtin_assets_count;

using namespace shell;
using namespace shell::detail;

namespace {

constexpr char site[] = "https://www.korvane.com";

native_window* the_window = nullptr;

void place(HWND hwnd) {
  if (!the_window || !the_window->web) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  the_window->web->place(client, IsWindowVisible(hwnd) && !IsIconic(hwnd));
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
    case WM_SHOWWINDOW:
      place(hwnd);
      break;
    case WM_SETFOCUS:
      if (the_window && the_window->web) the_window->web->take_focus();
      return 0;
    case WM_DESTROY:
      if (the_window && the_window->web) the_window->web->close();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::shared_ptr<app_state> make_state() {
  auto s = std::make_shared<app_state>();
  auto& c = s->ctx.config;
  c.product_name = "Vellmora";
  c.version = "1.2.5";
  c.identifier = "vlmr.korvane.com";
  c.script_name = "vlmr";
  c.names = {.asset_scheme = "vlmr", .status_scheme = "vlmr-status", .portal_token = "vlmr"};
  c.texts.retry = "重试";
  window_config main;
  main.label = "main";
  main.url = std::string(site) + "/vlmr/client/login.php";
  main.site_origins = {site};
  main.autoplay_origins = {site};
  main.user_agent = "Vellmora/1.2.5 (probe)";
  c.windows = {main};
  s->ctx.permissions.allow["plugin:app|version"] = {grant{.origin = origin_kind::remote,
                                                          .url_pattern = std::string(site) + "/*",
                                                          .window_patterns = {"main"},
                                                          .webview_patterns = {}},
                                                    grant{.origin = origin_kind::local,
                                                          .url_pattern = {},
                                                          .window_patterns = {"main"},
                                                          .webview_patterns = {}}};
  for (std::size_t i = 0; i < vlmr_builtin_assets_count; ++i) {
    const auto& file = vlmr_builtin_assets[i];
    s->ctx.assets.emplace(file.path, asset{.brotli = {}, .plain = {file.data, file.size}});
  }
  return s;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto s = make_state();
  s->ui_thread = std::this_thread::get_id();
  s->native = std::make_shared<backend>();
  if (!open_loop_window(*s)) return 2;
  s->running = true;
  auto runtime = win32::find_installed_runtime();
  if (!runtime) {
    std::printf("%s\n", runtime.error().message.c_str());
    return 3;
  }
  s->native->runtime = *runtime;

  WNDCLASSW klass{};
  klass.lpfnWndProc = window_proc;
  klass.hInstance = instance;
  klass.lpszClassName = L"vlmr.webview.probe";
  RegisterClassW(&klass);
  auto owned = std::make_unique<native_window>();
  owned->app = s.get();
  owned->config = s->ctx.config.windows.front();
  the_window = owned.get();
  owned->hwnd = CreateWindowExW(0, klass.lpszClassName, L"webview probe", WS_OVERLAPPEDWINDOW, 40, 40, 800,
                                600, nullptr, nullptr, instance, nullptr);
  owned->web = attach_webview(*s, *owned);
  if (!owned->web) return 4;
  (void)owned->web->set_muted(true);
  ShowWindow(owned->hwnd, SW_SHOW);
  place(owned->hwnd);
  s->native->windows.push_back(std::move(owned));
  std::printf("probe ready\n");
  std::fflush(stdout);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  the_window = nullptr;
  s->running = false;
  s->native->windows.clear();
  close_loop_window(*s);
  CoUninitialize();
  return 0;
}
