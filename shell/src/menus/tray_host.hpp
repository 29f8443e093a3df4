#pragma once

// The desktop's trays as the tray service sees them: one or two kinds of icon host, the first
// preferred, and one icon as a host shows it. The backend makes them (make_tray_hosts); the
// service (menus/tray.cpp) keeps the rules. UI thread, everything.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/tray.hpp"

namespace shell::detail {

class menu_model;

// What a host shows of one icon.
struct tray_look {
  std::string name;  // the icon's name to the desktop: an item's Id, a tray window's class
  std::string title;
  std::string tooltip;
  std::optional<rgba_image> icon;
  std::vector<rgba_image> more_icons;    // the same picture at other sizes
  std::optional<std::string> icon_name;  // in the desktop's icon theme, offered where it is found
  std::optional<std::string> menu;       // of the model the hosts were made with
  bool item_is_menu = false;             // a left click opens the menu: hosts that draw it say so
  bool visible = true;
};

// What a host reports of its icon, on the UI thread.
struct tray_host_events {
  // A press or a release of `button`, the pointer at `at`; `where` is the icon's place, empty when
  // the host does not say.
  std::function<void(mouse_button, button_state, point at, rect where)> button;
  // A whole click, from hosts that report no presses and releases apart.
  std::function<void(mouse_button, point at)> click;
  // A pick in the icon's menu.
  std::function<void(const std::string& entry_id)> pick;
};

// One icon in one kind of tray. Its look changes only through these calls.
class tray_host {
 public:
  virtual ~tray_host() = default;

  // A new picture, without other sizes or a theme name.
  virtual void set_icon(const std::optional<rgba_image>& icon) = 0;
  virtual void set_tooltip(const std::string& tooltip) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_menu(const std::optional<std::string>& menu) = 0;
  virtual void set_item_is_menu(bool on) = 0;
  virtual void set_visible(bool on) = 0;
  // A tray shows the icon now, and it is not hidden.
  virtual bool shown() const = 0;
  // Opens menu `menu_id` of the model at the screen point `at`, in response to the press or click
  // the host is reporting now (from inside its `button` or `click`).
  virtual void open_menu(const std::string& menu_id, point at) = 0;
  // The desktop's trays changed: the icon goes to a tray of its kind that came.
  virtual void follow() {}
};

enum class tray_kind { preferred, fallback };

// The kinds of tray a desktop offers. The preferred kind takes an icon whenever it can; the
// fallback shows it only while the preferred kind has no tray, so a panel never shows it twice.
class tray_hosts {
 public:
  enum class state {
    finding_out,  // whether the preferred kind has a tray is not known yet
    ready,        // it has one
    waiting,      // it has none now, and takes icons once one comes
    none,         // it takes no icons on this desktop
  };

  virtual ~tray_hosts() = default;
  virtual state preferred() const = 0;
  // The fallback kind can show icons here.
  virtual bool has_fallback() const = 0;
  // Why no icon can be shown, for the error when neither kind can take one.
  virtual std::string why_none() const = 0;
  // Shows an icon in a tray of `kind`, with the model the hosts were made with.
  virtual std::unique_ptr<tray_host> make(tray_kind kind, const tray_look& look, tray_host_events events) = 0;
};

// Makes the hosts of an application's tray service with its menu model; they call `on_change`
// whenever the trays change (on the UI thread, never from inside a call of the service).
using tray_hosts_maker = std::function<std::unique_ptr<tray_hosts>(std::shared_ptr<menu_model> model,
                                                                   std::function<void()> on_change)>;

// Has the application's tray service made with `make` rather than the backend's hosts: for tests
// of the service through fakes. False once the service is made. UI thread.
bool use_tray_hosts(app_state& s, tray_hosts_maker make);
// Takes every icon off the desktop and closes the service: it takes no new icons. UI thread.
void close_trays(app_state& s);

}  // namespace shell::detail
