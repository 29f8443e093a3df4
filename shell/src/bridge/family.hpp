#pragma once

// A family of page commands as a table: each command is a name and a handler that reads its
// typed arguments from the invocation and returns its answer; `dispatch` looks the command up and
// answers the page. A family's handle() is `return dispatch(*this, commands, inv);`.
//
//   reply name(app_family&, invocation& inv) { return inv.app().config().product_name; }
//   const command<app_family> table[] = {{"name", name}, ...};
//
// A handler returns a value (any JSON), an error (`fail(...)`, `std::unexpected`, a failed
// result) or `deferred`: it has moved the invocation away and answers it later, from any thread.
// Commands that no page may call (the permission table grants them to no one) have no entry.

#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"
#include "shell/error.hpp"

namespace shell::detail {

struct deferred_t {
  explicit constexpr deferred_t() = default;
};
// The answer comes later, through the invocation the handler moved away.
inline constexpr deferred_t deferred{};

class reply {
 public:
  reply(nlohmann::json value) : answer_(std::move(value)) {}
  // Text, numbers, booleans and what else JSON holds, as a value.
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, nlohmann::json> &&
           std::is_constructible_v<nlohmann::json, T>) reply(T&& value)
      : answer_(nlohmann::json(std::forward<T>(value))) {}
  reply(std::unexpected<error> e) : answer_(std::move(e).error()) {}
  reply(error e) : answer_(std::move(e)) {}
  reply(deferred_t) : answer_(deferred_t{}) {}
  reply(result<void> r) : answer_(r ? answer(nlohmann::json()) : answer(std::move(r).error())) {}
  template <class T>
  requires std::is_constructible_v<nlohmann::json, T> reply(result<T> r)
      : answer_(r ? answer(nlohmann::json(std::move(*r))) : answer(std::move(r).error())) {}

  // Answers `inv` (nothing for a deferred reply).
  void deliver(invocation& inv) &&;

 private:
  using answer = std::variant<nlohmann::json, error, deferred_t>;
  answer answer_;
};

template <class Family>
struct command {
  std::string_view name;
  reply (*run)(Family&, invocation&);
};

// Runs the command `inv` names from `table` and answers it; false when the table has no such
// command (the router then answers "Command <key> not found"). A handler that throws answers its
// call with the failure.
template <class Family>
bool dispatch(Family& family, std::span<const command<Family>> table, invocation& inv) {
  const std::string_view name = inv.command();
  for (const auto& c : table) {
    if (c.name == name) {
      c.run(family, inv).deliver(inv);
      return true;
    }
  }
  return false;
}

}  // namespace shell::detail
