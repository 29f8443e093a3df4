// The UI thread's loop of the Windows backend, run for real (under wine on the build machine):
// posted tasks, timers, nested loops, run and exit.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;
using namespace std::chrono_literals;

namespace {

// An application with no window whose setup step is `setup`; run_loop runs it on this thread.
std::shared_ptr<d::app_state> make_app(std::function<void(d::app_state&)> setup) {
  auto s = std::make_shared<d::app_state>();
  s->setup = [raw = s.get(), setup = std::move(setup)](shell::app&) -> shell::result<void> {
    setup(*raw);
    return {};
  };
  return s;
}

// Runs a loop of its own until `done`, as a modal dialog does, handing WM_QUIT on to the loop
// around it.
void nested_loop(const bool& done) {
  MSG msg;
  while (!done) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (got == -1) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST(Win32Loop, TasksPostedFromOtherThreadsRunOnTheUiThreadInOrder) {
  constexpr int posters = 4, each = 500;
  struct ran_task {
    int poster, n;
    bool on_ui;
  };
  std::vector<ran_task> ran;
  std::thread coordinator;
  APTTYPE apartment{};
  auto s = make_app([&](d::app_state& s) {
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&apartment, &qualifier))) apartment = APTTYPE_CURRENT;
    coordinator = std::thread([&s, &ran] {
      std::vector<std::thread> threads;
      for (int p = 0; p < posters; ++p)
        threads.emplace_back([&s, &ran, p] {
          for (int n = 0; n < each; ++n)
            EXPECT_TRUE(platform::post_to_ui(s, [&s, &ran, p, n] {
              ran.push_back({p, n, s.on_ui_thread()});
            }));
        });
      for (auto& t : threads) t.join();
      platform::request_exit(s, 0);
    });
  });
  auto code = platform::run_loop(*s);
  coordinator.join();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(apartment, APTTYPE_MAINSTA);
  ASSERT_EQ(ran.size(), std::size_t(posters * each));
  std::vector<int> next(posters, 0);
  for (const auto& r : ran) {
    EXPECT_TRUE(r.on_ui);
    EXPECT_EQ(r.n, next[r.poster]++) << "poster " << r.poster;
  }
}

// A task that runs a loop of its own (a dialog) does not reorder what waits behind it: the tasks
// queued before the loop, then those posted during it, and timers still fire there.
TEST(Win32Loop, NestedLoopsGoOnInOrder) {
  std::vector<std::string> ran;
  auto s = make_app([&](d::app_state& s) {
    platform::post_to_ui(s, [&] {
      ran.push_back("dialog opens");
      bool done = false;
      int left = 2;
      auto finish = [&] {
        if (--left == 0) done = true;
      };
      auto slot = std::make_shared<d::timer_slot>();
      slot->ui_thread = s.ui_thread;
      slot->fn = [&] {
        ran.push_back("timer");
        finish();
      };
      platform::start_timer(s, slot, 0ms);
      std::thread([&s, &ran, &finish] {
        platform::post_to_ui(s, [&] {
          ran.push_back("posted during the dialog");
          finish();
        });
      }).join();
      nested_loop(done);
      ran.push_back("dialog closes");
      platform::request_exit(s, 0);
    });
    platform::post_to_ui(s, [&] { ran.push_back("queued behind the dialog"); });
  });
  auto code = platform::run_loop(*s);
  ASSERT_TRUE(code) << code.error().message;
  ASSERT_EQ(ran.size(), 5u);
  EXPECT_EQ(ran[0], "dialog opens");
  EXPECT_EQ(ran[1], "queued behind the dialog");
  EXPECT_EQ(ran[4], "dialog closes");
  // The timer and the late task may come in either order; both inside the dialog's loop.
  EXPECT_TRUE((ran[2] == "timer" && ran[3] == "posted during the dialog") ||
              (ran[3] == "timer" && ran[2] == "posted during the dialog"));
}

// The exit asked for while a modal dialog is open ends the dialog's loop too, not only once the
// player has answered it; and timers and tasks run inside that loop meanwhile. Wine makes such
// windows only on an X display: the build runs this suite on an Xvfb of its own.
TEST(Win32LoopOnADisplay, AnExitEndsAnOpenDialog) {
  // An empty dialog: no controls, no menu, the default class, no title.
  struct alignas(DWORD) {
    DLGTEMPLATE head{WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, 100, 60};
    WORD menu = 0, window_class = 0, title = 0;
  } dialog;
  INT_PTR answered = -2;
  bool ticked_in_dialog = false;
  static bool dialog_open;
  dialog_open = false;
  auto s = make_app([&](d::app_state& s) {
    platform::post_to_ui(s, [&] {
      auto slot = std::make_shared<d::timer_slot>();
      slot->ui_thread = s.ui_thread;
      slot->fn = [&] {
        ticked_in_dialog = dialog_open;
        std::thread([&s] { platform::request_exit(s, 4); }).detach();
      };
      platform::start_timer(s, slot, 10ms);
      answered = DialogBoxIndirectParamW(
          GetModuleHandleW(nullptr), &dialog.head, nullptr,
          [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message != WM_INITDIALOG) return FALSE;
            dialog_open = true;
            return TRUE;
          },
          0);
    });
  });
  auto code = platform::run_loop(*s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 4);
  EXPECT_TRUE(ticked_in_dialog);
  EXPECT_NE(answered, -2) << "the dialog never returned";
  EXPECT_NE(answered, -1) << "the dialog did not open (error " << GetLastError() << ")";
}

// Queued before the end, a task runs before run returns; posted after it, it is refused and its
// closure freed unrun, from any thread.
TEST(Win32Loop, PostsAfterTheEndAreRefused) {
  bool late_ran = false;
  auto s = make_app([&](d::app_state& s) {
    platform::request_exit(s, 0);
    EXPECT_TRUE(platform::post_to_ui(s, [&] { late_ran = true; }));
  });
  ASSERT_TRUE(platform::run_loop(*s));
  EXPECT_TRUE(late_ran);

  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool refused_ran = false;
  EXPECT_FALSE(platform::post_to_ui(*s, [&refused_ran, held = std::move(held)] { refused_ran = true; }));
  EXPECT_TRUE(watch.expired());
  std::thread([&] { EXPECT_FALSE(platform::post_to_ui(*s, [&refused_ran] { refused_ran = true; })); }).join();
  EXPECT_FALSE(refused_ran);
}

// Timers fire by deadline, then in the order they were started, never before their time; one
// stopped before its turn never fires, even when it is due in the same turn as the one that stops
// it; one still waiting at the end is dropped, and none starts once the loop has ended.
TEST(Win32Loop, TimersFireInOrderAndAStoppedOneNever) {
  using clock = std::chrono::steady_clock;
  struct fired {
    std::string name;
    clock::duration after;
  };
  const std::vector<std::string> expected{"0", "20 first", "20 third", "30", "40", "40 then 0"};
  std::vector<fired> order;
  std::vector<std::shared_ptr<d::timer_slot>> slots;
  std::shared_ptr<d::timer_slot> forever;
  d::app_state* app = nullptr;
  clock::time_point started;
  std::function<std::shared_ptr<d::timer_slot>(std::string, std::chrono::milliseconds, std::function<void()>)>
      start = [&](std::string name, std::chrono::milliseconds delay, std::function<void()> then) {
        auto slot = std::make_shared<d::timer_slot>();
        slot->ui_thread = app->ui_thread;
        slot->fn = [&, name, then = std::move(then)] {
          order.push_back({name, clock::now() - started});
          if (then) then();
          // Ends once as many have fired as should: one too many shows in the names.
          if (order.size() == expected.size()) platform::request_exit(*app, 0);
        };
        platform::start_timer(*app, slot, delay);
        slots.push_back(slot);
        return slot;
      };
  auto s = make_app([&](d::app_state& s) {
    app = &s;
    started = clock::now();
    start("0", 0ms, {});
    auto stopped_later = std::make_shared<std::shared_ptr<d::timer_slot>>();
    start("20 first", 20ms, [&, stopped_later] { platform::stop_timer(**stopped_later); });
    start("40", 40ms, [&] { start("40 then 0", 0ms, {}); });
    start("30", 30ms, {});
    auto stopped = start("10 stopped", 10ms, {});
    *stopped_later = start("20 second, stopped by the first", 20ms, {});
    start("20 third", 20ms, {});
    platform::stop_timer(*stopped);
    EXPECT_EQ(stopped->source, 0u);
    forever = std::make_shared<d::timer_slot>();
    forever->ui_thread = s.ui_thread;
    forever->fn = [&] { order.push_back({"forever", {}}); };
    platform::start_timer(s, forever, 1h);
    EXPECT_NE(forever->source, 0u);
  });
  ASSERT_TRUE(platform::run_loop(*s));
  std::vector<std::string> names;
  for (const auto& f : order) names.push_back(f.name);
  EXPECT_EQ(names, expected);
  const std::pair<const char*, std::chrono::milliseconds> bounds[] = {
      {"20 first", 20ms}, {"30", 30ms}, {"40", 40ms}, {"40 then 0", 40ms}};
  for (const auto& [name, at_least] : bounds)
    for (const auto& f : order) {
      if (f.name == name) {
        EXPECT_GE(f.after, at_least) << name;
      }
    }
  for (const auto& slot : slots) EXPECT_EQ(slot->source, 0u);
  EXPECT_EQ(forever->source, 0u);
  EXPECT_FALSE(forever->fn);

  auto late = std::make_shared<d::timer_slot>();
  late->ui_thread = std::this_thread::get_id();
  late->fn = [] {};
  platform::start_timer(*s, late, 0ms);
  EXPECT_EQ(late->source, 0u);
  EXPECT_FALSE(late->fn);
}

// What run answers: the exit code asked for, from the UI thread or another; a start-up that fails
// ends the run with its error, and what started is stopped.
struct run_case {
  const char* what;
  int code;
  bool from_worker;
  const char* failing_service;  // a service whose start fails; null: none
  bool failing_setup;
  const char* error;  // part of the error run answers; null: it answers `code`
};

class counted_service final : public shell::service {
 public:
  counted_service(std::string name, bool fails, int& stops)
      : name_(std::move(name)), fails_(fails), stops_(stops) {}
  std::string_view name() const override { return name_; }
  shell::result<void> start(shell::app&) override {
    if (fails_) return shell::fail("no device");
    return {};
  }
  void stop() override { ++stops_; }

 private:
  std::string name_;
  bool fails_;
  int& stops_;
};

class Win32Run : public ::testing::TestWithParam<run_case> {};

TEST_P(Win32Run, AnswersTheExitCodeOrTheStartError) {
  const auto& c = GetParam();
  int stops = 0;
  bool setup_ran = false;
  std::thread worker;
  auto s = std::make_shared<d::app_state>();
  s->services.push_back(std::make_unique<counted_service>("first", false, stops));
  if (c.failing_service)
    s->services.push_back(std::make_unique<counted_service>(c.failing_service, true, stops));
  s->setup = [&, raw = s.get()](shell::app&) -> shell::result<void> {
    setup_ran = true;
    if (c.failing_setup) return shell::fail("no profile");
    if (c.from_worker)
      worker = std::thread([raw, code = c.code] { platform::request_exit(*raw, code); });
    else
      platform::request_exit(*raw, c.code);
    return {};
  };
  auto got = platform::run_loop(*s);
  if (worker.joinable()) worker.join();
  if (c.error) {
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
    EXPECT_EQ(setup_ran, c.failing_setup);
  } else {
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.code);
  }
  EXPECT_EQ(stops, c.failing_service ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32Run,
    ::testing::Values(run_case{"zero_on_the_ui_thread", 0, false, nullptr, false, nullptr},
                      run_case{"three_on_the_ui_thread", 3, false, nullptr, false, nullptr},
                      run_case{"three_from_a_worker", 3, true, nullptr, false, nullptr},
                      run_case{"fatal_code_from_a_worker", 101, true, nullptr, false, nullptr},
                      run_case{"service_fails", 0, false, "tray", false,
                               "service tray failed to start: no device"},
                      run_case{"setup_fails", 0, false, nullptr, true, "setup failed: no profile"}),
    [](const auto& info) { return std::string(info.param.what); });

// A thread already in the multithreaded apartment cannot host the UI.
TEST(Win32Run, RefusesWhatItCannotHost) {
  std::thread([] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    auto s = make_app([](d::app_state&) {});
    auto got = platform::run_loop(*s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, shell::error_kind::unavailable);
    EXPECT_NE(got.error().message.find("single-threaded COM apartment"), std::string::npos);
    CoUninitialize();
  }).join();
}

}  // namespace
