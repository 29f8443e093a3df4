// The "notification" family: desktop notifications for pages, their listeners and the
// notifications still showing. State lives on the UI thread, where the bus answers arrive.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "notification.hpp"
#include "service_scripts.hpp"
#include "shell/notification.hpp"

namespace shell {

namespace {

using json = nlohmann::json;
using detail::notification_bus;
using detail::owner_of;
using detail::page_thing;

constexpr std::size_t max_title_bytes = 1024;
constexpr std::size_t max_body_bytes = 16 * 1024;
constexpr std::size_t max_icon_bytes = 1024;
constexpr std::size_t max_batch = 32;
constexpr std::size_t max_active = 256;

using message = detail::notification_text;

json to_json(std::uint32_t id, const message& m) {
  return {{"id", id}, {"title", m.title}, {"body", m.body}};
}

result<std::string> text_field(const json& options, const char* name, std::size_t cap) {
  auto it = options.find(name);
  if (it == options.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(std::string("`") + name + "` must be text");
  auto s = it->get<std::string>();
  if (s.size() > cap)
    return fail(std::string("`") + name + "` is longer than " + std::to_string(cap) + " bytes");
  if (s.find('\0') != std::string::npos) return fail(std::string("`") + name + "` holds a NUL character");
  return s;
}

result<message> read_message(const json& options) {
  if (!options.is_object()) return fail("the notification options must be an object");
  if (options.contains("schedule") && !options.at("schedule").is_null())
    return fail("scheduled notifications are not available on this desktop");
  message m;
  auto title = text_field(options, "title", max_title_bytes);
  if (!title) return std::unexpected(title.error());
  auto body = text_field(options, "body", max_body_bytes);
  if (!body) return std::unexpected(body.error());
  auto icon = text_field(options, "icon", max_icon_bytes);
  if (!icon) return std::unexpected(icon.error());
  // An icon is a theme icon name; a path or URI would have the server read files for the page.
  if (icon->find('/') != std::string::npos || icon->find(':') != std::string::npos)
    return fail("`icon` must be an icon name, not a path or address");
  m.title = std::move(*title);
  m.body = std::move(*body);
  m.icon = std::move(*icon);
  if (m.title.empty()) return fail("a notification needs a title");
  return m;
}

// Ids named in {"notifications": [id | {id}]}; absent means every one.
result<std::optional<std::vector<std::uint32_t>>> read_ids(const json& args) {
  auto it = args.find("notifications");
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return fail("`notifications` must be a list");
  std::vector<std::uint32_t> ids;
  for (const auto& n : *it) {
    const json& v = n.is_object() && n.contains("id") ? n.at("id") : n;
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > UINT32_MAX)
      return fail("`notifications` must hold notification ids");
    ids.push_back(static_cast<std::uint32_t>(v.get<std::int64_t>()));
  }
  return ids;
}

struct listener {
  std::uint64_t id;
  detail::document_ref owner;
  std::string event;
  channel ch;
};

// A notification on the desktop and the document that sent it. It stays there when its page goes
// (the player has not read it yet), but no later page lists it, closes it or hears its clicks.
struct shown {
  message m;
  detail::document_ref owner;
};

struct state {
  std::map<std::uint32_t, shown> active;  // ids we sent that the server has not closed
  std::size_t in_flight = 0;              // sends the server has not answered yet
  std::vector<listener> listeners;        // each in the document table of the page that made it
  std::uint64_t next_listener = 1;

  // What the notification service holds for us, or soon will.
  std::size_t held() const { return active.size() + in_flight; }

  void tell(const detail::document_ref& owner, const std::string& event, const json& payload) {
    for (auto& l : listeners)
      if (l.owner == owner && l.event == event) l.ch.send(payload);
  }
};

using state_ptr = std::shared_ptr<state>;

class notification_impl final : public notification_service {
 public:
  result<void> start(app& a) override {
    app_name_ = a.config().product_name;
    return {};
  }

  void stop() override {
    stopped_ = true;
    if (bus_) bus_->stop();
  }

  std::string_view page_script() const override { return detail::service_script("/notification.js"); }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    const auto& args = inv.args();
    if (cmd == "is_permission_granted") {
      inv.resolve(true);
    } else if (cmd == "request_permission" || cmd == "permission_state" || cmd == "check_permissions") {
      inv.resolve("granted");
    } else if (cmd == "notify" || cmd == "show") {
      auto options = args.find("options");
      auto m = read_message(options == args.end() ? args : *options);
      if (!m) return inv.reject(m.error().message), true;
      auto owner = owner_of(inv);
      auto shared = std::make_shared<invocation>(std::move(inv));
      send(std::move(*m), owner, [shared](result<std::uint32_t> id) {
        if (!id) return shared->reject(id.error().message);
        shared->resolve(*id);
      });
    } else if (cmd == "batch") {
      batch(inv);
    } else if (cmd == "get_active") {
      json list = json::array();
      auto owner = owner_of(inv);
      for (const auto& [id, n] : s_->active)
        if (n.owner == owner) list.push_back(to_json(id, n.m));
      inv.resolve(std::move(list));
    } else if (cmd == "remove_active" || cmd == "cancel") {
      auto ids = read_ids(args);
      if (!ids) return inv.reject(invalid_argument(inv.key(), "notifications", ids.error().message)), true;
      std::vector<std::uint32_t> which;
      auto owner = owner_of(inv);
      if (*ids) {
        which = **ids;
      } else {
        for (const auto& [id, n] : s_->active) which.push_back(id);
      }
      // Only the page's own notifications: not another program's, nor another page's.
      for (auto id : which)
        if (auto it = s_->active.find(id); it != s_->active.end() && it->second.owner == owner) close(id);
      inv.resolve();
    } else if (cmd == "get_pending" || cmd == "list_channels") {
      // Nothing is ever scheduled and the desktop has no channels.
      inv.resolve(json::array());
    } else if (cmd == "create_channel" || cmd == "delete_channel") {
      inv.reject("notification channels are not available on this desktop");
    } else if (cmd == "register_action_types") {
      auto types = args.find("types");
      if (types == args.end() || !types->is_array())
        return inv.reject(invalid_argument(inv.key(), "types", "expected a list")), true;
      inv.resolve();  // every notification offers its default action; others are not shown
    } else if (cmd == "register_listener") {
      register_listener(inv);
    } else if (cmd == "remove_listener") {
      remove_listener(inv);
    } else {
      return false;
    }
    return true;
  }

 private:
  void batch(invocation& inv) {
    auto it = inv.args().find("notifications");
    if (it == inv.args().end() || !it->is_array())
      return inv.reject(invalid_argument(inv.key(), "notifications", "expected a list"));
    if (it->size() > max_batch)
      return inv.reject(invalid_argument(inv.key(), "notifications", "more than 32 notifications"));
    std::vector<message> messages;
    for (const auto& options : *it) {
      auto m = read_message(options);
      if (!m) return inv.reject(invalid_argument(inv.key(), "notifications", m.error().message));
      messages.push_back(std::move(*m));
    }
    // All or none: a batch is not cut off half-way by the cap.
    if (s_->held() + messages.size() > max_active) return inv.reject(too_many());
    auto owner = owner_of(inv);
    struct progress {
      invocation inv;
      std::size_t left;
      std::string error;
    };
    auto p = std::make_shared<progress>(progress{std::move(inv), messages.size(), {}});
    if (messages.empty()) return p->inv.resolve();
    for (auto& m : messages)
      send(std::move(m), owner, [p](result<std::uint32_t> id) {
        if (!id && p->error.empty()) p->error = id.error().message;
        if (--p->left) return;
        if (p->error.empty()) {
          p->inv.resolve();
        } else {
          p->inv.reject(p->error);
        }
      });
  }

  void register_listener(invocation& inv) {
    auto event = inv.string_arg("event");
    if (!event) return inv.reject(event.error().message);
    if (*event != "actionPerformed" && *event != "notification")
      return inv.reject(invalid_argument(inv.key(), "event", "expected actionPerformed or notification"));
    auto ch = inv.channel_arg("handler");
    if (!ch) return inv.reject(ch.error().message);
    auto id = s_->next_listener++;
    std::weak_ptr<state> weak = s_;
    auto token =
        inv.app().state()->documents.add(owner_of(inv), page_thing::notification_listener, [weak, id] {
          if (auto s = weak.lock())
            std::erase_if(s->listeners, [id](const listener& l) { return l.id == id; });
        });
    if (!token) return inv.reject(token.error().message);
    s_->listeners.push_back({id, owner_of(inv), *event, *ch});
    inv.resolve();
  }

  // Channel numbers are the page's own; without the calling document a number could name another
  // page's listener, so removal waits for the page going away.
  static void remove_listener(invocation& inv) {
    inv.reject("notification listeners end with their page; removing one is not available");
  }

  notification_bus& bus() {
    if (bus_) return *bus_;
    std::weak_ptr<state> weak = s_;
    notification_bus::events on;
    on.closed = [weak](std::uint32_t id) {
      if (auto s = weak.lock()) s->active.erase(id);
    };
    on.action = [weak](std::uint32_t id, const std::string& action) {
      auto s = weak.lock();
      if (!s) return;
      auto it = s->active.find(id);
      if (it == s->active.end()) return;  // another program's notification
      s->tell(it->second.owner, "actionPerformed",
              {{"actionId", action}, {"notification", to_json(id, it->second.m)}});
    };
    bus_ = notification_bus::create(app_name_, std::move(on));
    if (stopped_) bus_->stop();
    return *bus_;
  }

  static std::string too_many() {
    return "too many notifications are showing: the limit is " + std::to_string(max_active);
  }

  // Sends one notification for `owner`; `done` gets the server's id. Sends not yet answered count
  // against the cap like shown ones, or a page could have any number in flight.
  void send(message m, const detail::document_ref& owner, std::function<void(result<std::uint32_t>)> done) {
    if (s_->held() >= max_active) return done(fail(too_many()));
    ++s_->in_flight;
    std::weak_ptr<state> weak = s_;
    bus().send(m, [weak, m, owner, done = std::move(done)](result<std::uint32_t> id) {
      if (auto s = weak.lock()) {
        --s->in_flight;
        if (id) {
          s->active[*id] = shown{m, owner};
          s->tell(owner, "notification", to_json(*id, m));
        }
      }
      done(id);
    });
  }

  void close(std::uint32_t id) {
    s_->active.erase(id);
    bus().close(id);
  }

  std::string app_name_;
  bool stopped_ = false;
  std::unique_ptr<notification_bus> bus_;
  state_ptr s_ = std::make_shared<state>();
};

}  // namespace

std::unique_ptr<notification_service> notification_service::create() {
  return std::make_unique<notification_impl>();
}

}  // namespace shell
