#pragma once

// The GTK parts of the tray: menus popped up by the program itself, and the XEmbed tray icon used
// when no StatusNotifierWatcher runs. UI thread only.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "glib/gobject.hpp"
#include "menus/menu_model.hpp"
#include "shell/tray.hpp"

namespace shell::detail {

struct app_state;

// A menu of the model shown as a GtkMenu. Built afresh for each opening, so it always shows the
// model as it is now.
class popup_menu {
 public:
  using pick_fn = std::function<void(const std::string& entry_id)>;

  popup_menu(std::shared_ptr<menu_model> model, pick_fn on_pick);
  ~popup_menu();
  popup_menu(const popup_menu&) = delete;
  popup_menu& operator=(const popup_menu&) = delete;

  // Opens the menu at the pointer of `trigger` (the button press that asked for it), or at the
  // screen point `at` when there is no such event. False when there is no such menu.
  bool open(const std::string& menu_id, const GdkEvent* trigger, point at);

 private:
  GtkWidget* build(const menu_entry& container, walk_budget& budget, int depth);

  std::shared_ptr<menu_model> model_;
  pick_fn on_pick_;
  gobject_ptr<GtkWidget> menu_;
};

// An icon in an XEmbed system tray (GtkStatusIcon).
class xembed_icon {
 public:
  // A button press or release on the icon: the pointer, the icon's place, and the event itself.
  using button_fn = std::function<void(mouse_button, button_state, point, rect, const GdkEvent*)>;

  xembed_icon(const std::string& name, const std::optional<rgba_image>& icon, const std::string& tooltip,
              const std::string& title, bool visible, button_fn on_button);
  ~xembed_icon();
  xembed_icon(const xembed_icon&) = delete;
  xembed_icon& operator=(const xembed_icon&) = delete;

  void set_icon(const std::optional<rgba_image>& icon);
  void set_tooltip(const std::string& tooltip);
  void set_title(const std::string& title);
  void set_visible(bool on);
  // A tray has embedded the icon and it is not hidden.
  bool shown() const;

 private:
  static gboolean on_button_event(GtkStatusIcon* icon, GdkEvent* event, gpointer self);

  gobject_ptr<GtkStatusIcon> icon_;
  button_fn on_button_;
};

// Takes the tray icons and the page's popup off the desktop as the application ends, while the
// loop still runs (close_trays, then the page's popup, which the menu family holds); the tray
// takes no new icons after it. UI thread.
void stop_tray(app_state& s);

}  // namespace shell::detail
