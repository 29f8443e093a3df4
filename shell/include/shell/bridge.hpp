#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell {

class app;

namespace detail {
struct app_state;
struct call_state;
struct state_access;
}  // namespace detail

// Who made a call, as established by the host (never by what the message says).
struct caller {
  std::string window_label;
  std::string webview_label;
  std::string url;      // the calling document's address
  bool local = false;   // served from the shell's own asset origin
  bool opaque = false;  // the document's origin is opaque (sandboxed, data:): never local, never the site
};

// A page-side callback the host can send messages to more than once. Messages carry a running
// index so the page hands them on in order.
class channel {
 public:
  channel() = default;

  std::uint32_t id() const { return id_; }
  // Sends one message; false once the page that owns the channel is gone. Any thread. Copies of a
  // channel share one running index, so make one channel per page callback and copy it.
  bool send(const nlohmann::json& payload) const;
  // Sends a payload already serialized: `head`, the shared `body`, then `tail`, together one JSON
  // value. One body can go to many channels without a copy each.
  bool send_text(std::string head, std::shared_ptr<const std::string> body, std::string tail) const;
  bool alive() const;
  // The text a page sends for this channel: "__CHANNEL__:<id>".
  std::string text() const;

 private:
  // Made by the shell alone, on its application state (detail::state_access).
  friend struct detail::state_access;
  channel(std::shared_ptr<detail::app_state> app, std::string window_label, std::uint64_t document,
          std::uint32_t id);

  // Weak: the application keeps its pages' channels (their listeners), and must not keep itself.
  std::weak_ptr<detail::app_state> app_;
  std::string window_label_;
  std::uint64_t document_ = 0;
  std::uint32_t id_ = 0;
  std::shared_ptr<std::atomic<std::uint32_t>> next_index_;
};

// One command call from a page. It must be answered exactly once, by `resolve` or `reject`,
// from any thread; an unanswered call is rejected when the object goes away.
class invocation {
 public:
  invocation(std::shared_ptr<detail::call_state> state);
  invocation(invocation&&) noexcept;
  invocation& operator=(invocation&&) noexcept;
  ~invocation();

  const std::string& key() const;      // the full command key
  const std::string& command() const;  // the part after "|" for family commands, else the key
  const nlohmann::json& args() const;  // always a JSON object
  const caller& from() const;
  // The calling document, as the bridge counts them: what a page makes belongs to it.
  std::uint64_t document() const;
  shell::app app() const;
  // The window the calling document is shown in (it may have closed since).
  shell::window window() const;

  void resolve(nlohmann::json value = nullptr);
  void reject(std::string message);
  bool answered() const;

  // Typed argument access; each error text is the bridge's argument error.
  result<std::string> string_arg(std::string_view name) const;
  result<std::optional<std::string>> optional_string_arg(std::string_view name) const;
  result<bool> bool_arg(std::string_view name) const;
  result<std::int64_t> int_arg(std::string_view name) const;
  result<double> number_arg(std::string_view name) const;
  // An argument holding "__CHANNEL__:<n>".
  result<shell::channel> channel_arg(std::string_view name) const;

 private:
  std::shared_ptr<detail::call_state> state_;
};

// The bridge's argument error text for one argument, e.g.
// invalid_argument("greet", "name", "missing required key") ==
// "invalid args `name` for command `greet`: missing required key".
std::string invalid_argument(std::string_view key, std::string_view name, std::string_view why);

}  // namespace shell
