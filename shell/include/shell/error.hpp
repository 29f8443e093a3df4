#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// What went wrong, for callers that act on it; the message says it for people.
enum class error_kind {
  failed,            // the operation was tried and did not work
  not_found,         // what it names is not there (a window, a file, a family, a command)
  refused,           // not allowed: by the permission table, a bound, the desktop or the player
  invalid_argument,  // the caller asked for something malformed
  unavailable,       // the facility is missing here or has gone (no bus, no tray, the loop ended)
};

// Every fallible operation returns a result; failures are values handled at each call.
struct error {
  std::string message;
  error_kind kind = error_kind::failed;
};

template <class T = void>
using result = std::expected<T, error>;

inline std::unexpected<error> fail(std::string message) {
  return std::unexpected(error{std::move(message)});
}

inline std::unexpected<error> fail(error_kind kind, std::string message) {
  return std::unexpected(error{std::move(message), kind});
}

// The kind's name, for logs and tests ("not found", ...).
std::string_view kind_name(error_kind kind);

// The one fatal path: one line on stderr, exit code 101. Callable from any thread.
[[noreturn]] void fatal(std::string_view message);

// Unwraps a result or ends the process through `fatal`, naming what failed. Only where a failure
// is a bug of ours (or the platform cannot run us at all): failures that input, the desktop or the
// player can cause are handled where they happen.
template <class T>
T expect(result<T> r, std::string_view what) {
  if (!r) fatal(std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace shell
