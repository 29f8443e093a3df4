/*
 * Carries a page's call from its envelope to the code that handles it and passes the answer back.
 * take_call reads the key, checks it against the verdicts, decodes the rest and hands the call to
 * route, which picks the application's handler or a family for run_handler to run. take_call and
 * route belong on the UI thread, while answer may be called on another thread and posts its reply
 * over.
 */
#include <exception>

#include "bridge/call.hpp"
#include "bridge/envelope.hpp"
#include "bridge/family.hpp"
#include "bridge/permission_table.hpp"
#include "core/app_state.hpp"
#include "families/builtin.hpp"

namespace shell::detail {

void answer(const std::shared_ptr<call_state>& call, bool ok, std::string text) {
  // The exchange lets the first answer win, even when two threads race; later ones are dropped.
  if (call->answered.exchange(true)) return;
  if (!call->respond) return;
  if (call->app->on_ui_thread()) {
    call->respond(ok, std::move(text));
    return;
  }
  // When the loop has ended the page is gone too; nothing is left to answer.
  platform::post_to_ui(*call->app,
                       [call, ok, text = std::move(text)]() mutable { call->respond(ok, std::move(text)); });
}

// "plugin:window|close" gives family "window" and command "close"; without the bar the command is
// empty; "save" is an application command. The parts are views into key, whose text must outlive
// them.
key_parts split_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return {false, {}, key};
  key.remove_prefix(prefix.size());
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return {true, key, {}};
  return {true, key.substr(0, bar), key.substr(bar + 1)};
}

void reply::deliver(invocation& inv) && {
  // A reply that holds neither a value nor an error sends nothing here.
  if (auto* value = std::get_if<nlohmann::json>(&answer_)) {
    inv.resolve(std::move(*value));
  } else if (auto* e = std::get_if<error>(&answer_)) {
    inv.reject(std::move(e->message));
  }
}

namespace {

void run_handler(std::shared_ptr<call_state> call, const std::function<bool(invocation&)>& handle) {
  invocation inv(call);
  bool handled = false;
  try {
    handled = handle(inv);
  } catch (const std::exception& e) {
    // A handler fault answers this call; it must not take the host down with it.
    inv.reject("Command " + call->key + " failed: " + e.what());
    return;
  }
  // False means the command is unknown. A handler that returns true without answering leaves the
  // call open for a later answer.
  if (!handled && !inv.answered()) inv.reject("Command " + call->key + " not found");
}

}  // namespace

bool allowed_by(const permission_table::judged* verdicts, std::string_view key) {
  // Without verdicts, application commands still pass and family calls are refused, just as in a
  // judged value with no table.
  return verdicts ? verdicts->check(key).allowed : !split_key(key).family_call;
}

void take_call(app_state& s, const permission_table::judged* verdicts, caller from, std::uint64_t document,
               std::string_view envelope, std::function<void(bool ok, std::string text)> respond) {
  SHELL_ASSERT_UI(s);
  auto key = read_key(envelope);
  if (!key) return respond(false, std::move(key.error().message));
  if (!allowed_by(verdicts, *key)) return respond(false, "Command " + *key + " not allowed by ACL");
  // Decoding waits until the key is allowed, so a refused call costs no work on its arguments.
  auto decoded = decode_envelope(envelope, std::move(*key));
  if (!decoded) return respond(false, std::move(decoded.error().message));

  auto call = std::make_shared<call_state>();
  call->app = s.shared_from_this();
  call->key = std::move(decoded->key);
  call->args = std::move(decoded->args);
  call->from = std::move(from);
  call->document = document;
  call->respond = std::move(respond);
  route(std::move(call));
}

void route(std::shared_ptr<call_state> call) {
  auto& s = *call->app;
  SHELL_ASSERT_UI(s);
  platform::finish_start(s);  // a page may call before start-up has started the services

  const auto parts = split_key(call->key);
  call->command = parts.command;
  if (!parts.family_call) {
    if (!s.invoke_handler) {
      answer(call, false, "Command " + call->key + " not found");
      return;
    }
    run_handler(std::move(call), s.invoke_handler);
    return;
  }
  // The shell's own families are asked first, so a service of the same name is not reached by a
  // page call.
  family* target = families_of(s).find(parts.family);
  if (!target) target = detail::app_of(call->app).find_service(parts.family);
  if (!target) {
    answer(call, false, "plugin " + std::string(parts.family) + " not found");
    return;
  }
  run_handler(std::move(call), [target](invocation& inv) { return target->handle(inv); });
}

}  // namespace shell::detail
