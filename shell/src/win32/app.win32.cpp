// The application's run on Win32: the UI thread in a single-threaded COM apartment (what
// WebView2 and the shell's dialogs need), its message loop, start-up and shut-down.

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "menus/tray_host.hpp"
#include "platform/window.hpp"
#include "win32/backend.hpp"
#include "win32/single_instance.hpp"

namespace shell::detail {

namespace {

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

void shut_down(app_state& s) {
  s.running = false;
  stop_timers(s);
  // Icons leave the notification area with the application, while the loop still runs.
  close_trays(s);
  // Services are stopped only if start-up got as far as starting them.
  if (s.native->starting != start_state::pending)
    for (auto it = s.services.rbegin(); it != s.services.rend(); ++it) (*it)->stop();
  // Each window's destruction takes it off the list.
  while (!s.native->windows.empty()) DestroyWindow(s.native->windows.back()->hwnd);
  // Let work posted before the end run (and fail cleanly), so no worker waits forever.
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Whatever is still queued runs now; posts from here on are refused.
  for (auto& task : s.posted.close()) task();
  close_loop_window(s);
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

void request_exit(app_state& s, int code) {
  if (!s.running.load() || !s.native) std::exit(code);
  // Modal loops (dialogs, menus) end on WM_QUIT and post it again for the loop around them, so
  // an open dialog does not hold the exit.
  auto quit = [&s, code] {
    s.exit_code = code;
    PostQuitMessage(code);
  };
  if (s.on_ui_thread()) {
    quit();
  } else if (!platform::post_to_ui(s, quit)) {
    std::exit(code);
  }
}

void finish_start(app_state& s) {
  SHELL_ASSERT_UI(s);
  if (!s.native || s.native->starting != start_state::pending) return;
  s.native->starting = start_state::running;
  s.native->start_error = start_services(s);
  s.native->starting = start_state::done;
  // Start-up failed: the application ends with that error once the loop returns.
  if (!s.native->start_error.empty()) PostQuitMessage(0);
}

result<int> run_loop(app_state& s) {
  // Before anything else is opened: a launch that hands over touches nothing of the running one's.
  std::unique_ptr<instance_claim> instance;
  if (s.second_launch) {
    auto claim = instance_claim::make(s.ctx.config.identifier, [&s] {
      if (!s.running.load()) return;
      finish_start(s);
      app handle = app_of(s.shared_from_this());
      s.second_launch(handle);
    });
    if (!claim) return std::unexpected(claim.error());
    instance = std::move(*claim);
    if (instance->current_role() == instance_claim::role::handed_over) return 0;
  }

  // WebView2, the shell dialogs and the clipboard need a single-threaded apartment. A thread that
  // is already in the multithreaded one cannot be the UI thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com))
    return fail(
        error_kind::unavailable,
        "the UI thread cannot enter a single-threaded COM apartment (HRESULT " + hresult_text(com) + ")");
  struct com_scope {
    ~com_scope() { CoUninitialize(); }
  } com_held;

  // Where the program's manifest has not made it so already, and before the first window.
  claim_dpi_awareness();
  s.ui_thread = std::this_thread::get_id();
  s.native = std::make_shared<backend>();
  // Windows need the engine that shows their pages: without it the player is told, and we end.
  if (!s.ctx.config.windows.empty()) {
    auto runtime = win32::find_installed_runtime();
    if (!runtime) refuse_without_runtime(s, runtime.error());
    s.native->runtime = std::move(*runtime);
  }
  if (auto opened = open_loop_window(s); !opened) return std::unexpected(opened.error());
  s.running = true;
  // Each window made hidden with its webview, whose engine starts and loads the window's address
  // as the loop runs; then shown as configured.
  for (auto& cfg : s.ctx.config.windows) {
    auto& w = create_window(s, cfg);
    w.web = attach_webview(s, w);
    if (w.web) {
      RECT client{};
      GetClientRect(w.hwnd, &client);
      w.web->place(client, false);
    }
    if (cfg.visible) (void)platform::show(w);
  }

  // The services and the setup step run on the loop's first turn.
  PostMessageW(s.native->loop_window, loop_finish_start, 0, 0);
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;  // WM_QUIT
    if (got == -1)
      fatal("the UI thread's message loop failed (error " + std::to_string(GetLastError()) + ")");
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  shut_down(s);
  if (!s.native->start_error.empty()) return fail(s.native->start_error);
  return s.exit_code.load();
}

}  // namespace shell::platform
