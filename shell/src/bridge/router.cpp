#include <exception>

#include "../app_state.hpp"
#include "call.hpp"
#include "family.hpp"
#include "permission_table.hpp"

namespace shell::detail {

void answer(const std::shared_ptr<call_state>& call, bool ok, std::string text) {
  if (call->answered.exchange(true)) return;
  if (!call->respond) return;
  if (call->app->on_ui_thread()) {
    call->respond(ok, std::move(text));
    return;
  }
  // When the loop has ended the page is gone too; nothing is left to answer.
  post_to_ui(*call->app,
             [call, ok, text = std::move(text)]() mutable { call->respond(ok, std::move(text)); });
}

std::string_view family_of(std::string_view key) {
  if (!key.starts_with("plugin:")) return {};
  key.remove_prefix(7);
  return key.substr(0, key.find('|'));
}

void reply::deliver(invocation& inv) && {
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
  if (!handled && !inv.answered()) inv.reject("Command " + call->key + " not found");
}

}  // namespace

plugin* builtin_family(std::string_view name) {
  if (name == "app") return app_family_instance();
  if (name == "window") return window_family_instance();
  if (name == "path") return path_family_instance();
  if (name == "event") return event_family_instance();
  if (name == "image") return image_family_instance();
  if (name == "resources") return resources_family_instance();
  if (name == "webview") return webview_family_instance();
  if (name == "menu") return menu_family_instance();
  if (name == "tray") return tray_family_instance();
  return nullptr;
}

void route(std::shared_ptr<call_state> call) {
  auto& s = *call->app;
  SHELL_ASSERT_UI(s);
  const std::string& key = call->key;
  finish_start(s);  // a page may call before start-up has started the services

  // Fail closed: without a compiled table no family command is allowed.
  bool allowed = !key.starts_with("plugin:");
  if (s.permissions && call->verdicts) {
    // A document's calls come from one caller unless its address moved (history.pushState):
    // judged again then, so a lookup is exactly as strict as matching every time.
    auto& judged = *call->verdicts;
    if (!judged || !judged->judges(call->from)) judged = s.permissions->judge(call->from);
    allowed = judged->check(key).allowed;
  } else if (s.permissions) {
    allowed = s.permissions->check(key, call->from).allowed;
  }
  if (!allowed) {
    answer(call, false, "Command " + key + " not allowed by ACL");
    return;
  }

  if (!key.starts_with("plugin:")) {
    call->command = key;
    if (!s.invoke_handler) {
      answer(call, false, "Command " + key + " not found");
      return;
    }
    run_handler(std::move(call), s.invoke_handler);
    return;
  }

  std::string family(family_of(key));
  auto bar = key.find('|');
  call->command = bar == std::string::npos ? std::string() : key.substr(bar + 1);
  plugin* target = builtin_family(family);
  if (!target) target = shell::app(call->app).find_plugin(family);
  if (!target) {
    answer(call, false, "plugin " + family + " not found");
    return;
  }
  run_handler(std::move(call), [target](invocation& inv) { return target->handle(inv); });
}

}  // namespace shell::detail
