#include "sni.hpp"

#include <unistd.h>

#include <atomic>
#include <string_view>

namespace shell::detail {

namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
// Limits the calls to the watcher and the name request, so a hung panel can't leave an item
// waiting for longer than three seconds.
constexpr int call_timeout_ms = 3000;

// GDBus checks incoming calls against this description before it runs the handlers, so its
// signatures must agree with what on_get_property returns, what on_method_call unpacks and what
// emit() sends.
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

// The XML is parsed once and the node kept for the life of the process. The returned interface
// belongs to that node, so callers must not release it.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  return g_dbus_node_info_lookup_interface(node, item_interface);
}

// Takes ownership of err, which must not be used or freed afterwards. Null is allowed.
std::string take_message(GError* err) {
  std::string m = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return m;
}

// An array without children can't show its element type, so the type is given explicitly.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// A host gets an empty list both for no icon and for an image whose size and pixel data disagree.
// Otherwise the list holds one picture at its original size.
GVariant* pixmaps_of(const std::optional<rgba_image>& icon) {
  if (!icon) return empty_pixmaps();
  auto argb = argb32_network_order(*icon);
  if (argb.empty()) return empty_pixmaps();
  // GLib copies the bytes, so argb may go out of scope while the variant lives on.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* one =
      g_variant_new("(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
  // The array takes over the floating reference of its child; one must not be released here.
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// Tells a call ended by our own destructor from a real failure, so that teardown isn't reported as
// an error.
bool cancelled(GError* err) {
  return err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// Moves alpha from last to first in each pixel: the bytes 10, 20, 30, 255 become 255, 10, 20, 30.
// Writing bytes rather than 32-bit integers gives the same order on every machine.
std::vector<std::uint8_t> argb32_network_order(const rgba_image& image) {
  // The width is widened first, so the product is computed in size_t.
  std::size_t pixels = std::size_t{image.width} * image.height;
  // A 2 by 2 image must bring exactly 16 bytes. Any other length would make the loop read past the
  // end or leave pixels out, so the result is empty.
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

sni_item::sni_item(std::shared_ptr<menu_model> model, sni_look look, sni_callbacks callbacks)
    : look_(std::move(look)),
      callbacks_(std::move(callbacks)),
      menu_(std::move(model),
            [this](const std::string& id) {
              if (callbacks_.on_pick) callbacks_.on_pick(id);
            }),
      cancellable_(g_cancellable_new()) {
  menu_.set_menu(look_.menu);
}

sni_item::~sni_item() {
  g_cancellable_cancel(cancellable_);
  if (watch_) g_bus_unwatch_name(watch_);
  if (connection_) {
    if (signal_subscription_) g_dbus_connection_signal_unsubscribe(connection_, signal_subscription_);
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    // Answers already given (the pick that quits, say) go out first: a close skips queued messages.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    // Closing drops our bus name, which is how the watcher learns that the item is gone.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_object_unref(cancellable_);
}

result<std::unique_ptr<sni_item>> sni_item::create(std::shared_ptr<menu_model> model, sni_look look,
                                                   sni_callbacks callbacks, std::string address) {
  std::unique_ptr<sni_item> item(new sni_item(std::move(model), std::move(look), std::move(callbacks)));
  GError* err = nullptr;
  if (address.empty()) {
    gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!a) return fail("no session bus: " + take_message(err));
    address = a;
    g_free(a);
  }
  // A connection of its own per item: the well-known object path then never clashes with another
  // icon's, and closing it takes the item off the bus in one step.
  item->connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!item->connection_) return fail("cannot connect to the session bus: " + take_message(err));
  g_dbus_connection_set_exit_on_close(item->connection_, FALSE);

  static std::atomic<unsigned> counter{0};
  item->bus_name_ =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  GVariant* reply = g_dbus_connection_call_sync(
      item->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", item->bus_name_.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &err);
  if (!reply) return fail("cannot take the bus name " + item->bus_name_ + ": " + take_message(err));
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer != 1) return fail("the bus name " + item->bus_name_ + " is taken");

  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  item->registration_ = g_dbus_connection_register_object(item->connection_, item_path, interface_info(),
                                                          &vtable, item.get(), nullptr, &err);
  if (!item->registration_) return fail("cannot export the tray item: " + take_message(err));
  if (auto r = item->menu_.export_on(item->connection_, menu_path); !r) return std::unexpected(r.error());
  return item;
}

result<void> sni_item::register_with_watcher() {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner",
                                                g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &err);
  if (!reply) {
    g_clear_error(&err);
    return fail("no StatusNotifierWatcher on the session bus");
  }
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string watcher = owner;
  g_variant_unref(reply);

  reply =
      g_dbus_connection_call_sync(connection_, watcher.c_str(), watcher_path, watcher_name,
                                  "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &err);
  if (!reply) return fail("the StatusNotifierWatcher refused the item: " + take_message(err));
  g_variant_unref(reply);
  watcher_owner_ = watcher;

  reply = g_dbus_connection_call_sync(
      connection_, watcher.c_str(), watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &err);
  host_ = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    host_ = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    g_clear_error(&err);
  }

  if (!signal_subscription_)
    signal_subscription_ =
        g_dbus_connection_signal_subscribe(connection_, nullptr, watcher_name, nullptr, watcher_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
  if (!watch_)
    watch_ = g_bus_watch_name_on_connection(connection_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_watcher_appeared, on_watcher_vanished, this, nullptr);
  return {};
}

void sni_item::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* self = static_cast<sni_item*>(data);
  if (self->watcher_owner_ == owner) return;  // the watcher we registered with
  self->register_async(owner);
}

void sni_item::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<sni_item*>(data);
  self->watcher_owner_.clear();
  self->host_ = false;
}

// A new watcher (a panel restarted) knows nothing of us: register again.
void sni_item::register_async(std::string owner) {
  struct pending {
    sni_item* self;
    std::string owner;
  };
  g_dbus_connection_call(
      connection_, owner.c_str(), watcher_path, watcher_name, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
      cancellable_,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<pending> p(static_cast<pending*>(data));
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        if (!reply) {
          g_error_free(err);  // cancelled: the item is gone; refused: it stays unregistered
          return;
        }
        g_variant_unref(reply);
        p->self->watcher_owner_ = p->owner;
        p->self->refresh_host();
      },
      new pending{this, std::move(owner)});
}

void sni_item::on_watcher_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                 const gchar* signal, GVariant*, gpointer data) {
  auto* self = static_cast<sni_item*>(data);
  if (self->watcher_owner_.empty() || self->watcher_owner_ != sender) return;
  std::string_view s = signal;
  if (s == "StatusNotifierHostRegistered" || s == "StatusNotifierHostUnregistered") self->refresh_host();
}

void sni_item::refresh_host() {
  if (watcher_owner_.empty()) return;
  g_dbus_connection_call(
      connection_, watcher_owner_.c_str(), watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, cancellable_,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        if (cancelled(err)) {
          g_error_free(err);
          return;
        }
        auto* self = static_cast<sni_item*>(data);
        if (!reply) {
          g_error_free(err);
          self->host_ = false;
          return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        self->host_ = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      this);
}

bool sni_item::shown() const {
  return !watcher_owner_.empty() && host_ && look_.visible;
}

void sni_item::emit(const char* signal, GVariant* params) {
  g_dbus_connection_emit_signal(connection_, nullptr, item_path, item_interface, signal, params, nullptr);
}

// The signal carries no picture. Hosts answer it by reading IconPixmap again, so look_ has to be
// updated before it is sent. The tooltip and title setters keep the same order.
void sni_item::set_icon(std::optional<rgba_image> icon) {
  look_.icon = std::move(icon);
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
  // Copied here because the argument is moved into the exporter on the next line.
  look_.menu = menu;
  menu_.set_menu(std::move(menu));
}

void sni_item::set_item_is_menu(bool on) {
  // The interface has no signal for this property, so a host sees the new value when it next reads
  // ItemIsMenu.
  look_.item_is_menu = on;
}

void sni_item::set_visible(bool on) {
  // Setting the same value again sends nothing.
  if (look_.visible == on) return;
  look_.visible = on;
  // Unlike the other change signals, this one carries the new value. Hiding leaves the item
  // registered, so showing it again needs no new registration.
  emit("NewStatus", g_variant_new("(s)", on ? "Active" : "Passive"));
}

// Answers from look_ at the time of the read, so values set before the item was connected are
// served too. The returned variants are floating, and GDBus takes them over.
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
  if (p == "IconPixmap") return pixmaps_of(l.icon);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
      p == "AttentionMovieName")
    return g_variant_new_string("");
  // The fields are icon name, icon pictures, title and text. The tooltip goes into the title
  // field.
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), l.tooltip.c_str(), "");
  // GDBus expects an error to be set whenever null is returned.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void sni_item::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<sni_item*>(data);
  std::string_view m = method;
  // Scrolling has no use here but is still answered, so the host gets success instead of an
  // unknown-method error.
  if (m == "Scroll") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // The protocol names the action rather than the button, so each method is turned into the click
  // it stands for.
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
  // Answered before the callback runs, because a click handler may destroy this item or take long.
  // The destructor flushes the connection, so the answer still goes out.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Comes last: self may no longer exist once the handler returns.
  if (self->callbacks_.on_click) self->callbacks_.on_click(button, point{x, y});
}

}  // namespace shell::detail
