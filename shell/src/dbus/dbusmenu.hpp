#pragma once

// A menu of the menu model exported over com.canonical.dbusmenu, so that a tray host can draw it
// and report picks. UI thread only: method calls are served by the thread that exported it.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "glib/gobject.hpp"
#include "menus/menu_model.hpp"

namespace shell::detail {

class dbusmenu_exporter {
 public:
  using pick_fn = std::function<void(const std::string& entry_id)>;

  dbusmenu_exporter(std::shared_ptr<menu_model> model, pick_fn on_pick);
  ~dbusmenu_exporter();
  dbusmenu_exporter(const dbusmenu_exporter&) = delete;
  dbusmenu_exporter& operator=(const dbusmenu_exporter&) = delete;

  result<void> export_on(GDBusConnection* connection, const std::string& path);
  // The menu shown at the root; none for an empty menu.
  void set_menu(std::optional<std::string> menu_id);

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* iface, const gchar* property, GError** error, gpointer self);

  void changed(const menu_change& c);
  bool shows(const std::string& id) const;
  std::int32_t number_of(const std::string& id);
  const menu_entry* entry_of(std::int32_t number) const;
  GVariant* layout(std::int32_t number, int depth, const gchar* const* names, walk_budget& budget, int level);
  GVariant* properties(std::int32_t number, const gchar* const* names);
  void emit(const char* signal, GVariant* params);

  std::shared_ptr<menu_model> model_;
  pick_fn on_pick_;
  std::uint64_t subscription_ = 0;
  std::optional<std::string> root_;
  gobject_ptr<GDBusConnection> connection_;
  std::string path_;
  guint registration_ = 0;
  std::uint32_t revision_ = 1;
  // dbusmenu numbers entries; a number stays with its entry for the exporter's life. 0 is the root.
  std::map<std::string, std::int32_t, std::less<>> numbers_;
  std::map<std::int32_t, std::string> ids_;
  std::int32_t next_number_ = 1;
};

}  // namespace shell::detail
