#pragma once

// One call from a page on its way through the bridge, shared by the invocation handed to a handler
// and the backend that answers the page.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/documents.hpp"
#include "bridge/permission_table.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace shell::detail {

struct app_state;

struct call_state {
  std::shared_ptr<app_state> app;
  std::string key;
  std::string command;  // after "|" for family commands, else the key
  nlohmann::json args = nlohmann::json::object();
  caller from;
  std::uint64_t document = 0;  // the calling document, as the backend counts them
  // Delivers the answer to the page: the JSON text of the value, or an error text. Called once, on
  // the UI thread; the backend drops it when the calling document has gone.
  std::function<void(bool ok, std::string text)> respond;
  std::atomic<bool> answered{false};
};

// Sends the answer once: on the UI thread at once, from elsewhere posted there. Later answers of
// the same call are ignored.
void answer(const std::shared_ptr<call_state>& call, bool ok, std::string text);

// Where a call goes, read from its key: "plugin:FAMILY|COMMAND" names a command of a family, any
// other key one of the application's own commands (command == key, family empty).
struct key_parts {
  bool family_call = false;
  std::string_view family;
  std::string_view command;
};
key_parts split_key(std::string_view key);

// Whether a document with `verdicts` may call `key`. Fails closed: without verdicts no family
// command is allowed.
bool allowed_by(const permission_table::judged* verdicts, std::string_view key);

// Takes one call of a page: the call message `envelope` ({"cmd", "args"}) of document `document`,
// made from `from`. In this order: the key is read (nothing else of the message yet) and judged
// by the document's verdicts, decided when it committed (none: every family command is refused);
// only an allowed call has its arguments decoded, within the message limits, and goes to its
// family or the application's handler. `respond` gets the answer once, on the UI thread, whatever
// happens. UI thread.
void take_call(app_state& s, const permission_table::judged* verdicts, caller from, std::uint64_t document,
               std::string_view envelope, std::function<void(bool ok, std::string text)> respond);

// Routes an allowed, decoded call to its family or the application's handler. UI thread. The call
// is always answered, by its handler or here.
void route(std::shared_ptr<call_state> call);

// Hands an event to the listeners pages registered through the event family. Any thread.
void emit_to_listeners(app_state& s, std::string_view event, const nlohmann::json& payload,
                       const std::optional<std::string>& target);

}  // namespace shell::detail
