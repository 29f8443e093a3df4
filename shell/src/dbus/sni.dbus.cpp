#include "dbus/sni.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace shell::detail {

namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr int call_timeout_ms = 3000;

constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  return g_dbus_node_info_lookup_interface(node, item_interface);
}

std::string take_message(GError* err) {
  std::string m = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return m;
}

GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Every size of the picture, smallest first and each size once: the panel takes the one that fits.
GVariant* pixmaps_of(const std::optional<rgba_image>& icon, const std::vector<rgba_image>& more) {
  std::vector<const rgba_image*> all;
  if (icon) all.push_back(&*icon);
  for (const auto& m : more) all.push_back(&m);
  std::ranges::stable_sort(all, {}, [](const rgba_image* i) { return i->width * i->height; });
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(iiay)"));
  const rgba_image* last = nullptr;
  for (const rgba_image* i : all) {
    if (last && last->width == i->width && last->height == i->height) continue;
    auto argb = argb32_network_order(*i);
    if (argb.empty()) continue;
    last = i;
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&out, "(ii@ay)", static_cast<gint32>(i->width), static_cast<gint32>(i->height),
                          bytes);
  }
  return g_variant_builder_end(&out);
}

bool cancelled(GError* err) {
  return err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

constexpr auto item_connection_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

}  // namespace

std::vector<std::uint8_t> argb32_network_order(const rgba_image& image) {
  std::size_t pixels = std::size_t{image.width} * image.height;
  if (pixels == 0 || image.rgba.size() != pixels * 4) return {};
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &image.rgba[i * 4];
    out[i * 4 + 0] = p[3];
    out[i * 4 + 1] = p[0];
    out[i * 4 + 2] = p[1];
    out[i * 4 + 3] = p[2];
  }
  return out;
}

bool names_item(std::string_view service, std::string_view unique_name) {
  if (unique_name.empty() || !service.starts_with(unique_name)) return false;
  const std::string_view rest = service.substr(unique_name.size());
  // KDE's watcher (and xfce4-panel's) write "<name>/<path>", GNOME's extension "<name>@<path>".
  return rest.empty() || rest == item_path || (rest.starts_with('@') && rest.substr(1) == item_path);
}

// ---- the shared link to the watcher ----------------------------------------------------------------

sni_watcher_link::sni_watcher_link(change_fn on_change, std::string address)
    : on_change_(std::move(on_change)), cancellable_(adopt_object(g_cancellable_new())) {
  struct pending {
    sni_watcher_link* self;
    std::weak_ptr<int> alive;
    std::string address;
  };
  auto* p = new pending{this, alive_, address};
  auto done = [](GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<pending> p(static_cast<pending*>(data));
    GError* err = nullptr;
    auto bus = adopt_object(p->address.empty() ? g_bus_get_finish(res, &err)
                                               : g_dbus_connection_new_for_address_finish(res, &err));
    if (p->alive.expired()) {
      g_clear_error(&err);
      return;
    }
    if (!bus) {
      say("no session bus for the tray (" + take_message(err) + "): icons go to an XEmbed tray");
      p->self->set_state(state::no_bus);
      return;
    }
    p->self->connected(std::move(bus), std::move(p->address));
  };
  if (address.empty())
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), done, p);
  else
    g_dbus_connection_new_for_address(address.c_str(), item_connection_flags, nullptr, cancellable_.get(),
                                      done, p);
}

namespace {

// The user data of the name watch and the signal subscription: GLib may still run a callback that
// was queued before we stopped listening, so each one checks that the link is still there.
struct link_guard {
  sni_watcher_link* self;
  std::weak_ptr<int> alive;

  static sni_watcher_link* of(gpointer data) {
    auto* g = static_cast<link_guard*>(data);
    return g->alive.expired() ? nullptr : g->self;
  }
  static void free(gpointer data) { delete static_cast<link_guard*>(data); }
};

}  // namespace

sni_watcher_link::~sni_watcher_link() {
  alive_.reset();
  g_cancellable_cancel(cancellable_.get());
  if (watch_) g_bus_unwatch_name(watch_);
  if (bus_.get()) {
    if (signal_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_subscription_);
    if (closed_handler_) g_signal_handler_disconnect(bus_.get(), closed_handler_);
  }
}

void sni_watcher_link::connected(gobject_ptr<GDBusConnection> bus, std::string address) {
  bus_ = std::move(bus);
  // The shared session connection ends the process when the bus goes away, unless told otherwise.
  g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  closed_handler_ = g_signal_connect(bus_.get(), "closed", G_CALLBACK(on_closed), this);
  if (address.empty()) {
    // Known to work now that the bus replied, so this only reads the environment (or asks the
    // X11 autolaunch helper, which replies at once for a running bus).
    GError* err = nullptr;
    gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (a) {
      address = a;
      g_free(a);
    } else {
      say("cannot tell the session bus address for tray icons: " + take_message(err));
    }
  }
  address_ = std::move(address);
  signal_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), nullptr, watcher_name, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
      new link_guard{this, alive_}, link_guard::free);
  // Called at once with the name's current owner (or its absence), then on every change: a panel
  // that restarts shows up as vanished, then appeared with a new owner.
  watch_ =
      g_bus_watch_name_on_connection(bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                     on_vanished, new link_guard{this, alive_}, link_guard::free);
}

void sni_watcher_link::set_state(state s) {
  state_ = s;
  if (on_change_) on_change_();
}

void sni_watcher_link::on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* self = link_guard::of(data);
  if (!self) return;
  self->watcher_ = owner;
  self->host_ = false;
  self->refresh_host();
  self->set_state(state::watcher);
}

void sni_watcher_link::on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = link_guard::of(data);
  if (!self) return;
  const bool had = !self->watcher_.empty();
  self->watcher_.clear();
  self->host_ = false;
  if (self->state_ == state::no_bus) return;
  if (had) say("the tray's StatusNotifierWatcher left the session bus; its icons wait for it to return");
  self->set_state(state::no_watcher);
}

void sni_watcher_link::on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  auto* self = static_cast<sni_watcher_link*>(data);
  say("the session bus closed: tray icons go to an XEmbed tray");
  self->watcher_.clear();
  self->host_ = false;
  self->set_state(state::no_bus);
}

void sni_watcher_link::on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                 const gchar* signal, GVariant* params, gpointer data) {
  auto* self = link_guard::of(data);
  if (!self || self->watcher_.empty() || self->watcher_ != sender) return;
  std::string_view s = signal;
  if (s == "StatusNotifierHostRegistered" || s == "StatusNotifierHostUnregistered") {
    self->refresh_host();
  } else if (s == "StatusNotifierItemUnregistered" && self->on_dropped_ &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    auto on_dropped = self->on_dropped_;
    on_dropped(service);
  }
}

void sni_watcher_link::read_property(const std::string& watcher, const char* property,
                                     std::function<void(GVariant*)> done) {
  struct pending {
    std::weak_ptr<int> alive;
    std::function<void(GVariant*)> done;
  };
  g_dbus_connection_call(
      bus_.get(), watcher.c_str(), watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      call_timeout_ms, cancellable_.get(),
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<pending> p(static_cast<pending*>(data));
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        g_clear_error(&err);
        GVariant* value = nullptr;
        if (reply) {
          g_variant_get(reply, "(v)", &value);
          g_variant_unref(reply);
        }
        if (!p->alive.expired()) p->done(value);
        if (value) g_variant_unref(value);
      },
      new pending{alive_, std::move(done)});
}

void sni_watcher_link::refresh_host() {
  if (!bus_.get() || watcher_.empty()) return;
  read_property(watcher_, "IsStatusNotifierHostRegistered", [this, watcher = watcher_](GVariant* value) {
    // A late reply from a watcher that has since been replaced says nothing about the new one.
    if (watcher_ != watcher) return;
    host_ = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (on_change_) on_change_();
  });
}

bool sni_watcher_link::register_item(GDBusConnection* item_connection, GCancellable* cancellable,
                                     std::function<void(const std::string&)> done) {
  if (!bus_.get() || watcher_.empty() || !item_connection) return false;
  struct pending {
    std::weak_ptr<int> alive;
    std::string watcher;
    std::function<void(const std::string&)> done;
  };
  // By the item's object path, from the item's own connection: the watcher takes the sender's unique
  // name for the item. Given a bus name instead, GNOME's AppIndicator extension also watches that
  // name, and when the watch reports in after it has read the item, it throws the item's Id and Menu
  // away and never reads them again: the icon stays, with no menu, and no one is told.
  g_dbus_connection_call(
      item_connection, watcher_.c_str(), watcher_path, watcher_name, "RegisterStatusNotifierItem",
      g_variant_new("(s)", item_path), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, cancellable,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<pending> p(static_cast<pending*>(data));
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        if (reply) g_variant_unref(reply);
        if (p->alive.expired() || cancelled(err)) {
          g_clear_error(&err);
          return;
        }
        if (!reply) say("the StatusNotifierWatcher refused a tray icon: " + take_message(err));
        p->done(reply ? p->watcher : std::string());
      },
      new pending{alive_, watcher_, std::move(done)});
  return true;
}

void sni_watcher_link::read_items(const std::string& watcher,
                                  std::function<void(std::optional<std::vector<std::string>>)> done) {
  if (!bus_.get() || watcher.empty()) return done(std::nullopt);
  read_property(watcher, "RegisteredStatusNotifierItems", [done = std::move(done)](GVariant* value) {
    std::optional<std::vector<std::string>> items;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
      items.emplace();
      gsize count = 0;
      const gchar** names = g_variant_get_strv(value, &count);
      for (gsize i = 0; i < count; ++i) items->emplace_back(names[i]);
      g_free(names);
    }
    done(std::move(items));
  });
}

// ---- one item -----------------------------------------------------------------------------------------

sni_item::sni_item(sni_watcher_link& link, std::shared_ptr<menu_model> model, sni_look look,
                   sni_callbacks callbacks)
    : link_(link),
      look_(std::move(look)),
      callbacks_(std::move(callbacks)),
      menu_(std::move(model),
            [this](const std::string& id) {
              if (callbacks_.on_pick) callbacks_.on_pick(id);
            }),
      cancellable_(adopt_object(g_cancellable_new())) {
  menu_.set_menu(look_.menu);
  update();
}

sni_item::~sni_item() {
  if (retry_source_) g_source_remove(retry_source_);
  g_cancellable_cancel(cancellable_.get());
  if (connection_.get()) {
    if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
    if (!g_dbus_connection_is_closed(connection_.get())) {
      // Replies already given (the pick that quits, say) go out first: a close drops queued messages.
      // This waits only for our own socket, never for a reply.
      g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
      // Closing drops our bus name, which is how the watcher learns that the item is gone.
      g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
    }
  }
}

void sni_item::update() {
  if (phase_ == phase::idle && !link_.address().empty()) connect();
  if (phase_ != phase::ready) return;
  const std::string& watcher = link_.watcher();
  if (watcher.empty() || watcher == registered_with_ || watcher == registering_with_) return;
  if (watcher != failing_with_) {
    // The first watcher, or one that replaced a restarted panel's: a fresh start, at once.
    drops_ = 0;
    failing_with_.clear();
    if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
  } else if (retry_source_) {
    return;  // this watcher lost the item before: it is asked again when the wait is over
  }
  register_now();
}

// Registered means the watcher took the item and lists it: a watcher may accept the call and fail to
// set the item up (GNOME's AppIndicator extension then says so with StatusNotifierItemUnregistered).
void sni_item::register_now() {
  const std::string watcher = link_.watcher();
  registering_with_ = watcher;
  const std::uint64_t attempt = ++attempt_;
  std::weak_ptr<int> alive = alive_;
  const bool sent = link_.register_item(
      connection_.get(), cancellable_.get(), [this, alive, attempt](const std::string& took) {
        if (alive.expired() || attempt != attempt_) return;
        if (took.empty()) {
          registering_with_.clear();
          retry_later();
          return;
        }
        link_.read_items(took, [this, alive, attempt, took](std::optional<std::vector<std::string>> items) {
          if (alive.expired() || attempt != attempt_) return;
          registering_with_.clear();
          const gchar* unique = g_dbus_connection_get_unique_name(connection_.get());
          // A watcher that cannot say is taken at its word.
          if (items && std::ranges::none_of(*items, [&](const std::string& service) {
                return names_item(service, unique ? unique : "");
              })) {
            say("the StatusNotifierWatcher took the tray icon but does not list it; it registers again");
            retry_later();
            return;
          }
          registered_with_ = took;
        });
      });
  if (!sent) registering_with_.clear();
}

void sni_item::dropped(const std::string& service) {
  if (phase_ != phase::ready) return;
  const gchar* unique = g_dbus_connection_get_unique_name(connection_.get());
  if (!names_item(service, unique ? unique : "")) return;
  if (registered_with_.empty() && registering_with_.empty()) return;  // dropped already
  ++attempt_;  // replies still on their way belong to the registration just lost
  registered_with_.clear();
  registering_with_.clear();
  say("the tray dropped its icon (StatusNotifierItemUnregistered); it registers again");
  retry_later();
}

// Half a second, doubling while the same watcher keeps losing the item, up to half a minute.
void sni_item::retry_later() {
  if (retry_source_) return;
  failing_with_ = link_.watcher();
  const guint delay_ms = std::min(500u << std::min(drops_, 6u), 30000u);
  ++drops_;
  struct guard {
    sni_item* self;
    std::weak_ptr<int> alive;
  };
  retry_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) -> gboolean {
        auto* g = static_cast<guard*>(data);
        if (g->alive.expired()) return G_SOURCE_REMOVE;
        g->self->retry_source_ = 0;
        g->self->update();
        return G_SOURCE_REMOVE;
      },
      new guard{this, alive_}, [](gpointer data) { delete static_cast<guard*>(data); });
}

// A connection of our own: the well-known object paths never clash with another icon's, the
// connection's unique name names the item to the watcher, and closing the connection takes the item
// off the bus in one step (the protocol has no way to unregister). No well-known name: given one,
// GNOME's AppIndicator extension, switched on while we run, may find the item by looking around the
// bus before our registration comes, and then takes it under that name and watches the name, with
// the fault told at register_item. Without one, only our registration makes it take the item.
void sni_item::connect() {
  phase_ = phase::connecting;
  struct pending {
    sni_item* self;
    std::weak_ptr<int> alive;
  };
  g_dbus_connection_new_for_address(
      link_.address().c_str(), item_connection_flags, nullptr, cancellable_.get(),
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<pending> p(static_cast<pending*>(data));
        GError* err = nullptr;
        auto connection = adopt_object(g_dbus_connection_new_for_address_finish(res, &err));
        if (p->alive.expired()) {
          g_clear_error(&err);
          if (connection) g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
          return;
        }
        if (!connection) {
          say("cannot connect a tray icon to the session bus: " + take_message(err));
          p->self->phase_ = phase::failed;
          return;
        }
        p->self->export_on(std::move(connection));
      },
      new pending{this, alive_});
}

void sni_item::export_on(gobject_ptr<GDBusConnection> connection) {
  connection_ = std::move(connection);
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* err = nullptr;
  registration_ = g_dbus_connection_register_object(connection_.get(), item_path, interface_info(), &vtable,
                                                    this, nullptr, &err);
  if (!registration_) {
    say("cannot export a tray icon: " + take_message(err));
    phase_ = phase::failed;
    return;
  }
  if (auto r = menu_.export_on(connection_.get(), menu_path); !r) {
    say("cannot export a tray icon's menu: " + r.error().message);
    phase_ = phase::failed;
    return;
  }
  phase_ = phase::ready;
  update();
}

bool sni_item::shown() const {
  return !registered_with_.empty() && registered_with_ == link_.watcher() && link_.host() && look_.visible;
}

void sni_item::emit(const char* signal, GVariant* params) {
  if (!connection_.get() || !registration_) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(connection_.get(), nullptr, item_path, item_interface, signal, params,
                                nullptr);
}

void sni_item::set_icon(std::optional<rgba_image> icon) {
  look_.icon = std::move(icon);
  look_.more_icons.clear();
  look_.icon_name.clear();
  look_.icon_theme_path.clear();
  emit("NewIcon");
}

void sni_item::set_tooltip(std::string tooltip) {
  look_.tooltip = std::move(tooltip);
  emit("NewToolTip");
}

void sni_item::set_title(std::string title) {
  look_.title = std::move(title);
  emit("NewTitle");
}

void sni_item::set_menu(std::optional<std::string> menu) {
  look_.menu = menu;
  menu_.set_menu(std::move(menu));
}

void sni_item::set_item_is_menu(bool on) {
  look_.item_is_menu = on;
}

void sni_item::set_visible(bool on) {
  if (look_.visible == on) return;
  look_.visible = on;
  emit("NewStatus", g_variant_new("(s)", on ? "Active" : "Passive"));
}

GVariant* sni_item::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer data) {
  auto* self = static_cast<sni_item*>(data);
  const sni_look& l = self->look_;
  std::string_view p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(l.id.c_str());
  if (p == "Title") return g_variant_new_string(l.title.c_str());
  if (p == "Status") return g_variant_new_string(l.visible ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "Menu") return g_variant_new_object_path(menu_path);
  if (p == "ItemIsMenu") return g_variant_new_boolean(l.item_is_menu);
  if (p == "IconPixmap") return pixmaps_of(l.icon, l.more_icons);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "IconName") return g_variant_new_string(l.icon_name.c_str());
  if (p == "IconThemePath") return g_variant_new_string(l.icon_theme_path.c_str());
  if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
    return g_variant_new_string("");
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), l.tooltip.c_str(), "");
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void sni_item::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<sni_item*>(data);
  std::string_view m = method;
  if (m == "Scroll") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  mouse_button button;
  if (m == "Activate")
    button = mouse_button::left;
  else if (m == "ContextMenu")
    button = mouse_button::right;
  else if (m == "SecondaryActivate")
    button = mouse_button::middle;
  else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  gint32 x = 0, y = 0;
  g_variant_get(params, "(ii)", &x, &y);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (self->callbacks_.on_click) self->callbacks_.on_click(button, point{x, y});
}

}  // namespace shell::detail
