#pragma once

// A StatusNotifierItem on the session bus, with its menu exported over com.canonical.dbusmenu,
// registered with the desktop's org.kde.StatusNotifierWatcher. UI thread only.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dbusmenu.hpp"
#include "menu_model.hpp"
#include "shell/config.hpp"
#include "shell/tray.hpp"

namespace shell::detail {

struct sni_look {
  std::string id;  // the item's Id property
  std::string title;
  std::string tooltip;
  std::optional<rgba_image> icon;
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

class sni_item {
 public:
  // Connects to the bus at `address` (empty: the session bus), takes a bus name of its own and
  // exports the item and its menu. The item is not yet known to any tray host.
  static result<std::unique_ptr<sni_item>> create(std::shared_ptr<menu_model> model, sni_look look,
                                                  sni_callbacks callbacks, std::string address = {});
  ~sni_item();
  sni_item(const sni_item&) = delete;
  sni_item& operator=(const sni_item&) = delete;

  // Registers with the StatusNotifierWatcher; fails when none is on the bus or it refuses. Once
  // registered, the item registers again with any watcher that replaces this one.
  result<void> register_with_watcher();

  void set_icon(std::optional<rgba_image> icon);
  void set_tooltip(std::string tooltip);
  void set_title(std::string title);
  void set_menu(std::optional<std::string> menu);
  void set_item_is_menu(bool on);
  void set_visible(bool on);

  // Registered with a watcher that reports a tray host, and not hidden.
  bool shown() const;
  const std::string& bus_name() const { return bus_name_; }

 private:
  sni_item(std::shared_ptr<menu_model> model, sni_look look, sni_callbacks callbacks);

  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* iface, const gchar* property, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                                const gchar* signal, GVariant* params, gpointer self);

  void emit(const char* signal, GVariant* params = nullptr);
  void refresh_host();
  void register_async(std::string owner);

  sni_look look_;
  sni_callbacks callbacks_;
  dbusmenu_exporter menu_;
  GDBusConnection* connection_ = nullptr;
  GCancellable* cancellable_ = nullptr;  // cancels replies that would arrive after destruction
  std::string bus_name_;
  guint registration_ = 0;
  guint watch_ = 0;
  guint signal_subscription_ = 0;
  std::string watcher_owner_;  // the unique name of the watcher we are registered with
  bool host_ = false;          // the watcher reports a registered tray host
};

}  // namespace shell::detail
