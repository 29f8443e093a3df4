#pragma once

// One running instance per session on Win32: a named mutex in the session's namespace claims it,
// and a later launch hands its arguments to the first one's window with WM_COPYDATA. UI thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/error.hpp"

namespace shell::detail {

// What marks our message among the WM_COPYDATA anyone in the session may send, and how much of it
// the running instance reads.
inline constexpr ULONG_PTR launch_message_tag = 0x6C61756E;  // "laun"
inline constexpr std::size_t max_launch_bytes = 32 * 1024;
inline constexpr std::size_t max_launch_arguments = 64;

// A launch's arguments as sent: each in UTF-16 ending in a NUL.
std::wstring launch_message(const std::vector<std::wstring>& arguments);
// The arguments of a launch in UTF-8, from a WM_COPYDATA message; an error for a message that is
// not one (another tag, too large, cut short, not valid UTF-16).
result<std::vector<std::string>> read_launch_message(const COPYDATASTRUCT& data);

class instance_claim {
 public:
  enum class role {
    primary,      // this process holds the claim; later launches come to it
    handed_over,  // another instance runs and was asked to come forward: this one should end
    alone,        // the claim could not be made: this process runs on its own
  };

  // `on_second_launch` runs on the UI thread (from the loop, after the message is replied to) each
  // time a later launch hands over to this one. An error when another instance holds the claim
  // but does not take the hand-over.
  static result<std::unique_ptr<instance_claim>> make(const std::string& identifier,
                                                      std::function<void()> on_second_launch);
  ~instance_claim();
  instance_claim(const instance_claim&) = delete;
  instance_claim& operator=(const instance_claim&) = delete;

  role current_role() const { return role_; }
  // The window later launches find (a message-only window of a class named for the identifier);
  // none unless primary.
  HWND window() const { return window_; }

 private:
  instance_claim() = default;
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  result<void> open_window();

  role role_ = role::alone;
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
  std::wstring class_name_;
  HWND window_ = nullptr;
  std::function<void()> on_second_launch_;
};

}  // namespace shell::detail
