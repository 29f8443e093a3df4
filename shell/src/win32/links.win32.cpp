// Opening addresses with the desktop's default handler: Windows' explorer, given the address as its
// one argument, hands it to the program the player chose for it.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop.hpp"
#include "win32/command_line.hpp"
#include "win32/wide_text.hpp"

namespace shell {

namespace detail {

std::wstring quote_argument(std::wstring_view arg) {
  // Quotes only where needed: explorer reads a bare address as the C runtime does.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, and the quote escaped.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // And before the closing quote.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace detail

namespace {

constexpr wchar_t reaper_class[] = L"shell.link_reaper";
constexpr UINT handler_ended = WM_APP + 1;

// A handler started with `ended` to call: its process, and the wait on it.
struct started {
  HANDLE process = nullptr;
  HANDLE wait = nullptr;
  HWND reaper = nullptr;  // the calling thread's window, where `ended` runs
  std::function<void()> ended;
  ~started() {
    // The wait is done (it ran once) or was never set up; it is released without waiting for it.
    if (wait) UnregisterWait(wait);
    if (process) CloseHandle(process);
  }
};

LRESULT CALLBACK reaper_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == handler_ended) {
    std::unique_ptr<started> done(reinterpret_cast<started*>(lparam));
    if (done->ended) done->ended();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Each thread that asks gets `ended` back on a message-only window of its own: modal loops
// (dialogs, menus) dispatch window messages, where thread messages would be lost.
HWND thread_reaper() {
  struct window {
    HWND hwnd = nullptr;
    ~window() {
      if (hwnd) DestroyWindow(hwnd);
    }
  };
  thread_local window w;
  if (w.hwnd) return w.hwnd;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = reaper_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = reaper_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  w.hwnd = CreateWindowExW(0, reaper_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  return w.hwnd;
}

void CALLBACK on_process_end(void* data, BOOLEAN) {
  auto* s = static_cast<started*>(data);
  // A thread that has ended takes no message: its handler's end goes unsaid.
  if (!PostMessageW(s->reaper, handler_ended, 0, reinterpret_cast<LPARAM>(s))) {
    s->ended = nullptr;
    // Released on this pool thread, without waiting for the wait this runs in.
    CloseHandle(s->process);
    s->process = nullptr;
  }
}

std::wstring explorer_path() {
  wchar_t dir[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(dir, MAX_PATH + 1);
  std::wstring path = n > 0 && n <= MAX_PATH ? std::wstring(dir, n) : std::wstring(L"C:\\Windows");
  if (path.back() != L'\\') path += L'\\';
  return path + L"explorer.exe";
}

}  // namespace

namespace platform {

using namespace detail;

// The portable opener has refused empty addresses, NUL bytes and a leading "-". `ended` comes back
// through the calling thread's loop: every caller is on the UI thread.
result<void> launch_default_handler(std::string_view address, std::function<void()> ended) {
  // explorer reads a leading "/" as one of its options ("/select,...", "/root,...").
  if (address.empty() || address.front() == '/')
    return fail(error_kind::invalid_argument, "not an address: " + std::string(address));
  auto wide = to_wide(address);
  if (!wide) return fail(error_kind::invalid_argument, "the address is not valid UTF-8");

  // By its full path: a program named explorer in the working folder is not the desktop's.
  const std::wstring program = explorer_path();
  std::wstring command_line = quote_argument(program) + L" " + quote_argument(*wide);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No handle of ours is inherited; the handler's own window is its business.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info))
    return fail("cannot start explorer (" + system_message(GetLastError()) + ")");
  CloseHandle(info.hThread);
  if (!ended) {
    CloseHandle(info.hProcess);
    return {};
  }
  auto s = std::make_unique<started>();
  s->process = info.hProcess;
  s->reaper = thread_reaper();
  s->ended = std::move(ended);
  if (!s->reaper || !RegisterWaitForSingleObject(&s->wait, s->process, on_process_end, s.get(), INFINITE,
                                                 WT_EXECUTEONLYONCE)) {
    // Started all the same; only its end goes unsaid. Said now, so that no count stays up.
    s->wait = nullptr;
    auto fn = std::move(s->ended);
    fn();
    return {};
  }
  s.release();  // the wait's now; the reaper's window frees it
  return {};
}

}  // namespace platform

}  // namespace shell
