// The "notification" family: desktop notifications for pages, their listeners and the
// notifications still showing. State lives on the UI thread, where the bus's replies arrive.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/notification.hpp"
#include "platform/services.hpp"
#include "shell/notification.hpp"
#include "web/service_scripts.hpp"

namespace shell {

namespace {

using json = nlohmann::json;
using detail::notification_bus;
using detail::owner_of;
using detail::page_thing;
using detail::reply;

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
  if (!it->is_string()) return fail(error_kind::invalid_argument, std::string("`") + name + "` must be text");
  auto s = it->get<std::string>();
  if (s.size() > cap)
    return fail(error_kind::invalid_argument,
                std::string("`") + name + "` is longer than " + std::to_string(cap) + " bytes");
  if (s.find('\0') != std::string::npos)
    return fail(error_kind::invalid_argument, std::string("`") + name + "` holds a NUL character");
  return s;
}

result<message> read_message(const json& options) {
  if (!options.is_object())
    return fail(error_kind::invalid_argument, "the notification options must be an object");
  if (options.contains("schedule") && !options.at("schedule").is_null())
    return fail(error_kind::unavailable, "scheduled notifications are not available on this desktop");
  message m;
  auto title = text_field(options, "title", max_title_bytes);
  if (!title) return std::unexpected(title.error());
  auto body = text_field(options, "body", max_body_bytes);
  if (!body) return std::unexpected(body.error());
  auto icon = text_field(options, "icon", max_icon_bytes);
  if (!icon) return std::unexpected(icon.error());
  // An icon is a theme icon name; a path or URI would have the server read files for the page.
  if (icon->find('/') != std::string::npos || icon->find(':') != std::string::npos)
    return fail(error_kind::invalid_argument, "`icon` must be an icon name, not a path or address");
  m.title = std::move(*title);
  m.body = std::move(*body);
  m.icon = std::move(*icon);
  if (m.title.empty()) return fail(error_kind::invalid_argument, "a notification needs a title");
  return m;
}

// Ids named in {"notifications": [id | {id}]}; absent means every one.
result<std::optional<std::vector<std::uint32_t>>> read_ids(const json& args) {
  auto it = args.find("notifications");
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return fail(error_kind::invalid_argument, "`notifications` must be a list");
  std::vector<std::uint32_t> ids;
  for (const auto& n : *it) {
    const json& v = n.is_object() && n.contains("id") ? n.at("id") : n;
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > UINT32_MAX)
      return fail(error_kind::invalid_argument, "`notifications` must hold notification ids");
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
  std::size_t in_flight = 0;              // sends the server has not replied to yet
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
  explicit notification_impl(detail::notification_bus_maker make) : make_bus_(std::move(make)) {}

  result<void> start(app& a) override {
    app_name_ = a.config().product_name;
    desktop_entry_ = a.config().identifier;
    return {};
  }

  void stop() override {
    stopped_ = true;
    if (bus_) bus_->stop();
  }

  std::string_view page_script() const override { return detail::service_script("/notification.js"); }

  void notify_player(std::string title, std::string body) override {
    // Owned by no document: no page lists it, closes it or hears its clicks.
    send(message{std::move(title), std::move(body), desktop_entry_}, detail::document_ref{},
         [](result<std::uint32_t>) {});
  }

  bool handle(invocation& inv) override;

  // --- page commands; the table below names them ---------------------------------------------

  reply notify(invocation& inv) {
    const auto& args = inv.args();
    auto options = args.find("options");
    auto m = read_message(options == args.end() ? args : *options);
    if (!m) return std::move(m).error();
    auto owner = owner_of(inv);
    auto shared = std::make_shared<invocation>(std::move(inv));
    send(std::move(*m), owner, [shared](result<std::uint32_t> id) {
      if (!id) return shared->reject(id.error().message);
      shared->resolve(*id);
    });
    return detail::deferred;
  }

  // All or none, answered once the server has replied for every one.
  reply batch(invocation& inv) {
    auto it = inv.args().find("notifications");
    if (it == inv.args().end() || !it->is_array())
      return fail(error_kind::invalid_argument,
                  invalid_argument(inv.key(), "notifications", "expected a list"));
    if (it->size() > max_batch)
      return fail(error_kind::refused,
                  invalid_argument(inv.key(), "notifications", "more than 32 notifications"));
    std::vector<message> messages;
    for (const auto& options : *it) {
      auto m = read_message(options);
      if (!m) return fail(m.error().kind, invalid_argument(inv.key(), "notifications", m.error().message));
      messages.push_back(std::move(*m));
    }
    // All or none: a batch is not cut off half-way by the cap.
    if (s_->held() + messages.size() > max_active) return too_many();
    if (messages.empty()) return json();
    auto owner = owner_of(inv);
    struct progress {
      invocation inv;
      std::size_t left;
      std::string error;
    };
    auto p = std::make_shared<progress>(progress{std::move(inv), messages.size(), {}});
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
    return detail::deferred;
  }

  reply get_active(const invocation& inv) const {
    json list = json::array();
    auto owner = owner_of(inv);
    for (const auto& [id, n] : s_->active)
      if (n.owner == owner) list.push_back(to_json(id, n.m));
    return list;
  }

  reply remove_active(const invocation& inv) {
    auto ids = read_ids(inv.args());
    if (!ids)
      return fail(error_kind::invalid_argument,
                  invalid_argument(inv.key(), "notifications", ids.error().message));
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
    return json();
  }

  reply register_listener(const invocation& inv) {
    auto event = inv.string_arg("event");
    if (!event) return std::move(event).error();
    if (*event != "actionPerformed" && *event != "notification")
      return fail(error_kind::invalid_argument,
                  invalid_argument(inv.key(), "event", "expected actionPerformed or notification"));
    auto ch = inv.channel_arg("handler");
    if (!ch) return std::move(ch).error();
    auto id = s_->next_listener++;
    std::weak_ptr<state> weak = s_;
    auto token = detail::app_state_of(inv.app())->documents.add(
        owner_of(inv), page_thing::notification_listener, [weak, id] {
          if (auto s = weak.lock())
            std::erase_if(s->listeners, [id](const listener& l) { return l.id == id; });
        });
    if (!token) return std::move(token).error();
    s_->listeners.push_back({id, owner_of(inv), *event, *ch});
    return json();
  }

 private:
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
    bus_ = make_bus_(app_name_, desktop_entry_, std::move(on));
    if (stopped_) bus_->stop();
    return *bus_;
  }

  static std::unexpected<error> too_many() {
    return fail(error_kind::refused,
                "too many notifications are showing: the limit is " + std::to_string(max_active));
  }

  // Sends one notification for `owner`; `done` gets the server's id. Sends not yet replied to count
  // against the cap like shown ones, or a page could have any number in flight.
  void send(message m, const detail::document_ref& owner, std::function<void(result<std::uint32_t>)> done) {
    if (s_->held() >= max_active) return done(too_many());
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

  detail::notification_bus_maker make_bus_;
  std::string app_name_;
  std::string desktop_entry_;
  bool stopped_ = false;
  std::unique_ptr<notification_bus> bus_;
  state_ptr s_ = std::make_shared<state>();
};

using N = notification_impl;

// Pages are always allowed to notify: the permission table decides who may call at all.
reply granted(N&, invocation&) {
  return "granted";
}

reply notification_channels_unavailable(N&, invocation&) {
  return fail(error_kind::unavailable, "notification channels are not available on this desktop");
}

// Nothing is ever scheduled and the desktop has no channels.
reply none(N&, invocation&) {
  return json::array();
}

// Every notification offers its default action; others are not shown.
reply register_action_types(N&, invocation& inv) {
  auto types = inv.args().find("types");
  if (types == inv.args().end() || !types->is_array())
    return fail(error_kind::invalid_argument, invalid_argument(inv.key(), "types", "expected a list"));
  return json();
}

const detail::command<N> commands[] = {
    {"is_permission_granted", [](N&, invocation&) -> reply { return true; }},
    {"request_permission", granted},
    {"permission_state", granted},
    {"check_permissions", granted},
    {"notify", [](N& n, invocation& inv) { return n.notify(inv); }},
    {"show", [](N& n, invocation& inv) { return n.notify(inv); }},
    {"batch", [](N& n, invocation& inv) { return n.batch(inv); }},
    {"get_active", [](N& n, invocation& inv) { return n.get_active(inv); }},
    {"remove_active", [](N& n, invocation& inv) { return n.remove_active(inv); }},
    {"cancel", [](N& n, invocation& inv) { return n.remove_active(inv); }},
    {"get_pending", none},
    {"list_channels", none},
    {"create_channel", notification_channels_unavailable},
    {"delete_channel", notification_channels_unavailable},
    {"register_action_types", register_action_types},
    {"register_listener", [](N& n, invocation& inv) { return n.register_listener(inv); }},
};

bool notification_impl::handle(invocation& inv) {
  return detail::dispatch<N>(*this, commands, inv);
}

}  // namespace

std::unique_ptr<notification_service> detail::make_notification_service(notification_bus_maker make) {
  return std::make_unique<notification_impl>(std::move(make));
}

std::unique_ptr<notification_service> notification_service::create() {
  return detail::make_notification_service(platform::make_notification_bus);
}

}  // namespace shell
