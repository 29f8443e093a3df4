// System-wide hot keys through the desktop's org.freedesktop.portal.GlobalShortcuts (Wayland, where
// no program may grab keys): one portal session for the application's life, every key the service
// holds bound in it, Activated/Deactivated turned into downs and ups.
//
// The portal replies through Request objects: each call returns a request path whose Response
// signal carries the outcome, possibly much later (the desktop may ask the player first). Binding
// replaces the session's whole set, so adding or releasing a key binds the current set again; one
// BindShortcuts is in flight at a time and changes meanwhile wait for the next. Everything here runs
// on the UI thread; late D-Bus replies are dropped through a cancellable once the backend is gone.
//
// Desktops differ in where they take the keys. The keys wanted when the session starts go with
// CreateSession (its `shortcuts` option); a desktop that binds them there lists them in its reply
// (KDE Plasma 5.27 does, and takes keys nowhere else: its BindShortcuts only opens its shortcut
// settings over the program). Such a desktop gets no BindShortcuts at all: when the set changes the
// session is closed and made again, under the same session token (the desktop files the keys by
// it, and keys left with another token would still hold their triggers). The others get one
// BindShortcuts for whatever the session's reply did not list, and one for each change after.

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "dbus/portal_keys.hpp"
#include "families/global_shortcut.hpp"
#include "glib/gobject.hpp"
#include "keys/accelerator.hpp"
#include "keys/key_names.hpp"

namespace shell::detail {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_iface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int call_timeout_ms = 30000;

std::string texts_of(const std::vector<key_binding>& keys) {
  std::string out;
  for (const auto& k : keys) out += (out.empty() ? "" : ", ") + quote_text(k.text);
  return out;
}

class portal_keys final : public key_backend {
 public:
  portal_keys(gobject_ptr<GDBusConnection> bus, std::string token_prefix, key_sink& sink)
      : sink_(sink),
        bus_(std::move(bus)),
        cancel_(adopt_object(g_cancellable_new())),
        token_prefix_(std::move(token_prefix)) {
    // Portal requests reply only to their caller, so every Response that arrives is one of ours.
    responses_ = g_dbus_connection_signal_subscribe(bus_.get(), portal_name, "org.freedesktop.portal.Request",
                                                    "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    on_response, this, nullptr);
    activations_ =
        g_dbus_connection_signal_subscribe(bus_.get(), portal_name, shortcuts_iface, nullptr, portal_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    std::string sender = g_dbus_connection_get_unique_name(bus_.get());
    sender_ = sender.substr(sender.starts_with(':') ? 1 : 0);
    std::ranges::replace(sender_, '.', '_');
  }

  ~portal_keys() override {
    g_cancellable_cancel(cancel_.get());
    g_dbus_connection_signal_unsubscribe(bus_.get(), responses_);
    g_dbus_connection_signal_unsubscribe(bus_.get(), activations_);
    // Flushed, so it leaves even when the program ends right after; the reply does not matter.
    if (!session_.empty()) {
      g_dbus_connection_call(bus_.get(), portal_name, session_.c_str(), "org.freedesktop.portal.Session",
                             "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                             nullptr);
      g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
    }
  }

  void bind(std::vector<key_binding> keys, bind_done done) override {
    if (state_ == state::failed) return done(failures(keys, failed_));
    for (const auto& k : keys) wanted_[k.name] = k;
    queued_.push_back({std::move(keys), std::move(done)});
    request();
  }

  void unbind(const std::string& name) override {
    if (wanted_.erase(name) == 0) return;
    dirty_ = true;
    request();
  }

  bool session_bound() const override { return true; }

 private:
  enum class state { none, creating, ready, closing, failed };

  struct batch {
    std::vector<key_binding> keys;
    bind_done done;
  };

  static std::vector<key_failure> failures(const std::vector<key_binding>& keys, const std::string& why) {
    std::vector<key_failure> out;
    std::string message =
        (keys.size() == 1 ? "hot key " : "hot keys ") + texts_of(keys) + " cannot be global: " + why;
    for (const auto& k : keys) out.push_back({k.name, message});
    return out;
  }

  std::string token() { return token_prefix_ + std::to_string(++last_token_); }

  std::string request_path(const std::string& token) const {
    return std::string(portal_path) + "/request/" + sender_ + "/" + token;
  }

  // Starts the next step: the session first, then one BindShortcuts for the whole current set (or,
  // where the desktop binds only at creation, the session again).
  void request() {
    if (state_ == state::none) return create_session();
    if (state_ != state::ready || binding_ || (queued_.empty() && !dirty_)) return;
    if (binds_at_creation_) return close_session();
    binding_ = true;
    dirty_ = false;
    in_flight_ = std::move(queued_);
    queued_.clear();

    auto t = token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(t.c_str()));
    expect_response(request_path(t), &portal_keys::on_bound);
    // No parent window: GTK 3 offers no exported Wayland handle in time for this call.
    call("BindShortcuts",
         g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcut_list(), "", &options));
  }

  // The whole wanted set as the portal takes it (a floating value).
  GVariant* shortcut_list() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [name, k] : wanted_) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(k.description.c_str()));
      // The portal frontend needs a trigger with every key, even one the desktop ignores.
      g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                            g_variant_new_string(portal_trigger(k.keys).c_str()));
      g_variant_builder_add(&list, "(sa{sv})", name.c_str(), &props);
    }
    return g_variant_builder_end(&list);
  }

  void create_session() {
    state_ = state::creating;
    // What waits now is offered with the session; what comes while it is made waits for its reply.
    in_flight_ = std::move(queued_);
    queued_.clear();
    dirty_ = false;
    auto t = token();
    if (session_token_.empty()) session_token_ = "s" + t;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(t.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token_.c_str()));
    g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list());
    expect_response(request_path(t), &portal_keys::on_session);
    call("CreateSession", g_variant_new("(a{sv})", &options));
  }

  // The session goes with its keys; once the portal has let it go it is made again with the set
  // wanted now. Its keys act until then.
  void close_session() {
    state_ = state::closing;
    g_dbus_connection_call(bus_.get(), portal_name, session_.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, cancel_.get(),
                           on_closed, this);
  }

  static void on_closed(GObject* source, GAsyncResult* res, gpointer data) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
    if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(err);
      return;  // the backend is gone
    }
    // A session the portal no longer knows is as closed as one it closed.
    if (err) g_error_free(err);
    if (reply) g_variant_unref(reply);
    auto* self = static_cast<portal_keys*>(data);
    self->session_.clear();
    self->create_session();
  }

  // The ids of a portal reply's `shortcuts` list; nothing when it has none.
  static std::optional<std::vector<std::string>> listed_ids(GVariant* results) {
    GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!list) return std::nullopt;
    std::vector<std::string> ids;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const char* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
      ids.emplace_back(id);
      g_variant_unref(props);
    }
    g_variant_unref(list);
    return ids;
  }

  // Settles batches the desktop replied to with the ids it bound: keys it left out are refused, and
  // not asked for again.
  void settle(std::vector<batch> done, const std::vector<std::string>& bound) {
    for (auto& b : done) {
      std::vector<key_failure> refused;
      std::vector<key_binding> left_out;
      for (const auto& k : b.keys)
        if (std::ranges::find(bound, k.name) == bound.end() && wanted_.contains(k.name))
          left_out.push_back(k);
      if (bound.empty() && !left_out.empty()) {
        // Nothing bound at all says nothing about other programs: the desktop took none of them.
        refused = failures(left_out, "the desktop's portal bound none of them");
      } else {
        for (const auto& k : left_out)
          refused.push_back({k.name, "hot key " + quote_text(k.text) + " is already taken on this desktop"});
      }
      for (const auto& f : refused) wanted_.erase(f.name);
      b.done(std::move(refused));
    }
  }

  using response_handler = void (portal_keys::*)(guint32, GVariant*);

  void expect_response(std::string path, response_handler handler) { pending_[std::move(path)] = handler; }

  void call(const char* method, GVariant* args) {
    g_dbus_connection_call(bus_.get(), portal_name, portal_path, shortcuts_iface, method, args,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, cancel_.get(),
                           on_called, this);
  }

  // The call itself failed: no portal, no such interface, or the portal refused the arguments.
  static void on_called(GObject* source, GAsyncResult* res, gpointer data) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
    if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(err);
      return;  // the backend is gone
    }
    auto* self = static_cast<portal_keys*>(data);
    if (!reply) {
      gchar* remote = g_dbus_error_get_remote_error(err);
      g_dbus_error_strip_remote_error(err);
      std::string detail = std::string(remote ? remote : "") + (remote ? ": " : "") + err->message;
      g_free(remote);
      g_error_free(err);
      // Only a session call tells whether the portal is there at all.
      self->fail_all(self->state_ == state::creating
                         ? "the desktop has no GlobalShortcuts portal (" + detail + ")"
                         : "the desktop portal refused them (" + detail + ")");
      return;
    }
    g_variant_unref(reply);
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                          GVariant* params, gpointer data) {
    auto* self = static_cast<portal_keys*>(data);
    auto it = self->pending_.find(path);
    if (it == self->pending_.end() || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    auto handler = it->second;
    self->pending_.erase(it);
    guint32 code = 0;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &code, &results);
    (self->*handler)(code, results);
    g_variant_unref(results);
  }

  void on_session(guint32 code, GVariant* results) {
    const char* handle = nullptr;
    if (code != 0 || !g_variant_lookup(results, "session_handle", "&s", &handle) || !handle)
      return fail_all(code == 1 ? "the player declined them" : "the desktop portal gave no hot-key session");
    session_ = handle;
    state_ = state::ready;
    auto offered = std::move(in_flight_);
    in_flight_.clear();
    if (auto bound = listed_ids(results)) {
      binds_at_creation_ = true;
      settle(std::move(offered), *bound);
      // Keys of earlier rounds the new session left out are gone: their presses never come.
      std::erase_if(
          wanted_, [&](const auto& entry) { return std::ranges::find(*bound, entry.first) == bound->end(); });
      // Changes that came while the session was made: the session again.
      return request();
    }
    // The desktop binds on request: the offered keys go with the next BindShortcuts.
    for (auto& b : queued_) offered.push_back(std::move(b));
    queued_ = std::move(offered);
    request();
  }

  void on_bound(guint32 code, GVariant* results) {
    binding_ = false;
    auto done = std::move(in_flight_);
    in_flight_.clear();
    if (code != 0) {
      for (auto& b : done) {
        auto refused = failures(
            b.keys, code == 1 ? "the player declined them" : "the desktop portal failed to bind them");
        for (const auto& f : refused) wanted_.erase(f.name);
        b.done(std::move(refused));
      }
    } else {
      settle(std::move(done), listed_ids(results).value_or(std::vector<std::string>{}));
    }
    request();
  }

  // The portal cannot serve at all: every key waiting, and every later one, is refused.
  void fail_all(const std::string& why) {
    state_ = state::failed;
    failed_ = why;
    binding_ = false;
    pending_.clear();
    auto waiting = std::move(in_flight_);
    for (auto& b : queued_) waiting.push_back(std::move(b));
    in_flight_.clear();
    queued_.clear();
    wanted_.clear();
    for (auto& b : waiting) b.done(failures(b.keys, why));
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                        GVariant* params, gpointer data) {
    auto* self = static_cast<portal_keys*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    guint64 stamp = 0;
    GVariant* options = nullptr;
    g_variant_get(params, "(&o&st@a{sv})", &session, &id, &stamp, &options);
    std::string name = id;
    bool ours = session == self->session_ && self->wanted_.contains(name);
    const char* activation = nullptr;
    if (ours && g_variant_lookup(options, "activation_token", "&s", &activation) && activation) {
      // Lets a window the handler shows take the focus, where the desktop grants it.
      GdkDisplay* display = gdk_display_get_default();
      if (display && GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, activation);
    }
    g_variant_unref(options);
    if (!ours) return;
    if (g_strcmp0(member, "Activated") == 0)
      self->sink_.key_down(name);
    else if (g_strcmp0(member, "Deactivated") == 0)
      self->sink_.key_up(name);
  }

  key_sink& sink_;
  gobject_ptr<GDBusConnection> bus_;
  gobject_ptr<GCancellable> cancel_;
  std::string token_prefix_;  // the application's
  guint responses_ = 0;
  guint activations_ = 0;
  std::string sender_;
  std::string session_;
  state state_ = state::none;
  std::string failed_;
  unsigned last_token_ = 0;
  std::map<std::string, response_handler> pending_;  // by request path
  std::map<std::string, key_binding> wanted_;        // by name: the set to bind
  std::vector<batch> queued_;
  std::vector<batch> in_flight_;
  bool binding_ = false;
  bool dirty_ = false;
  bool binds_at_creation_ = false;  // the session's reply listed the keys it bound
  std::string session_token_;       // the same for every session made again
};

}  // namespace

result<std::unique_ptr<key_backend>> make_portal_keys(app& a, key_sink& sink) {
  SHELL_ASSERT_UI(*detail::app_state_of(a));
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::string why = "there is no session bus for the desktop portal (" + std::string(err->message) + ")";
    g_error_free(err);
    return fail(why);
  }
  return std::make_unique<portal_keys>(adopt_object(bus),
                                       detail::app_state_of(a)->ctx.config.names.portal_token, sink);
}

}  // namespace shell::detail
