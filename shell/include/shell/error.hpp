#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// Every fallible operation answers a result; failures are values handled at each call.
struct error {
  std::string message;
};

template <class T = void>
using result = std::expected<T, error>;

inline std::unexpected<error> fail(std::string message) {
  return std::unexpected(error{std::move(message)});
}

// The one fatal path: one line on stderr, exit code 101. Callable from any thread.
[[noreturn]] void fatal(std::string_view message);

// Unwraps a result or ends the process through `fatal`, naming what failed.
template <class T>
T expect(result<T> r, std::string_view what) {
  if (!r) fatal(std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace shell
