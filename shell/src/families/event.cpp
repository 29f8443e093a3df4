// The "event" family: pages listen through page channels; events sent by pages and by host code
// (app::emit) reach every listener, or those of one target.

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "bridge/call.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

constexpr std::size_t max_event_name = 256;

struct listener {
  std::uint32_t id;
  std::string event;
  std::optional<std::string> target;  // the label listened on; none: the listener's own window
  document_ref owner;
  document_table::token token = 0;
  channel ch;
};

struct registry {
  std::mutex mutex;
  std::vector<listener> listeners;
  std::uint32_t next_id = 1;
};

registry& listeners() {
  static registry r;
  return r;
}

void forget(std::uint32_t id) {
  auto& r = listeners();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.listeners, [id](const listener& l) { return l.id == id; });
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
    return fail(invalid_argument(inv.key(), "event",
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
  return fail(invalid_argument(inv.key(), "target", "expected a window label or {kind, label}"));
}

}  // namespace

void emit_to_listeners(std::string_view event, const json& payload,
                       const std::optional<std::string>& target) {
  std::vector<std::pair<std::uint32_t, channel>> to;
  {
    auto& r = listeners();
    std::lock_guard lock(r.mutex);
    for (const auto& l : r.listeners) {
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

namespace {

class event_family final : public family {
 public:
  std::string_view name() const override { return "event"; }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    if (cmd == "listen") {
      listen(inv);
    } else if (cmd == "unlisten") {
      unlisten(inv);
    } else if (cmd == "emit" || cmd == "emit_to") {
      emit(inv, cmd == "emit_to");
    } else {
      return false;
    }
    return true;
  }

 private:
  static void listen(invocation& inv) {
    auto event = event_arg(inv);
    if (!event) return inv.reject(event.error().message);
    auto target = target_arg(inv);
    if (!target) return inv.reject(target.error().message);
    auto ch = inv.channel_arg("handler");
    if (!ch) return inv.reject(ch.error().message);
    auto& r = listeners();
    auto owner = owner_of(inv);
    std::uint32_t id = 0;
    {
      std::lock_guard lock(r.mutex);
      id = r.next_id++;
      // The release takes the registry's lock: it runs when the document ends, never under it.
      auto token = inv.app().state()->documents.add(owner, page_thing::event_listener, [id] { forget(id); });
      if (!token) return inv.reject(token.error().message);
      r.listeners.push_back({id, *event, *target, owner, *token, *ch});
    }
    inv.resolve(id);
  }

  static void unlisten(invocation& inv) {
    auto event = event_arg(inv);
    if (!event) return inv.reject(event.error().message);
    auto id = inv.int_arg("eventId");
    if (!id) return inv.reject(id.error().message);
    auto& r = listeners();
    std::vector<document_table::token> gone;
    {
      std::lock_guard lock(r.mutex);
      // A page removes its own listeners only.
      std::erase_if(r.listeners, [&](const listener& l) {
        bool mine = l.id == *id && l.event == *event && l.owner == owner_of(inv);
        if (mine) gone.push_back(l.token);
        return mine;
      });
    }
    for (auto t : gone) inv.app().state()->documents.forget(t);
    inv.resolve();
  }

  static void emit(invocation& inv, bool to_target) {
    auto event = event_arg(inv);
    if (!event) return inv.reject(event.error().message);
    std::optional<std::string> target;
    if (to_target) {
      auto t = target_arg(inv);
      if (!t) return inv.reject(t.error().message);
      target = *t;
    }
    auto it = inv.args().find("payload");
    json payload = it == inv.args().end() ? json(nullptr) : *it;
    inv.app().emit(*event, payload, target);
    inv.resolve();
  }
};

}  // namespace

family* event_family_instance() {
  static event_family instance;
  return &instance;
}

}  // namespace shell::detail
