#pragma once

// The "event" family: pages listen through page channels; events sent by pages and by host code
// (app::emit) reach every listener of one application, or those of one target.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/documents.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace shell::detail {

// The listeners one application's pages registered; each goes with its document. Any thread,
// under the family's lock.
class event_family final : public family {
 public:
  // `documents` is the application's, and outlives the family.
  explicit event_family(document_table& documents) : documents_(documents) {}
  event_family(const event_family&) = delete;
  event_family& operator=(const event_family&) = delete;

  std::string_view name() const override { return "event"; }
  bool handle(invocation& inv) override;

  // Events named `event` sent to `owner`'s window (or to `target`) go to `ch` until the page
  // unlistens or its document ends. The listener's number, or the document's refusal.
  result<std::uint32_t> listen(const document_ref& owner, std::string event,
                               std::optional<std::string> target, channel ch);
  // Removes `owner`'s listener `id` of `event`; another page's is left alone.
  void unlisten(std::uint32_t id, std::string_view event, const document_ref& owner);
  // Hands an event to the listeners: all of them, or those listening on window `target`.
  void emit(std::string_view event, const nlohmann::json& payload, const std::optional<std::string>& target);

 private:
  struct listener {
    std::uint32_t id;
    std::string event;
    std::optional<std::string> target;  // the label listened on; none: the listener's own window
    document_ref owner;
    document_table::token token = 0;
    channel ch;
  };
  void forget(std::uint32_t id);

  document_table& documents_;
  std::mutex mutex_;
  std::vector<listener> list_;  // guarded by mutex_
  std::uint32_t next_id_ = 1;   // guarded by mutex_
};

}  // namespace shell::detail
