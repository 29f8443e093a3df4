#pragma once

// StatusNotifierItems on the session bus, with their menus exported over com.canonical.dbusmenu,
// registered with the desktop's org.kde.StatusNotifierWatcher. UI thread only.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/dbusmenu.hpp"
#include "glib/gobject.hpp"
#include "menus/menu_model.hpp"
#include "shell/config.hpp"
#include "shell/tray.hpp"

namespace shell::detail {

struct sni_look {
  std::string id;  // the item's Id property
  std::string title;
  std::string tooltip;
  std::optional<rgba_image> icon;
  std::vector<rgba_image> more_icons;  // the same picture at other sizes
  std::string icon_name;               // in the theme, where the theme has it; else empty
  std::string icon_theme_path;         // a folder the panel should search for icon_name, or empty
  std::optional<std::string> menu;
  bool item_is_menu = false;
  bool visible = true;
};

struct sni_callbacks {
  // A host's Activate (left), ContextMenu (right) or SecondaryActivate (middle), at a screen point.
  std::function<void(mouse_button, point)> on_click;
  // A pick in the exported menu.
  std::function<void(const std::string& entry_id)> on_pick;
};

// IconPixmap's pixel format: ARGB32 in network byte order, from rows of RGBA bytes.
std::vector<std::uint8_t> argb32_network_order(const rgba_image& image);

// Whether `service`, as a StatusNotifierWatcher names an item in its signals and its list, is the
// item on the connection `unique_name`: that name alone, or followed by "/" or "@" and the item's
// object path. Watchers differ in which of these forms they use.
bool names_item(std::string_view service, std::string_view unique_name);

// The tray's one connection to the session bus, shared by every item. It follows the desktop's
// StatusNotifierWatcher (there, gone, replaced by a restarted panel) and whether it reports a tray
// host, and carries every registration. Everything is asynchronous: nothing here waits on the bus.
class sni_watcher_link {
 public:
  enum class state {
    connecting,  // the bus or the watcher's presence is not known yet
    no_bus,      // no session bus, or it went away
    no_watcher,  // a bus, but no StatusNotifierWatcher on it
    watcher,     // a watcher runs
  };
  using change_fn = std::function<void()>;
  using dropped_fn = std::function<void(const std::string& service)>;

  // Connects to the bus at `address` (empty: the session bus). `on_change` runs whenever the state,
  // the watcher or its host changes.
  explicit sni_watcher_link(change_fn on_change, std::string address = {});
  ~sni_watcher_link();
  sni_watcher_link(const sni_watcher_link&) = delete;
  sni_watcher_link& operator=(const sni_watcher_link&) = delete;

  state current() const { return state_; }
  // The unique name of the watcher running now; empty when none.
  const std::string& watcher() const { return watcher_; }
  // The watcher reports a tray host.
  bool host() const { return host_; }
  // The bus address, for items' own connections; empty until connected.
  const std::string& address() const { return address_; }

  // Asks the watcher running now to take the item served on `item_connection`, by the item's object
  // path, the call sent on that connection; false when no watcher runs. `done` gets the watcher's
  // unique name on success, empty on failure; it is not called once this link is gone or
  // `cancellable` is cancelled.
  bool register_item(GDBusConnection* item_connection, GCancellable* cancellable,
                     std::function<void(const std::string&)> done);

  // Reads the watcher's RegisteredStatusNotifierItems; `done` gets the list, or none when the
  // watcher `watcher` has gone or cannot say. Not called once this link is gone.
  void read_items(const std::string& watcher,
                  std::function<void(std::optional<std::vector<std::string>>)> done);

  // `on_dropped` runs when the watcher running now says it dropped an item
  // (StatusNotifierItemUnregistered), with the item's name as the watcher gives it.
  void on_item_dropped(dropped_fn on_dropped) { on_dropped_ = std::move(on_dropped); }

 private:
  static void on_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
  static void on_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                        const gchar* signal, GVariant* params, gpointer self);
  static void on_closed(GDBusConnection*, gboolean remote, GError* error, gpointer self);

  void connected(gobject_ptr<GDBusConnection> bus, std::string address);
  void set_state(state s);
  void refresh_host();
  // The watcher's property, or null when it has none or does not answer; not called once the
  // link has gone. UI thread.
  void read_property(const std::string& watcher, const char* property, std::function<void(GVariant*)> done);

  change_fn on_change_;
  dropped_fn on_dropped_;
  state state_ = state::connecting;
  std::string address_;
  std::string watcher_;
  bool host_ = false;
  gobject_ptr<GDBusConnection> bus_;
  gobject_ptr<GCancellable> cancellable_;  // cancels replies that would arrive after destruction
  guint watch_ = 0;
  guint signal_subscription_ = 0;
  gulong closed_handler_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // weak-referenced by pending replies
};

class sni_item {
 public:
  // Opens a connection of its own once `link` knows the bus (asynchronously) and exports the item
  // and its menu there. Call `update` whenever the link changes: the
  // item registers with each watcher that appears. The link must outlive the item.
  sni_item(sni_watcher_link& link, std::shared_ptr<menu_model> model, sni_look look, sni_callbacks callbacks);
  ~sni_item();
  sni_item(const sni_item&) = delete;
  sni_item& operator=(const sni_item&) = delete;

  // Follows the link: connects once the bus is known, registers with a new watcher.
  void update();
  // The watcher said it dropped the item `service`: when that is this item, it registers again,
  // after a wait that grows while the watcher keeps dropping it.
  void dropped(const std::string& service);

  // A new picture, without other sizes or a theme name.
  void set_icon(std::optional<rgba_image> icon);
  void set_tooltip(std::string tooltip);
  void set_title(std::string title);
  void set_menu(std::optional<std::string> menu);
  void set_item_is_menu(bool on);
  void set_visible(bool on);

  // Registered with the watcher running now, which reports a tray host, and not hidden.
  bool shown() const;

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* iface, const gchar* property, GError** error, gpointer self);

  void connect();
  void register_now();
  void retry_later();
  void export_on(gobject_ptr<GDBusConnection> connection);
  void emit(const char* signal, GVariant* params = nullptr);

  sni_watcher_link& link_;
  sni_look look_;
  sni_callbacks callbacks_;
  dbusmenu_exporter menu_;
  enum class phase { idle, connecting, ready, failed } phase_ = phase::idle;
  gobject_ptr<GDBusConnection> connection_;
  gobject_ptr<GCancellable> cancellable_;  // cancels replies that would arrive after destruction
  guint registration_ = 0;
  std::string registering_with_;  // the watcher asked last, until it took the item and lists it
  std::string registered_with_;   // the watcher that took the item and lists it
  std::uint64_t attempt_ = 0;     // the registration under way; a drop makes older answers moot
  unsigned drops_ = 0;            // registrations lost in a row with this watcher
  guint retry_source_ = 0;
  std::string failing_with_;  // the watcher that lost the item last; drops_ counts for it
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace shell::detail
