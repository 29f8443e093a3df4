// Desktop notifications over D-Bus (org.freedesktop.Notifications).

#include "families/notification.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "glib/gerror.hpp"
#include "glib/gobject.hpp"
#include "platform/services.hpp"
#include "web/recovery.hpp"

namespace shell::detail {

namespace {

// Offers the desktop's notification server as a small interface: send() shows a notification,
// close() withdraws one, and two callbacks pass on what the server signals. The first send() opens
// the session bus through with_bus(), which also subscribes to the signals, so no event is
// reported before that. No record is kept of what was sent; the caller gets the server's id
// through done and has to match later events to it. Pending sends share ownership of the state, so
// they can finish after the object is gone.
constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";

struct state {
  std::string app_name;
  std::string desktop_entry;
  // Either callback may be empty; on_signal() tests each before calling it.
  notification_bus::events on;
  gobject_ptr<GDBusConnection> bus;
  guint subscription = 0;
  bool stopped = false;

  ~state() {
    if (bus && subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  }
};

using state_ptr = std::shared_ptr<state>;

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
               GVariant* params, gpointer data) {
  auto& s = **static_cast<state_ptr*>(data);
  if (g_strcmp0(member, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    // Ids are passed on as they arrive, with no test of which program sent the notification, and
    // the close reason is dropped.
    if (s.on.closed) s.on.closed(id);
  } else if (g_strcmp0(member, "ActionInvoked") == 0 &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // The action text is borrowed from params and is valid only while this handler runs.
    g_variant_get(params, "(u&s)", &id, &action);
    if (s.on.action) s.on.action(id, action);
  }
}

void free_state_ptr(gpointer data) {
  delete static_cast<state_ptr*>(data);
}

// Runs `then` with the session bus, connecting (asynchronously) on first use.
void with_bus(const state_ptr& s, std::function<void(result<GDBusConnection*>)> then) {
  // Once connected, then runs inside this call; before that, it runs later from the main loop.
  if (s->bus) return then(s->bus.get());
  struct pending {
    state_ptr s;
    std::function<void(result<GDBusConnection*>)> then;
  };
  auto* p = new pending{s, std::move(then)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<pending> p(static_cast<pending*>(data));
        GError* err = nullptr;
        // The adopted reference is released on each early return, and also when a second
        // connection attempt finds s.bus already set.
        auto bus = adopt_object(g_bus_get_finish(res, &err));
        if (!bus) {
          // Whatever GLib says went wrong, without a bus there is no notification service.
          auto e = fail_gerror(err, "the session bus is not available");
          e.error().kind = error_kind::unavailable;
          return p->then(std::move(e));
        }
        auto& s = *p->s;
        // Catches a stop() that came while the connection was being made; the waiting send gets
        // this error through its done.
        if (s.stopped) return p->then(fail(error_kind::unavailable, "the notification service has stopped"));
        // Two sends made before the bus is ready both get here. The second must not subscribe
        // again, or each signal would be reported twice.
        if (!s.bus) {
          s.bus = std::move(bus);
          // GLib's shared connection ends the process when the bus goes away, unless told otherwise.
          g_dbus_connection_set_exit_on_close(s.bus.get(), FALSE);
          // The move above emptied the local bus, so from there on the connection is reached
          // through s.bus.
          s.subscription = g_dbus_connection_signal_subscribe(s.bus.get(), bus_name, bus_name, nullptr,
                                                              object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              on_signal, new state_ptr(p->s), free_state_ptr);
        }
        p->then(s.bus.get());
      },
      p);
}

class dbus_notifications final : public notification_bus {
 public:
  dbus_notifications(std::string app_name, std::string desktop_entry, events on) {
    s_->app_name = std::move(app_name);
    s_->desktop_entry = std::move(desktop_entry);
    s_->on = std::move(on);
  }
  void send(const notification_text& n, std::function<void(result<std::uint32_t>)> done) override {
    // n is copied because the caller's reference may be gone by the time the bus is connected; the
    // captured s keeps the state alive over the same wait.
    with_bus(s_, [s = s_, n, done = std::move(done)](result<GDBusConnection*> bus) mutable {
      if (!bus) return done(std::unexpected(bus.error()));
      GVariantBuilder actions;
      g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
      // "default" is what a click on the notification itself invokes.
      g_variant_builder_add(&actions, "s", "default");
      // The second half of an id and label pair; the server reads the list two strings at a time.
      g_variant_builder_add(&actions, "s", "");
      GVariantBuilder hints;
      g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
      // The hint ties the notification to the application's desktop file, and is left out when no
      // name was given.
      if (!s->desktop_entry.empty())
        g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                              g_variant_new_string(s->desktop_entry.c_str()));
      // Servers that announce "body-markup" read the body as a markup subset; page text is shown
      // as given.
      std::string body = escape_markup(n.body);
      // 0u requests a new notification and -1 leaves its display time to the server. Both builders
      // are used up here, so they need no clearing.
      GVariant* params = g_variant_new("(susssasa{sv}i)", s->app_name.c_str(), 0u, n.icon.c_str(),
                                       n.title.c_str(), body.c_str(), &actions, &hints, -1);
      // done moves to the heap to pass through the C callback, where a unique_ptr deletes it after
      // success and failure alike.
      auto* pending = new std::function<void(result<std::uint32_t>)>(std::move(done));
      g_dbus_connection_call(
          *bus, bus_name, object_path, bus_name, "Notify", params, G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::function<void(result<std::uint32_t>)>> done(
                static_cast<std::function<void(result<std::uint32_t>)>*>(data));
            GError* err = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
            if (!reply) return (*done)(fail_gerror(err, "the notification was not shown"));
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            (*done)(id);
          },
          pending);
    });
  }

  void close(std::uint32_t id) override {
    // Without a connection nothing can have been sent, so there is nothing to close.
    if (!s_->bus) return;
    // The result of the call is ignored; the closed callback runs if the server signals the
    // closing.
    g_dbus_connection_call(s_->bus.get(), bus_name, object_path, bus_name, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr,
                           nullptr);
  }

  void stop() override { s_->stopped = true; }

 private:
  state_ptr s_ = std::make_shared<state>();
};

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<notification_bus> make_notification_bus(std::string app_name, std::string desktop_entry,
                                                        notification_bus::events on) {
  return std::make_unique<dbus_notifications>(std::move(app_name), std::move(desktop_entry), std::move(on));
}

}  // namespace shell::platform
