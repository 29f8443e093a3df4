// The control channel and the UI thread's task window.

// Winsock before windows.h, which the channel's header brings.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "control.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "com.hpp"

namespace standin {

namespace {

// Carries one JSON object a line over a TCP socket to the test and brings the test's commands back
// to the UI thread. connect_control opens the socket once, sends the greeting and runs the set-up
// commands on the caller's thread, then leaves a detached reader behind. The reader cuts the bytes
// into lines and posts each command to the window that take_commands named, whose window procedure
// runs it. Answers and reports go straight out through send_line from whichever thread has them.
// send_lock guards the socket handle and sink_lock guards the command window and its runner.
constexpr UINT task_message = WM_APP + 1;
constexpr wchar_t task_class[] = L"VlmrStandinTasks";
// A command longer than this is a broken test, not a command.
constexpr std::size_t longest_line = 16 << 20;

std::mutex send_lock;
SOCKET channel = INVALID_SOCKET;
std::once_flag connected;
HRESULT connect_result = S_OK;

std::mutex sink_lock;
HWND command_window = nullptr;
std::function<void(const json&)> command_runner;

// Looks the module up by the address of this very function, so it finds the module this code is
// linked into, which need not be the executable. The reference count is left alone, so there is
// nothing to free.
HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == task_message) {
    // Takes back ownership of the box that post() released into the message, so the task is freed
    // once it has run.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Holds the lock for the whole line, so lines from two threads can't mix. send may take only part:
// of 1000 bytes it may accept 600, and the next turn offers the remaining 400.
void send_line(const std::string& line) {
  std::lock_guard lock(send_lock);
  if (channel == INVALID_SOCKET) return;
  std::size_t sent = 0;
  while (sent < line.size()) {
    const int n = send(channel, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) {
      // The test has gone: nothing more to say.
      closesocket(channel);
      channel = INVALID_SOCKET;
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

// Until take_commands has named a window, commands are dropped here. The runner is copied into the
// task because the task runs later, without sink_lock.
void hand_to_ui(json command) {
  std::lock_guard lock(sink_lock);
  if (!command_window) return;
  auto run = command_runner;
  post(command_window, [run, command = std::move(command)] { run(command); });
}

// Splits what came into lines and hands each command on; a line that is no command is reported.
void take_lines(std::string& pending, const std::function<void(json)>& run) {
  std::size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
    // catches along with anything lacking a string "cmd". Code further on can therefore read
    // command["cmd"] without checking.
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded() || !command.is_object() || !command.contains("cmd") ||
        !command["cmd"].is_string()) {
      report({{"event", "error"}, {"message", "not a command: " + line.substr(0, 200)}});
      continue;
    }
    run(std::move(command));
  }
  // All whole lines are gone by now, so this measures only an unfinished one and keeps it from
  // growing without end.
  if (pending.size() > longest_line) {
    report({{"event", "error"}, {"message", "a command line over 16 MiB"}});
    pending.clear();
  }
}

void read_commands(SOCKET socket, std::string pending) {
  char buffer[65536];
  // set_up may have read past the start command. Those lines are handled before the first recv,
  // which could otherwise block while they wait.
  take_lines(pending, hand_to_ui);
  for (;;) {
    const int n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    take_lines(pending, hand_to_ui);
  }
}

// The test's set-up before anything runs: its commands up to {"cmd": "start"} run at once, on this
// thread, so that what it sets holds from the first navigation on. Leaves what came after in `pending`.
void set_up(SOCKET socket, std::string& pending, const std::function<void(const json&)>& run_now) {
  // In milliseconds, for each recv and not for the set-up as a whole. If the time runs out or the
  // test hangs up, the loop ends and the process goes on as if started.
  DWORD patience = 60000;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
  bool started = false;
  char buffer[65536];
  while (!started) {
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos) {
      const int n = recv(socket, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Hands over one line at a time so that nothing after the start command is run here. With "A",
    // "start" and "B" waiting, A runs on this thread, start ends the loop, and B stays in
    // `pending` for the reader.
    std::string first = pending.substr(0, end + 1);
    pending.erase(0, end + 1);
    take_lines(first, [&](json command) {
      if (command["cmd"] == "start") {
        started = true;
        reply(command, json::object());
      } else {
        run_now(command);
      }
    });
  }
  // Zero means no time limit. Without this the reader would take a quiet minute for the end of the
  // connection and stop.
  patience = 0;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
}

HRESULT open_channel(const json& hello, const std::function<void(const json&)>& run_now) {
  wchar_t address[128];
  const DWORD length = GetEnvironmentVariableW(L"VLMR_STANDIN_CONTROL", address, 128);
  // Zero means unset or empty. A value that doesn't fit returns the size it needs, 128 or more,
  // and is treated the same way: no channel, but no error.
  if (length == 0 || length >= 128) return S_OK;
  const std::string text = utf8(address);
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return E_INVALIDARG;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(std::atoi(text.c_str() + colon + 1)));
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &to.sin_addr) != 1) return E_INVALIDARG;
  WSADATA data;
  if (const int error = WSAStartup(MAKEWORD(2, 2), &data)) return HRESULT_FROM_WIN32(error);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return HRESULT_FROM_WIN32(WSAGetLastError());
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    return HRESULT_FROM_WIN32(error);
  }
  // Sends small lines at once instead of letting the stack hold them back to fill a packet.
  BOOL no_delay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  {
    // Must come before the greeting, because send_line drops whatever it is given while there is
    // no channel.
    std::lock_guard lock(send_lock);
    channel = s;
  }
  report(hello);
  std::string pending;
  set_up(s, pending, run_now);
  // The reader lives as long as the process: the DLL is never unloaded while its objects live.
  std::thread(read_commands, s, std::move(pending)).detach();
  return S_OK;
}

}  // namespace

HRESULT connect_control(const json& hello, const std::function<void(const json&)>& run_now) {
  // Later callers get the first call's result, and their `hello` and `run_now` are not used.
  // Callers arriving meanwhile wait until set-up is over. `run_now` runs inside call_once, so it
  // must not call connect_control itself.
  std::call_once(connected, [&] { connect_result = open_channel(hello, run_now); });
  return connect_result;
}

void report(json event) {
  // The dump has no indentation and escapes line breaks inside strings, so the only newline is the
  // one that ends the message. Invalid UTF-8 is replaced instead of throwing; the 200-byte cut in
  // take_lines, for one, can split a character.
  send_line(event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

void reply(const json& command, json answer) {
  if (!command.contains("id")) return;
  answer["reply"] = command["id"];
  // Success is the default; reply_error sets "ok" to false beforehand and keeps it.
  if (!answer.contains("ok")) answer["ok"] = true;
  report(std::move(answer));
}

void reply_error(const json& command, const std::string& message) {
  // Without an id there is nothing to answer to, so the failure goes out as an event carrying the
  // command itself.
  if (!command.contains("id")) {
    report({{"event", "error"}, {"message", message}, {"command", command}});
    return;
  }
  reply(command, {{"ok", false}, {"error", message}});
}

HWND ui_window() {
  // One window for each thread, while the window class is registered once for the process. If
  // creation fails the null stays, and the next call tries again.
  thread_local HWND window = nullptr;
  if (window) return window;
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSW klass{};
    klass.lpfnWndProc = task_window_procedure;
    klass.hInstance = this_module();
    klass.lpszClassName = task_class;
    RegisterClassW(&klass);
  });
  window = CreateWindowExW(0, task_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);
  return window;
}

void post(HWND window, std::function<void()> task) {
  // The message carries only a pointer, so the task is boxed on the heap. Once posted, the box
  // belongs to the window procedure; if posting fails it is freed here and the task never runs.
  auto* boxed = new std::function<void()>(std::move(task));
  if (!PostMessageW(window, task_message, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

void take_commands(HWND window, std::function<void(const json&)> run) {
  std::lock_guard lock(sink_lock);
  // The first window stays; later calls change nothing.
  if (command_window) return;
  command_window = window;
  command_runner = std::move(run);
}

// Asks for the size first, then fills. Lengths are passed explicitly, so no terminator is counted
// and embedded nulls survive: L"é" is one unit in and two bytes out. The early return is needed
// because the API rejects a length of zero. A failed conversion gives an empty string.
std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::atomic<long>& live_objects() {
  // Made on first use, so it is ready even for objects built during static initialisation.
  static std::atomic<long> count{0};
  return count;
}

}  // namespace standin
