// The "notification" family on the desktop notification service (org.freedesktop.Notifications).
// Every D-Bus call is asynchronous: answers and signals arrive on the UI thread's main context, where
// all state of this family lives.

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../service_scripts.hpp"
#include "shell/notification.hpp"

namespace shell {

namespace {

using json = nlohmann::json;

// Carries a page's notification commands to the desktop's server and brings the server's signals
// back as page events. handle() checks the arguments; for a new notification it goes through
// send(), which gets the connection from with_bus() and calls Notify. The server's reply puts the
// message into state::active under its id, and from then on that map decides which ids can be
// listed, closed or reported as clicked. Connects and Notify calls still in flight hold their own
// state_ptr, so the shared state stays valid for them after the service object is gone.
constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
// These caps count bytes, not characters, and apply to the text before it is escaped: a title of
// 600 two-byte letters is 1200 bytes and is refused.
constexpr std::size_t max_title_bytes = 1024;
constexpr std::size_t max_body_bytes = 16 * 1024;
constexpr std::size_t max_icon_bytes = 1024;
// The refusal text in batch() spells this number out, so the two have to change together.
constexpr std::size_t max_batch = 32;
constexpr std::size_t max_listeners = 64;
// Compared in send() with the size of state::active, so a notification that closes makes room for
// another.
constexpr std::size_t max_active = 256;

// Servers that announce "body-markup" read the body as a markup subset; page text is shown as given.
std::string escape_markup(std::string_view text) {
  // Going byte by byte is enough for UTF-8, because the three replaced characters are ASCII and
  // cannot occur inside a longer sequence. The result may outgrow the reserved size: an ampersand
  // becomes five bytes, so a body of 16384 of them grows to 81920.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Kept in state::active after sending, because the server's signals carry just an id while the
// page's events include the title and body.
struct message {
  std::string title;
  std::string body;
  std::string icon;
};

// The shape the page gets from get_active and in both events; the icon is left out.
json to_json(std::uint32_t id, const message& m) {
  return {{"id", id}, {"title", m.title}, {"body", m.body}};
}

// Absent and null both yield an empty text, so it is up to the caller whether a field is required;
// read_message() insists on the title alone.
result<std::string> text_field(const json& options, const char* name, std::size_t cap) {
  auto it = options.find(name);
  if (it == options.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(std::string("`") + name + "` must be text");
  auto s = it->get<std::string>();
  if (s.size() > cap)
    return fail(std::string("`") + name + "` is longer than " + std::to_string(cap) + " bytes");
  // The text later goes to GLib as a C string, which would end at the first NUL and lose the rest
  // without an error.
  if (s.find('\0') != std::string::npos) return fail(std::string("`") + name + "` holds a NUL character");
  return s;
}

result<message> read_message(const json& options) {
  if (!options.is_object()) return fail("the notification options must be an object");
  // An explicit null counts as no schedule. Other values are refused, since showing the
  // notification at once would not be what the page asked for.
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
  // An empty list differs from no list: it gives an empty vector, so handle() closes nothing,
  // while nullopt makes it close all active ones.
  auto it = args.find("notifications");
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return fail("`notifications` must be a list");
  std::vector<std::uint32_t> ids;
  for (const auto& n : *it) {
    const json& v = n.is_object() && n.contains("id") ? n.at("id") : n;
    // Read as signed 64-bit so that both ends are tested before narrowing: 4294967295 passes and
    // 4294967296 is refused. An unsigned value beyond the signed range, such as
    // 18446744073709551615, turns into -1 here and fails the lower test.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > UINT32_MAX)
      return fail("`notifications` must hold notification ids");
    ids.push_back(static_cast<std::uint32_t>(v.get<std::int64_t>()));
  }
  return ids;
}

// Shared through state_ptr by the service object, the signal subscription and pending calls. bus
// stays null until a first connection succeeds, and subscription is set in the same step.
struct state {
  std::string app_name;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  bool stopped = false;
  std::map<std::uint32_t, message> active;  // ids we sent that the server has not closed
  struct listener {
    std::string event;
    channel ch;
  };
  std::vector<listener> listeners;

  void tell(const std::string& event, const json& payload) {
    // Dead channels are dropped here and in register_listener(); no page command removes a
    // listener.
    std::erase_if(listeners, [&](const listener& l) { return !l.ch.alive(); });
    for (auto& l : listeners)
      if (l.event == event) l.ch.send(payload);
  }

  ~state() {
    if (bus && subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (bus) g_object_unref(bus);
  }
};

using state_ptr = std::shared_ptr<state>;

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
               GVariant* params, gpointer data) {
  auto& s = **static_cast<state_ptr*>(data);
  // The type test has to come before g_variant_get, which requires the value to match its format
  // string.
  if (g_strcmp0(member, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    // Closings of other programs' notifications may arrive too; erasing an unknown id does
    // nothing.
    s.active.erase(id);
  } else if (g_strcmp0(member, "ActionInvoked") == 0 &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // With &s the action points into params and must not be freed; the payload below takes its own
    // copy.
    g_variant_get(params, "(u&s)", &id, &action);
    auto it = s.active.find(id);
    if (it == s.active.end()) return;  // another program's notification
    s.tell("actionPerformed", {{"actionId", action}, {"notification", to_json(id, it->second)}});
  }
}

void free_state_ptr(gpointer data) {
  delete static_cast<state_ptr*>(data);
}

// Runs `then` with the session bus, connecting (asynchronously) on first use.
void with_bus(const state_ptr& s, std::function<void(result<GDBusConnection*>)> then) {
  // With a connection at hand, then runs before with_bus() returns; otherwise it runs later from
  // the main loop. Callers have to cope with both.
  if (s->bus) return then(s->bus);
  struct pending {
    state_ptr s;
    std::function<void(result<GDBusConnection*>)> then;
  };
  // Ownership crosses the C callback as a raw pointer. The callback puts it into a unique_ptr
  // first, so each of its returns frees it.
  auto* p = new pending{s, std::move(then)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<pending> p(static_cast<pending*>(data));
        GError* err = nullptr;
        GDBusConnection* bus = g_bus_get_finish(res, &err);
        if (!bus) {
          std::string why = err ? err->message : "unknown error";
          if (err) g_error_free(err);
          return p->then(fail("the session bus is not available: " + why));
        }
        auto& s = *p->s;
        // stop() may have been called while the connection was being made. The reference from
        // g_bus_get_finish is ours, so it is given back.
        if (s.stopped) {
          g_object_unref(bus);
          return p->then(fail("the notification service has stopped"));
        }
        // Several sends can ask for the bus before it is ready. The first to finish stores it and
        // subscribes; later ones only return their extra reference, as a second subscription would
        // deliver each signal twice.
        if (!s.bus) {
          s.bus = bus;
          // Passing no member name lets one subscription cover both signals, which on_signal()
          // then tells apart.
          s.subscription = g_dbus_connection_signal_subscribe(bus, bus_name, bus_name, nullptr, object_path,
                                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                              new state_ptr(p->s), free_state_ptr);
        } else {
          g_object_unref(bus);
        }
        p->then(s.bus);
      },
      p);
}

// Sends one notification; `done` gets the server's id.
void send(const state_ptr& s, message m, std::function<void(result<std::uint32_t>)> done) {
  // Tested before connecting, so done may be called before send() returns.
  if (s->active.size() >= max_active) return done(fail("too many notifications are showing"));
  with_bus(s, [s, m = std::move(m), done = std::move(done)](result<GDBusConnection*> bus) mutable {
    if (!bus) return done(std::unexpected(bus.error()));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is what a click on the notification itself invokes.
    g_variant_builder_add(&actions, "s", "default");
    // Actions travel as pairs of id and label; this second string belongs to "default", and the
    // two must be added together.
    g_variant_builder_add(&actions, "s", "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    std::string body = escape_markup(m.body);
    // 0u asks for a new notification instead of replacing one, and -1 leaves the display time to
    // the server. g_variant_new uses up both builders and copies the strings, so the local body
    // need not outlive this call.
    GVariant* params = g_variant_new("(susssasa{sv}i)", s->app_name.c_str(), 0u, m.icon.c_str(),
                                     m.title.c_str(), body.c_str(), &actions, &hints, -1);
    struct pending {
      state_ptr s;
      message m;
      std::function<void(result<std::uint32_t>)> done;
    };
    auto* p = new pending{s, std::move(m), std::move(done)};
    // GLib checks the reply against (u) and reports a mismatch, or 10 seconds without an answer,
    // as an error, so the callback can unpack the id directly.
    g_dbus_connection_call(
        *bus, bus_name, object_path, bus_name, "Notify", params, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<pending> p(static_cast<pending*>(data));
          GError* err = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
          if (!reply) {
            std::string why = err ? err->message : "unknown error";
            if (err) g_error_free(err);
            return p->done(fail("the notification was not shown: " + why));
          }
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
          // Stored before the listeners and the caller are told, so the id is already known to
          // get_active and remove_active when the page reacts.
          p->s->active[id] = p->m;
          p->s->tell("notification", to_json(id, p->m));
          p->done(id);
        },
        p);
  });
}

void close_notification(const state_ptr& s, std::uint32_t id) {
  // Forgotten at once and not on NotificationClosed: get_active stops listing it, and a click
  // signal still on its way is ignored. The call below has no callback, so its outcome is not
  // looked at.
  s->active.erase(id);
  if (!s->bus) return;
  g_dbus_connection_call(s->bus, bus_name, object_path, bus_name, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr,
                         nullptr);
}

class notification_impl final : public notification_service {
 public:
  // There is no bus traffic here. The first send() connects, so a missing session bus shows up as
  // a rejected notification and not as a failed start.
  result<void> start(app& a) override {
    s_->app_name = a.config().product_name;
    return {};
  }

  // Read when a connection attempt completes: one that finishes after this is dropped, and the
  // sends waiting for it get an error.
  void stop() override { s_->stopped = true; }

  std::string_view page_script() const override { return detail::service_script("/notification.js"); }

  // False means the command is not one of this family, and inv is then still unanswered. Known
  // commands return true even when they were rejected.
  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    const auto& args = inv.args();
    if (cmd == "is_permission_granted") {
      inv.resolve(true);
    } else if (cmd == "request_permission" || cmd == "permission_state" || cmd == "check_permissions") {
      inv.resolve("granted");
    } else if (cmd == "notify" || cmd == "show") {
      auto options = args.find("options");
      // The fields may come wrapped in options or stand directly in the arguments.
      auto m = read_message(options == args.end() ? args : *options);
      // The comma expression rejects first and then yields true, because the command was handled
      // either way.
      if (!m) return inv.reject(m.error().message), true;
      // inv is moved from here, so the rest of this branch must not read it or args. It sits in a
      // shared_ptr because std::function needs a callable it can copy.
      auto shared = std::make_shared<invocation>(std::move(inv));
      send(s_, std::move(*m), [shared](result<std::uint32_t> id) {
        if (!id) return shared->reject(id.error().message);
        shared->resolve(*id);
      });
    } else if (cmd == "batch") {
      batch(inv);
    } else if (cmd == "get_active") {
      json list = json::array();
      for (const auto& [id, m] : s_->active) list.push_back(to_json(id, m));
      inv.resolve(std::move(list));
    } else if (cmd == "remove_active" || cmd == "cancel") {
      auto ids = read_ids(args);
      if (!ids) return inv.reject(invalid_argument(inv.key(), "notifications", ids.error().message)), true;
      std::vector<std::uint32_t> which;
      if (*ids) {
        which = **ids;
      } else {
        // The ids are copied out first because close_notification() erases from active, which
        // would break a loop running over the map itself.
        for (const auto& entry : s_->active) which.push_back(entry.first);
      }
      // Only our own notifications: a page must not close other programs' ones.
      for (auto id : which)
        if (s_->active.contains(id)) close_notification(s_, id);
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
    // All entries are checked before the first is sent, so one bad entry means that none of the
    // batch is shown.
    std::vector<message> messages;
    for (const auto& options : *it) {
      auto m = read_message(options);
      if (!m) return inv.reject(invalid_argument(inv.key(), "notifications", m.error().message));
      messages.push_back(std::move(*m));
    }
    struct progress {
      invocation inv;
      std::size_t left;
      std::string error;
    };
    // left starts at the full count because send() may call back at once. With three messages it
    // goes 3, 2, 1, 0 whatever the order of the answers, and the page is answered once, at 0.
    auto p = std::make_shared<progress>(progress{std::move(inv), messages.size(), {}});
    // With nothing to send, no callback would ever run to answer the page.
    if (messages.empty()) return p->inv.resolve();
    for (auto& m : messages)
      send(s_, std::move(m), [p](result<std::uint32_t> id) {
        // The first error is kept and later ones are dropped. The page then gets a rejection even
        // if other messages of the batch were shown.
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
    // Pruned before counting, so listeners of pages that have gone do not use up the limit.
    std::erase_if(s_->listeners, [](const state::listener& l) { return !l.ch.alive(); });
    if (s_->listeners.size() >= max_listeners) return inv.reject("too many notification listeners");
    s_->listeners.push_back({*event, *ch});
    inv.resolve();
  }

  // Channel numbers are the page's own; without the calling document a number could name another
  // page's listener, so removal waits for the page going away.
  static void remove_listener(invocation& inv) {
    inv.reject("notification listeners end with their page; removing one is not available");
  }

  state_ptr s_ = std::make_shared<state>();
};

}  // namespace

std::unique_ptr<notification_service> notification_service::create() {
  return std::make_unique<notification_impl>();
}

}  // namespace shell
