// Without the WebView2 Runtime, an application with a window tells the player in Chinese, opens
// the runtime's download page when asked, and ends with 101 and its line on stderr. Run under
// wine on an X display, in a prefix where no runtime is registered, with a stand-in xdg-open that
// records what wine's browser hands it.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/app_state.hpp"
#include "win32/backend.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;

namespace {

std::shared_ptr<d::app_state> app_with_a_window() {
  auto s = std::make_shared<d::app_state>();
  s->ctx.config.product_name = "Vellmora";
  shell::window_config main;
  main.label = "main";
  main.url = "https://www.korvane.com/vlmr/client/login.php";
  s->ctx.config.windows.push_back(main);
  return s;
}

struct dialog_seen {
  HWND dialog = nullptr;
  std::wstring texts;  // every child's text, one a line
};

BOOL CALLBACK collect_text(HWND child, LPARAM data) {
  wchar_t text[512]{};
  GetWindowTextW(child, text, 512);
  reinterpret_cast<dialog_seen*>(data)->texts += std::wstring(text) + L"\n";
  return TRUE;
}

BOOL CALLBACK find_dialog(HWND hwnd, LPARAM data) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64]{};
  GetClassNameW(hwnd, cls, 64);
  if (pid != GetCurrentProcessId() || std::wstring(cls) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
  reinterpret_cast<dialog_seen*>(data)->dialog = hwnd;
  return FALSE;
}

// As the player: waits for the dialog, says on stderr what it shows, and presses `button`.
void answer_dialog(int button) {
  dialog_seen seen;
  while (!seen.dialog) {
    EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&seen));
    if (!seen.dialog) Sleep(20);  // polls for the window; there is no event to wait on from here
  }
  EnumChildWindows(seen.dialog, collect_text, reinterpret_cast<LPARAM>(&seen));
  const bool says = seen.texts.find(L"缺少 Microsoft Edge WebView2 运行时") != std::wstring::npos &&
                    seen.texts.find(L"下载 WebView2 运行时") != std::wstring::npos &&
                    seen.texts.find(L"退出") != std::wstring::npos;
  std::fprintf(stderr, says ? "the dialog names the missing runtime\n" : "the dialog says something else\n");
  std::fflush(stderr);
  SendMessageW(GetDlgItem(seen.dialog, button), BM_CLICK, 0, 0);
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Win32MissingRuntimeOnADisplay, TheDialogOpensTheDownloadPageAndTheProgramEndsWith101) {
  const char* record = std::getenv("VLMR_XDG_OPEN_RECORD_WINDOWS");
  ASSERT_NE(record, nullptr) << "run through the build's test entry, which sets the stand-in xdg-open";
  DeleteFileA(record);
  EXPECT_EXIT(
      {
        std::thread(answer_dialog, 100).detach();
        auto s = app_with_a_window();
        (void)platform::run_loop(*s);
      },
      testing::ExitedWithCode(101),
      "the dialog names the missing runtime\n.*no Microsoft Edge WebView2 Runtime is installed");
  // Wine hands the address to the desktop's handler after the program has gone; its record
  // appears whole once written.
  std::string opened;
  while ((opened = read_file(record)).empty()) Sleep(50);
  EXPECT_EQ(opened, "https://developer.microsoft.com/microsoft-edge/webview2/\n");
}

}  // namespace
