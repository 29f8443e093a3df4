// One running instance per session on Win32.
//
// The claim is a named mutex in the session's own namespace ("Local\"), owned by the running
// instance's UI thread: it goes with the process, however it ends (an abandoned mutex is taken
// over by the next launch). A later launch finds the running instance's hidden window by its
// class among the message-only windows, lets it take the foreground, and sends it its arguments with
// WM_COPYDATA; the running instance replies at once and runs its hook from its own loop.

#include "win32/single_instance.hpp"

// After windows.h (through the header), which it builds on.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "win32/wide_text.hpp"

namespace shell::detail {

namespace {

constexpr UINT run_second_launch = WM_APP + 1;

// How long a later launch waits for the running instance: to make its window after its claim, to
// reply, or to end.
constexpr auto hand_over_time = std::chrono::seconds(10);
constexpr UINT answer_time_ms = 5000;

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

bool usable_identifier(const std::string& id) {
  // Kernel object names take no backslash after the namespace; window classes at most 256 characters.
  return !id.empty() && id.size() <= 200 && id.find_first_of("\\/") == std::string::npos &&
         id.find('\0') == std::string::npos;
}

std::vector<std::wstring> own_arguments() {
  std::vector<std::wstring> out;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return out;
  for (int i = 1; i < count; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

}  // namespace

std::wstring launch_message(const std::vector<std::wstring>& arguments) {
  std::wstring out;
  for (const auto& a : arguments) {
    out += a.substr(0, a.find(L'\0'));
    out += L'\0';
  }
  return out;
}

result<std::vector<std::string>> read_launch_message(const COPYDATASTRUCT& data) {
  if (data.dwData != launch_message_tag) return fail(error_kind::invalid_argument, "not a launch's message");
  if (data.cbData > max_launch_bytes)
    return fail(error_kind::invalid_argument,
                "a launch's message longer than " + std::to_string(max_launch_bytes) + " bytes");
  if (data.cbData % sizeof(wchar_t) != 0)
    return fail(error_kind::invalid_argument, "a launch's message cut in a character");
  if (data.cbData > 0 && !data.lpData)
    return fail(error_kind::invalid_argument, "a launch's message without its data");
  // Copied out: the sender's buffer need not be aligned for wide characters.
  std::wstring text(data.cbData / sizeof(wchar_t), L'\0');
  if (data.cbData > 0) std::memcpy(text.data(), data.lpData, data.cbData);
  if (!text.empty() && text.back() != L'\0')
    return fail(error_kind::invalid_argument, "a launch's message whose last argument does not end");
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find(L'\0', at);
    if (out.size() == max_launch_arguments)
      return fail(error_kind::invalid_argument,
                  "a launch's message with more than " + std::to_string(max_launch_arguments) + " arguments");
    auto arg = to_utf8(std::wstring_view(text).substr(at, end - at));
    if (!arg) return fail(error_kind::invalid_argument, "a launch's message that is not UTF-16 text");
    out.push_back(std::move(*arg));
    at = end + 1;
  }
  return out;
}

result<std::unique_ptr<instance_claim>> instance_claim::make(const std::string& identifier,
                                                             std::function<void()> on_second_launch) {
  std::unique_ptr<instance_claim> claim(new instance_claim);
  claim->on_second_launch_ = std::move(on_second_launch);
  auto id = to_wide(identifier);
  if (!id || !usable_identifier(identifier)) {
    say("the identifier " + identifier + " cannot name a running instance; this launch runs on its own");
    return claim;
  }
  claim->class_name_ = *id + L".instance";
  const std::wstring mutex_name = L"Local\\" + *id + L".instance";
  claim->mutex_ = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (!claim->mutex_) {
    say("cannot claim the running instance (" + system_message(GetLastError()) +
        "); this launch runs on its own");
    return claim;
  }

  const auto deadline = std::chrono::steady_clock::now() + hand_over_time;
  const std::wstring message = launch_message(own_arguments());
  // Its window may still be to come, or it may be ending: wait for it to let go, a little at a time.
  DWORD wait_ms = 0;
  for (;;) {
    // Free, or left by an instance that ended without letting go: ours.
    const DWORD waited = WaitForSingleObject(claim->mutex_, wait_ms);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      claim->owned_ = true;
      if (auto opened = claim->open_window(); !opened) return std::unexpected(opened.error());
      claim->role_ = role::primary;
      return claim;
    }
    if (waited != WAIT_TIMEOUT) {
      say("cannot claim the running instance (" + system_message(GetLastError()) +
          "); this launch runs on its own");
      return claim;
    }
    if (HWND running = FindWindowExW(HWND_MESSAGE, nullptr, claim->class_name_.c_str(), nullptr)) {
      // The running instance may bring its window to the front: this launch is the player's.
      DWORD pid = 0;
      GetWindowThreadProcessId(running, &pid);
      if (pid) AllowSetForegroundWindow(pid);
      COPYDATASTRUCT data{};
      data.dwData = launch_message_tag;
      data.cbData = static_cast<DWORD>(message.size() * sizeof(wchar_t));
      data.lpData = const_cast<wchar_t*>(message.data());
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                              SMTO_ABORTIFHUNG | SMTO_BLOCK, answer_time_ms, &answer) &&
          answer == TRUE) {
        claim->role_ = role::handed_over;
        return claim;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(error_kind::unavailable, "another instance of the program is running but does not answer");
    wait_ms = 100;
  }
}

result<void> instance_claim::open_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name_.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the running instance's window class (" + system_message(GetLastError()) +
                ")");
  // Message-only: found by its class among those (FindWindowExW), and out of every broadcast.
  window_ =
      CreateWindowExW(0, class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
  if (!window_)
    return fail("cannot make the running instance's window (" + system_message(GetLastError()) + ")");
  return {};
}

instance_claim::~instance_claim() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (mutex_) {
    if (owned_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

LRESULT CALLBACK instance_claim::proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<instance_claim*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // The sender waits for this reply: the hook runs afterwards, from the loop. The program
    // takes no options, so a launch's arguments, once read, ask for nothing more.
    if (!data || !read_launch_message(*data)) return FALSE;
    PostMessageW(hwnd, run_second_launch, 0, 0);
    return TRUE;
  }
  if (message == run_second_launch) {
    if (self->on_second_launch_) self->on_second_launch_();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace shell::detail
