// The Windows backend's windows, made for real under wine on an X display, and read back from
// Win32 as the player would see them: size for the DPI, centring, fixed until opened up, maximize,
// full screen and back, the title, the close box.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "shell/window.hpp"
#include "win32/backend.hpp"

namespace d = shell::detail;

// Found by GoogleTest for RECT, which Windows declares in the global namespace.
inline bool operator==(const RECT& a, const RECT& b) {
  return EqualRect(&a, &b);
}

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// The DPI the prefix was set to for this run (the build's 144 dpi run sets LogPixels).
UINT expected_dpi() {
  const char* dpi = std::getenv("VLMR_TEST_DPI");
  return dpi ? static_cast<UINT>(std::atoi(dpi)) : 96u;
}

int scaled(int logical) {
  return MulDiv(logical, static_cast<int>(expected_dpi()), 96);
}

bool quit_posted = false;  // the thread's loop was asked to end

// Runs what the thread's windows are sent until `done` holds; false if it never does. Each wait
// is for the next message, so a check goes on as soon as the window has moved on.
bool pump_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit_posted = true;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

RECT client_rect(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

// What setup does before showing the window (the positioner's centre): each half rounded down.
void centre(const shell::window& w) {
  auto m = w.current_monitor().value();
  auto outer = w.outer_size().value();
  ASSERT_TRUE(w.set_outer_position({m.position.x + m.size.width / 2 - outer.width / 2,
                                    m.position.y + m.size.height / 2 - outer.height / 2}));
}

RECT monitor_rect(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcMonitor;
}

LONG_PTR style(HWND hwnd) {
  return GetWindowLongPtrW(hwnd, GWL_STYLE);
}

// The game's login window as configured: 600×430, hidden, fixed, dark.
shell::window_config login_window() {
  shell::window_config c;
  c.label = "main";
  c.url = "https://www.korvane.com/vlmr/client/login.php";
  c.title = "Vellmora";
  c.width = 600;
  c.height = 430;
  c.visible = false;
  c.resizable = false;
  c.maximizable = false;
  c.theme = shell::theme::dark;
  return c;
}

// An application as run_loop has it once its windows are made, on this thread, without the loop
// and without a webview.
class Win32WindowOnADisplay : public testing::Test {
 protected:
  void SetUp() override {
    quit_posted = false;
    d::claim_dpi_awareness();
    s = std::make_shared<d::app_state>();
    s->ui_thread = std::this_thread::get_id();
    s->native = std::make_shared<d::backend>();
    ASSERT_TRUE(d::open_loop_window(*s));
    s->running = true;
    s->window_listeners.push_back([this](const shell::window& w, shell::window_event& ev) {
      heard.push_back(ev.kind());
      if (ev.kind() == shell::window_event_kind::close_requested && keep_open) ev.prevent_close();
      (void)w;
    });
    auto& made = d::create_window(*s, login_window());
    hwnd = made.hwnd;
  }

  void TearDown() override {
    s->running = false;
    while (!s->native->windows.empty()) DestroyWindow(s->native->windows.back()->hwnd);
    d::close_loop_window(*s);
  }

  bool heard_event(shell::window_event_kind kind) const {
    return std::find(heard.begin(), heard.end(), kind) != heard.end();
  }

  shell::window main() const { return shell::detail::state_access::make<shell::window>(s, "main"); }

  std::shared_ptr<d::app_state> s;
  HWND hwnd = nullptr;
  std::vector<shell::window_event_kind> heard;
  bool keep_open = false;
};

// Changes undone at once, faster than any player (minimized then restored, maximized then not):
// openbox may answer the first after the second, and wine then follows it. These run with no window
// manager, where wine keeps the state itself; the rest with openbox.
class Win32WindowUnmanagedOnADisplay : public Win32WindowOnADisplay {};

TEST_F(Win32WindowOnADisplay, MadeHiddenWithItsClientAreaTheConfiguredSizeAtTheMonitorsDpi) {
  auto w = main();
  EXPECT_EQ(GetDpiForWindow(hwnd), expected_dpi()) << "the process is not aware of the monitor's DPI";
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(w.is_visible().value(), false);
  // 600×430 logical: 900×645 at 144 dpi.
  const RECT expected{0, 0, scaled(600), scaled(430)};
  EXPECT_EQ(client_rect(hwnd), expected);
  auto inner = w.inner_size().value();
  EXPECT_EQ(inner.width, scaled(600));
  EXPECT_EQ(inner.height, scaled(430));
  EXPECT_DOUBLE_EQ(w.scale_factor().value(), expected_dpi() / 96.0);

  ASSERT_TRUE(w.show());
  ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hwnd) != FALSE; }));
  EXPECT_EQ(client_rect(hwnd), expected) << "shown, the window changed its size";
}

// The monitor and outer size the window reports are Win32's, so that centring it on them centres it
// on the monitor.
TEST_F(Win32WindowOnADisplay, CentredOnItsMonitor) {
  auto w = main();
  centre(w);
  ASSERT_TRUE(w.show());
  const RECT m = monitor_rect(hwnd);
  auto centred = [&] {
    const RECT r = window_rect(hwnd);
    return r.left == m.left + (m.right - m.left) / 2 - (r.right - r.left) / 2 &&
           r.top == m.top + (m.bottom - m.top) / 2 - (r.bottom - r.top) / 2;
  };
  EXPECT_TRUE(pump_until(centred)) << window_rect(hwnd) << " on " << m;
  auto outer = w.outer_position().value();
  EXPECT_EQ(outer.x, window_rect(hwnd).left);
  EXPECT_EQ(outer.y, window_rect(hwnd).top);
}

// The login window offers neither maximize nor a resizing frame until the game's page opens it up;
// then it maximizes over the monitor's work area and comes back to the size it had.
TEST_F(Win32WindowUnmanagedOnADisplay, NoMaximizeOrResizeUntilOpenedUpThenMaximizes) {
  auto w = main();
  ASSERT_TRUE(w.show());
  EXPECT_FALSE(style(hwnd) & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style(hwnd) & WS_THICKFRAME);
  EXPECT_TRUE(style(hwnd) & WS_MINIMIZEBOX);
  EXPECT_FALSE(w.is_maximizable().value());
  EXPECT_FALSE(w.is_resizable().value());
  const RECT fixed_client = client_rect(hwnd);

  ASSERT_TRUE(w.set_resizable(true));
  ASSERT_TRUE(w.set_maximizable(true));
  EXPECT_TRUE(style(hwnd) & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style(hwnd) & WS_THICKFRAME);
  EXPECT_TRUE(w.is_maximizable().value());
  EXPECT_TRUE(w.is_resizable().value());
  EXPECT_EQ(client_rect(hwnd), fixed_client) << "opening the window up changed the page's size";
  const RECT normal = window_rect(hwnd);

  ASSERT_TRUE(w.maximize());
  ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd) != FALSE; }));
  EXPECT_TRUE(w.is_maximized().value());
  const RECT maximized = client_rect(hwnd);
  EXPECT_GT(maximized.right, fixed_client.right);
  EXPECT_GT(maximized.bottom, fixed_client.bottom);
  EXPECT_TRUE(heard_event(shell::window_event_kind::resized));

  ASSERT_TRUE(w.unmaximize());
  EXPECT_TRUE(pump_until([&] { return !IsZoomed(hwnd) && window_rect(hwnd) == normal; }))
      << window_rect(hwnd) << " for " << normal;
  EXPECT_FALSE(w.is_maximized().value());
}

// F11's full screen covers the whole monitor without a frame, and gives the window back where it
// was, as fixed as it was.
TEST_F(Win32WindowUnmanagedOnADisplay, FullScreenCoversTheMonitorAndGivesTheWindowBack) {
  auto w = main();
  centre(w);
  const RECT normal = window_rect(hwnd);
  ASSERT_TRUE(w.show());
  ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hwnd) && window_rect(hwnd) == normal; }))
      << window_rect(hwnd) << " shown, placed at " << normal;

  ASSERT_TRUE(w.set_fullscreen(true));
  EXPECT_TRUE(pump_until([&] { return heard_event(shell::window_event_kind::fullscreen_changed); }));
  EXPECT_TRUE(pump_until([&] { return window_rect(hwnd) == monitor_rect(hwnd); }))
      << window_rect(hwnd) << " on " << monitor_rect(hwnd);
  EXPECT_TRUE(client_rect(hwnd).right == monitor_rect(hwnd).right - monitor_rect(hwnd).left)
      << "a frame is left";
  EXPECT_FALSE(style(hwnd) & WS_CAPTION);
  EXPECT_TRUE(w.is_fullscreen().value());
  EXPECT_FALSE(w.is_maximized().value());

  heard.clear();
  ASSERT_TRUE(w.set_fullscreen(false));
  EXPECT_TRUE(pump_until([&] { return heard_event(shell::window_event_kind::fullscreen_changed); }));
  EXPECT_TRUE(pump_until([&] { return window_rect(hwnd) == normal; }))
      << window_rect(hwnd) << " for " << normal;
  EXPECT_TRUE(style(hwnd) & WS_CAPTION);
  EXPECT_FALSE(style(hwnd) & WS_THICKFRAME) << "the fixed window came back resizable";
  EXPECT_FALSE(w.is_fullscreen().value());
}

// From a maximized window (the game's), full screen gives back the maximized window. Wine keeps a
// maximized state only where a window manager confirms it; each check waits for the state it
// expects, as the window manager answers in its own time.
TEST_F(Win32WindowOnADisplay, FullScreenFromMaximizedGivesTheMaximizedWindowBack) {
  auto w = main();
  ASSERT_TRUE(w.show());
  ASSERT_TRUE(w.set_resizable(true));
  ASSERT_TRUE(w.set_maximizable(true));
  ASSERT_TRUE(w.maximize());
  ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd) != FALSE; }));
  const RECT maximized = window_rect(hwnd);
  ASSERT_TRUE(w.set_fullscreen(true));
  EXPECT_TRUE(pump_until([&] { return window_rect(hwnd) == monitor_rect(hwnd); }))
      << window_rect(hwnd) << " on " << monitor_rect(hwnd);
  EXPECT_FALSE(w.is_maximized().value());
  ASSERT_TRUE(w.set_fullscreen(false));
  EXPECT_TRUE(pump_until([&] { return IsZoomed(hwnd) && window_rect(hwnd) == maximized; }))
      << window_rect(hwnd) << " for " << maximized << (IsZoomed(hwnd) ? "" : ", not maximized");
  EXPECT_TRUE(w.is_maximized().value());
}

TEST_F(Win32WindowUnmanagedOnADisplay, TitleInTheTitleBarAsUtf16CappedWithoutSplittingACharacter) {
  auto w = main();
  wchar_t text[64]{};
  GetWindowTextW(hwnd, text, 64);
  EXPECT_STREQ(text, L"Vellmora");

  const std::string chinese = "Vellmora - \xe7\xbb\xb4\xe5\xb0\x94\xe8\x8e\xab\xe6\x8b\x89";  // 维尔莫拉
  ASSERT_TRUE(w.set_title(chinese));
  GetWindowTextW(hwnd, text, 64);
  EXPECT_STREQ(text, L"Vellmora - \u7ef4\u5c14\u83ab\u62c9");
  EXPECT_EQ(w.title().value(), chinese);

  // 4095 characters, then one outside the BMP (two UTF-16 units) that is the 4096th, then more.
  const std::string face = "\xf0\x9f\x98\x80";  // U+1F600
  const std::string long_title = std::string(shell::max_title_characters - 1, 'a') + face + "bcd";
  ASSERT_TRUE(w.set_title(long_title));
  EXPECT_EQ(GetWindowTextLengthW(hwnd), static_cast<int>(shell::max_title_characters + 1));
  std::wstring shown(shell::max_title_characters + 2, L'\0');
  shown.resize(GetWindowTextW(hwnd, shown.data(), static_cast<int>(shown.size())));
  EXPECT_EQ(shown.substr(shown.size() - 2), L"\U0001F600");
  EXPECT_EQ(w.title().value(), std::string(shell::max_title_characters - 1, 'a') + face);
}

TEST_F(Win32WindowUnmanagedOnADisplay, ShownHiddenMinimizedAndBack) {
  auto w = main();
  ASSERT_TRUE(w.show());
  ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hwnd) != FALSE; }));
  ASSERT_TRUE(w.minimize());
  ASSERT_TRUE(pump_until([&] { return IsIconic(hwnd) != FALSE; }));
  EXPECT_TRUE(w.is_minimized().value());
  EXPECT_TRUE(heard_event(shell::window_event_kind::minimized));
  // Focus leaves a minimized window where the player put it.
  ASSERT_TRUE(w.set_focus());
  EXPECT_TRUE(IsIconic(hwnd));

  ASSERT_TRUE(w.unminimize());
  ASSERT_TRUE(pump_until([&] { return !IsIconic(hwnd); }));
  EXPECT_TRUE(heard_event(shell::window_event_kind::restored));
  EXPECT_EQ(client_rect(hwnd), (RECT{0, 0, scaled(600), scaled(430)}));

  ASSERT_TRUE(w.hide());
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(w.is_visible().value());
  // Focus brings a hidden window back in front.
  ASSERT_TRUE(w.set_focus());
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

// The close box asks the application's listeners, which may keep the window (the close
// confirmation's "minimize to the tray"); otherwise it goes, and so does everything that named it.
TEST_F(Win32WindowUnmanagedOnADisplay, TheCloseBoxAsksTheListenersWhichMayKeepTheWindow) {
  auto w = main();
  ASSERT_TRUE(w.show());
  keep_open = true;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return heard_event(shell::window_event_kind::close_requested); }));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(d::window_exists(*s, "main"));

  keep_open = false;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd); }));
  EXPECT_TRUE(heard_event(shell::window_event_kind::destroyed));
  EXPECT_FALSE(d::window_exists(*s, "main"));
  auto gone = w.show();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "window main not found");
  EXPECT_EQ(gone.error().kind, shell::error_kind::not_found);
  // The last window gone ends the application's loop.
  EXPECT_TRUE(pump_until([] { return quit_posted; }));
}

}  // namespace

namespace {

// What the window asked of its webview.
struct webview_record {
  std::vector<std::pair<RECT, bool>> places;  // bounds, shown
  int focused = 0;
  std::vector<std::string> scripts;
  bool muted = false;
  bool closed = false;
};

class recording_webview final : public d::window_webview {
 public:
  explicit recording_webview(std::shared_ptr<webview_record> r) : r_(std::move(r)) {}
  void place(const RECT& bounds, bool visible) override { r_->places.emplace_back(bounds, visible); }
  void take_focus() override { ++r_->focused; }
  shell::result<void> run_script(std::string_view script) override {
    r_->scripts.emplace_back(script);
    return {};
  }
  std::string url() const override { return "https://www.korvane.com/vlmr/client/login.php"; }
  shell::result<void> set_muted(bool muted) override {
    r_->muted = muted;
    return {};
  }
  bool is_muted() const override { return r_->muted; }
  void* handle() override { return nullptr; }
  void close() override { r_->closed = true; }

 private:
  std::shared_ptr<webview_record> r_;
};

// The webview follows its window: it covers the page area at every size, hides with the window
// and while it is minimized, takes the keyboard focus the window gets, runs the window's scripts,
// and is closed before the window goes.
TEST_F(Win32WindowUnmanagedOnADisplay, TheWebviewCoversThePageAreaAndFollowsTheWindow) {
  auto record = std::make_shared<webview_record>();
  s->native->windows.front()->web = std::make_unique<recording_webview>(record);
  auto w = main();
  auto placed = [&](bool shown) {
    return !record->places.empty() && record->places.back().first == client_rect(hwnd) &&
           record->places.back().second == shown;
  };

  ASSERT_TRUE(w.show());
  EXPECT_TRUE(pump_until([&] { return placed(true); })) << "shown";
  ASSERT_TRUE(w.set_resizable(true));
  ASSERT_TRUE(w.set_maximizable(true));
  ASSERT_TRUE(w.maximize());
  EXPECT_TRUE(pump_until([&] { return IsZoomed(hwnd) && placed(true); })) << "maximized";
  EXPECT_GT(record->places.back().first.right, scaled(600));
  ASSERT_TRUE(w.minimize());
  EXPECT_TRUE(pump_until([&] { return !record->places.empty() && !record->places.back().second; }))
      << "minimized";
  ASSERT_TRUE(w.unminimize());
  EXPECT_TRUE(pump_until([&] { return !IsIconic(hwnd) && placed(true); })) << "restored";
  ASSERT_TRUE(w.hide());
  EXPECT_TRUE(pump_until([&] { return !record->places.empty() && !record->places.back().second; }))
      << "hidden";
  ASSERT_TRUE(w.show());
  SetFocus(hwnd);
  EXPECT_TRUE(pump_until([&] { return record->focused > 0; }));

  ASSERT_TRUE(w.eval("document.title"));
  ASSERT_TRUE(w.release_pointer());
  ASSERT_EQ(record->scripts.size(), 2u);
  EXPECT_EQ(record->scripts[0], "document.title");
  EXPECT_NE(record->scripts[1].find("exitPointerLock"), std::string::npos);
  EXPECT_EQ(w.url().value(), "https://www.korvane.com/vlmr/client/login.php");
  ASSERT_TRUE(w.with_webview([](shell::native_webview& view) { (void)view.set_muted(true); }));
  EXPECT_TRUE(record->muted);

  DestroyWindow(hwnd);
  EXPECT_TRUE(record->closed);
}

}  // namespace
