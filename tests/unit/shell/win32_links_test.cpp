// Links on Win32, run under wine: one argument written so that it is read back as itself, and an
// address handed to explorer reaching the desktop's handler (a stand-in xdg-open that records what
// it is given) as it was written.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "win32/command_line.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;
using namespace std::chrono_literals;

namespace {

std::vector<std::wstring> read_back(const std::wstring& command_line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> out;
  if (!argv) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

TEST(Win32Links, OneArgumentIsReadBackAsItself) {
  struct row {
    std::wstring arg;
    std::wstring written;
  };
  const std::vector<row> rows = {
      {L"https://www.korvane.com/service/?a=1&b=2", L"https://www.korvane.com/service/?a=1&b=2"},
      {L"", L"\"\""},
      {L"C:\\Program Files\\x", L"\"C:\\Program Files\\x\""},
      {L"a b\\", L"\"a b\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\\\"b c", L"\"a\\\\\\\\\\\"b c\""},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"tab\there", L"\"tab\there\""},
      {L"中文 地址", L"\"中文 地址\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.written));
    const auto written = d::quote_argument(r.arg);
    EXPECT_EQ(written, r.written);
    // As the handler's C runtime reads its command line, after the program's own name.
    const auto args = read_back(L"explorer.exe " + written);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], r.arg);
  }
}

TEST(Win32Links, RefusesWhatIsNoAddress) {
  // The portable opener refuses empty addresses, NUL bytes and a leading "-" before this.
  for (std::string_view bad :
       {std::string_view("/select,C:\\"), std::string_view("/root,C:\\"), std::string_view("\xff\xfe")}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    auto opened = platform::launch_default_handler(bad, {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, shell::error_kind::invalid_argument);
  }
}

// Runs this thread's messages until `done` or a generous bound.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return true;
}

// The stand-in xdg-open (tests/windows/xdg-open) writes its arguments, one a line, to the file
// VLMR_XDG_OPEN_RECORD names, when ctest puts it first on wine's PATH.
TEST(Win32LinksWithTheHandler, AnAddressReachesItIntact) {
  const char* record = std::getenv("VLMR_XDG_OPEN_RECORD_WINDOWS");
  ASSERT_TRUE(record) << "run by ctest, which puts the stand-in xdg-open on the path";
  const std::filesystem::path file(record);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  const std::string address = "https://www.korvane.com/service/?a=1&b=%E4%B8%AD&c=d;e#top";
  const auto caller = std::this_thread::get_id();
  bool ended = false;
  bool ended_on_caller = false;
  auto opened = platform::launch_default_handler(address, [&] {
    ended = true;
    ended_on_caller = std::this_thread::get_id() == caller;
  });
  ASSERT_TRUE(opened) << opened.error().message;
  // The stand-in writes its record under another name and then renames it: whole once it is there.
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(file); }, 60s))
      << "the handler was not started";
  std::ifstream in(file);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  EXPECT_EQ(args, std::vector<std::string>{address});
  ASSERT_TRUE(pump_until([&] { return ended; }, 60s)) << "the handler's end was not told";
  EXPECT_TRUE(ended_on_caller);
  std::filesystem::remove(file, ignored);
}

}  // namespace
