// One instance per session on Win32, run under wine: what the running instance reads of a
// launch's message, and a second launch of this very program handing over to the first.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.hpp"
#include "win32/single_instance.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;

namespace {

// The struct only borrows the bytes, so the buffer behind `data` must outlive every read of the
// message. The const_cast is there because lpData is declared as a plain void pointer.
COPYDATASTRUCT message_of(ULONG_PTR tag, const void* data, std::size_t bytes) {
  COPYDATASTRUCT c{};
  c.dwData = tag;
  c.cbData = static_cast<DWORD>(bytes);
  c.lpData = const_cast<void*>(data);
  return c;
}

TEST(Win32SingleInstance, ALaunchsMessageIsReadOnlyWhenItIsOne) {
  const std::wstring two = d::launch_message({L"--x", L"中文 arg"});
  // Sizes in these messages are bytes, and a Windows wchar_t is two of them, hence the doubling of
  // size().
  auto read = d::read_launch_message(message_of(d::launch_message_tag, two.data(), two.size() * 2));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (std::vector<std::string>{"--x", "中文 arg"}));
  // No data with size zero is a launch without arguments and reads as an empty list; null data
  // with a size of 4 is refused below.
  auto none = d::read_launch_message(message_of(d::launch_message_tag, nullptr, 0));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // size() leaves out the terminator that the string keeps behind its text, so the message ends
  // right after the c.
  const std::wstring unended = L"abc";
  // 0xD800 opens a surrogate pair, and b cannot complete it. The closing 0 is present, so the row
  // is not refused for a missing end.
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  std::wstring many;
  // The loop runs to the bound inclusive, which makes one argument too many: a bound of 4 would
  // give 5.
  for (std::size_t i = 0; i <= d::max_launch_arguments; ++i) many += std::wstring(L"a") + L'\0';
  // Just over the bound: if it were 1000 bytes, this would be 500 letters and a terminator, 1002
  // bytes.
  const std::wstring huge = std::wstring(d::max_launch_bytes / 2, L'a') + L'\0';
  const char odd[] = {'a', 0, 0};
  struct row {
    const char* what;
    COPYDATASTRUCT message;
  };
  // The rows point into the buffers above, which therefore have to stay alive and unchanged until
  // the loop below is done.
  const std::vector<row> rows = {
      {"another tag", message_of(d::launch_message_tag + 1, two.data(), two.size() * 2)},
      {"longer than the bound", message_of(d::launch_message_tag, huge.data(), huge.size() * 2)},
      {"cut in a character", message_of(d::launch_message_tag, odd, 3)},
      {"no data for its size", message_of(d::launch_message_tag, nullptr, 4)},
      {"a last argument without its end",
       message_of(d::launch_message_tag, unended.data(), unended.size() * 2)},
      {"not UTF-16", message_of(d::launch_message_tag, lone_surrogate, sizeof lone_surrogate)},
      {"too many arguments", message_of(d::launch_message_tag, many.data(), many.size() * 2)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(d::read_launch_message(r.message));
  }
}

// A name of this test run's own, so that runs beside each other do not meet.
std::string test_identifier() {
  // A child process has another process id and would compute another name, so the hand-over test
  // passes its name on through the environment.
  return "vlmr.test.instance." + std::to_string(GetCurrentProcessId());
}

TEST(Win32SingleInstance, TheClaimIsTheSessionsAndGoesWithItsHolder) {
  const auto id = test_identifier();
  auto first = d::instance_claim::make(id, [] {});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ((*first)->current_role(), d::instance_claim::role::primary);
  // The holder is visible as a message-only window, which is found only under HWND_MESSAGE, by a
  // class named after the identifier. Widening the name char by char works because it is plain
  // ASCII.
  EXPECT_TRUE(FindWindowExW(HWND_MESSAGE, nullptr,
                            (std::wstring(id.begin(), id.end()) + L".instance").c_str(), nullptr));
  // Lets go of the claim while the result object lives on, so the next make shows that the name is
  // free again.
  first->reset();
  auto again = d::instance_claim::make(id, [] {});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->current_role(), d::instance_claim::role::primary);
  // A name no claim can carry: every launch then runs on its own.
  auto odd = d::instance_claim::make("a\\b", [] {});
  // Such a name is not an error: make succeeds, and the role tells the caller that nothing is
  // shared.
  ASSERT_TRUE(odd);
  EXPECT_EQ((*odd)->current_role(), d::instance_claim::role::alone);
}

// The later launch: this program again, started by the test below, which names the claim.
TEST(Win32SingleInstance, DISABLED_LaterLaunch) {
  const char* id = std::getenv("VLMR_INSTANCE_TEST_ID");
  ASSERT_TRUE(id);
  auto s = std::make_shared<d::app_state>();
  s->ctx.config.identifier = id;
  bool set_up = false;
  s->second_launch = [](shell::app&) { ADD_FAILURE() << "the later launch ran the hook itself"; };
  s->setup = [&](shell::app&) -> shell::result<void> {
    set_up = true;
    // Should setup run after all, this ends the loop, so the mistake shows as a failed expectation
    // and not as a hang.
    platform::request_exit(*s, 3);
    return {};
  };
  auto code = platform::run_loop(*s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(set_up) << "the later launch started an application of its own";
}

TEST(Win32SingleInstance, ALaterLaunchHandsOverToTheRunningOne) {
  const auto id = test_identifier();
  // CreateProcessW below gets no environment block, so the child inherits this variable.
  SetEnvironmentVariableW(L"VLMR_INSTANCE_TEST_ID", std::wstring(id.begin(), id.end()).c_str());
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command_line = L"\"" + std::wstring(self) +
                              L"\" --gtest_also_run_disabled_tests "
                              L"--gtest_filter=Win32SingleInstance.DISABLED_LaterLaunch";

  auto s = std::make_shared<d::app_state>();
  s->ctx.config.identifier = id;
  int second_launches = 0;
  bool on_ui = false;
  PROCESS_INFORMATION child{};
  std::thread watcher;
  // Starts as a failure, so a child that never ran cannot pass for one that succeeded.
  DWORD child_code = 1;
  s->second_launch = [&](shell::app&) {
    ++second_launches;
    on_ui = s->on_ui_thread();
    platform::request_exit(*s, 0);
  };
  s->setup = [&](shell::app&) -> shell::result<void> {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(self, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child))
      return shell::fail("cannot start the later launch");
    // Should the hand-over not come, the launch's end ends this run too: a failure, not a hang.
    watcher = std::thread([&] {
      WaitForSingleObject(child.hProcess, INFINITE);
      GetExitCodeProcess(child.hProcess, &child_code);
      // The watcher runs on its own thread, so it leaves the look at `running` and the exit
      // request to the UI thread.
      platform::post_to_ui(*s, [&] {
        if (s->running) platform::request_exit(*s, 7);
      });
    });
    return {};
  };
  auto code = platform::run_loop(*s);
  // The thread uses this function's locals by reference, and child_code is settled only once it
  // ends. The join and the closing of handles come before the first ASSERT, which would return
  // early and skip them.
  if (watcher.joinable()) watcher.join();
  if (child.hProcess) {
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
  }
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << "the running instance heard of no later launch";
  EXPECT_EQ(second_launches, 1);
  EXPECT_TRUE(on_ui);
  // The child's exit code is that of its own test run, so 0 means its expectations held too.
  EXPECT_EQ(child_code, 0u) << "the later launch failed";
}

}  // namespace
