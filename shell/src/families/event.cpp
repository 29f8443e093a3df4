// The "event" family: page listeners, their names and targets checked, and the events handed to
// them.

#include "families/event.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/builtin.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

constexpr std::size_t max_event_name = 256;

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

reply listen(event_family& f, invocation& inv) {
  auto event = event_arg(inv);
  if (!event) return event.error();
  auto target = target_arg(inv);
  if (!target) return target.error();
  auto ch = inv.channel_arg("handler");
  if (!ch) return ch.error();
  return f.listen(owner_of(inv), std::move(*event), std::move(*target), std::move(*ch));
}

reply unlisten(event_family& f, invocation& inv) {
  auto event = event_arg(inv);
  if (!event) return event.error();
  auto id = inv.int_arg("eventId");
  if (!id) return id.error();
  // A number no listener can have removes nothing.
  if (*id > 0 && *id <= UINT32_MAX) f.unlisten(static_cast<std::uint32_t>(*id), *event, owner_of(inv));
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

}  // namespace

bool event_family::handle(invocation& inv) {
  return dispatch<event_family>(*this, commands, inv);
}

result<std::uint32_t> event_family::listen(const document_ref& owner, std::string event,
                                           std::optional<std::string> target, channel ch) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  // The release takes the listeners' lock: it runs when the document ends, never under it. The
  // table and the family are the same application's, so the family outlives every release.
  auto token = documents_.add(owner, page_thing::event_listener, [this, id] { forget(id); });
  if (!token) return std::unexpected(token.error());
  list_.push_back({id, std::move(event), std::move(target), owner, *token, std::move(ch)});
  return id;
}

void event_family::unlisten(std::uint32_t id, std::string_view event, const document_ref& owner) {
  std::vector<document_table::token> gone;
  {
    std::lock_guard lock(mutex_);
    // A page removes its own listeners only.
    std::erase_if(list_, [&](const listener& l) {
      bool mine = l.id == id && l.event == event && l.owner == owner;
      if (mine) gone.push_back(l.token);
      return mine;
    });
  }
  for (auto t : gone) documents_.forget(t);
}

void event_family::forget(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(list_, [id](const listener& l) { return l.id == id; });
}

void event_family::emit(std::string_view event, const json& payload,
                        const std::optional<std::string>& target) {
  std::vector<std::pair<std::uint32_t, channel>> to;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : list_) {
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

void emit_to_listeners(app_state& s, std::string_view event, const json& payload,
                       const std::optional<std::string>& target) {
  families_of(s).events().emit(event, payload, target);
}

}  // namespace shell::detail
