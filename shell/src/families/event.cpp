// The "event" family: pages listen through page channels; events sent by pages and by host code
// (app::emit) reach every listener, or those of one target. The listeners are the application's
// (app_state::listeners).

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

constexpr std::size_t max_event_name = 256;

class event_family final : public family {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(invocation& inv) override;
};

void forget(app_state& s, std::uint32_t id) {
  std::lock_guard lock(s.listeners.mutex);
  std::erase_if(s.listeners.list, [id](const app_state::page_listener& l) { return l.id == id; });
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > max_event_name) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

result<std::string> event_arg(const invocation& inv) {
  auto e = inv.string_arg("event");
  if (!e) return e;
  if (!valid_event_name(*e))
    return fail(error_kind::invalid_argument,
                invalid_argument(inv.key(), "event",
                                 "an event name is 1 to 256 letters, digits, '-', '/', ':' or '_'"));
  return e;
}

// A target is a window label, or {kind, label}; {kind: "Any"} or nothing means every window.
result<std::optional<std::string>> target_arg(const invocation& inv) {
  auto it = inv.args().find("target");
  if (it == inv.args().end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return std::optional<std::string>(it->get<std::string>());
  if (it->is_object()) {
    auto kind = it->find("kind");
    if (kind != it->end() && *kind == "Any") return std::nullopt;
    auto label = it->find("label");
    if (label != it->end() && label->is_string())
      return std::optional<std::string>(label->get<std::string>());
  }
  return fail(error_kind::invalid_argument,
              invalid_argument(inv.key(), "target", "expected a window label or {kind, label}"));
}

reply listen(event_family&, invocation& inv) {
  auto event = event_arg(inv);
  if (!event) return event.error();
  auto target = target_arg(inv);
  if (!target) return target.error();
  auto ch = inv.channel_arg("handler");
  if (!ch) return ch.error();
  auto state = inv.app().state();
  auto& r = state->listeners;
  auto owner = owner_of(inv);
  std::lock_guard lock(r.mutex);
  std::uint32_t id = r.next_id++;
  // The release takes the listeners' lock: it runs when the document ends, never under it.
  std::weak_ptr<app_state> weak = state;
  auto token = state->documents.add(owner, page_thing::event_listener, [weak, id] {
    if (auto s = weak.lock()) forget(*s, id);
  });
  if (!token) return token.error();
  r.list.push_back({id, *event, *target, owner, *token, *ch});
  return id;
}

reply unlisten(event_family&, invocation& inv) {
  auto event = event_arg(inv);
  if (!event) return event.error();
  auto id = inv.int_arg("eventId");
  if (!id) return id.error();
  auto& s = *inv.app().state();
  std::vector<document_table::token> gone;
  {
    std::lock_guard lock(s.listeners.mutex);
    // A page removes its own listeners only.
    std::erase_if(s.listeners.list, [&](const app_state::page_listener& l) {
      bool mine = l.id == *id && l.event == *event && l.owner == owner_of(inv);
      if (mine) gone.push_back(l.token);
      return mine;
    });
  }
  for (auto t : gone) s.documents.forget(t);
  return json();
}

reply emit(invocation& inv, bool to_target) {
  auto event = event_arg(inv);
  if (!event) return event.error();
  std::optional<std::string> target;
  if (to_target) {
    auto t = target_arg(inv);
    if (!t) return t.error();
    target = *t;
  }
  auto it = inv.args().find("payload");
  json payload = it == inv.args().end() ? json(nullptr) : *it;
  inv.app().emit(*event, payload, target);
  return json();
}

const command<event_family> commands[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", [](event_family&, invocation& inv) { return emit(inv, false); }},
    {"emit_to", [](event_family&, invocation& inv) { return emit(inv, true); }},
};

bool event_family::handle(invocation& inv) {
  return dispatch<event_family>(*this, commands, inv);
}

}  // namespace

void emit_to_listeners(app_state& s, std::string_view event, const json& payload,
                       const std::optional<std::string>& target) {
  std::vector<std::pair<std::uint32_t, channel>> to;
  {
    std::lock_guard lock(s.listeners.mutex);
    for (const auto& l : s.listeners.list) {
      if (l.event != event) continue;
      if (target && (l.target ? *l.target : l.owner.window) != *target) continue;
      to.emplace_back(l.id, l.ch);
    }
  }
  if (to.empty()) return;
  // The payload is serialized once and shared by every listener's message.
  std::shared_ptr<const std::string> body;
  std::string head;
  try {
    body = std::make_shared<const std::string>(payload.dump());
    head = "{\"event\":" + json(event).dump() + ",\"id\":";
  } catch (const json::exception&) {
    return;  // text that is not UTF-8 cannot reach a page unchanged
  }
  // Sent outside the lock: a channel posts to the UI thread.
  for (auto& [id, ch] : to) ch.send_text(head + std::to_string(id) + ",\"payload\":", body, "}");
}

family* event_family_instance() {
  static event_family instance;
  return &instance;
}

}  // namespace shell::detail
