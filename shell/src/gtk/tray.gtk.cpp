// The desktop's trays on Linux: StatusNotifierItems while a watcher runs (or may yet turn out to),
// else XEmbed icons on X11; the menus they open are GTK menus of the model.

#include <gdk/gdkx.h>

#include <set>

#include "core/app_state.hpp"
#include "dbus/sni.hpp"
#include "families/builtin.hpp"
#include "gtk/icons.hpp"
#include "gtk/tray.hpp"
#include "menus/tray_host.hpp"
#include "platform/menus.hpp"

namespace shell::detail {

namespace {

bool has_x11() {
  auto* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

// The trays' one link to the watcher, shared by every item.
class linux_trays final : public tray_hosts {
 public:
  linux_trays(std::shared_ptr<menu_model> model, std::function<void()> on_change) : model_(std::move(model)) {
    link_ = std::make_unique<sni_watcher_link>(std::move(on_change));
    link_->on_item_dropped([this](const std::string& service) {
      for (auto* item : items_) item->dropped(service);
    });
  }

  state preferred() const override {
    switch (link_->current()) {
      case sni_watcher_link::state::connecting:
        return state::finding_out;
      case sni_watcher_link::state::watcher:
        return state::ready;
      case sni_watcher_link::state::no_watcher:
        return state::waiting;
      case sni_watcher_link::state::no_bus:
        break;
    }
    return state::none;
  }

  bool has_fallback() const override { return has_x11(); }

  std::string why_none() const override { return "no session bus, and no X11 display for an XEmbed tray"; }

  std::unique_ptr<tray_host> make(tray_kind kind, const tray_look& look, tray_host_events events) override;

  // The items on the link, which hear of the ones the watcher drops.
  std::set<sni_item*> items_;

 private:
  std::shared_ptr<menu_model> model_;
  std::unique_ptr<sni_watcher_link> link_;
};

class sni_host final : public tray_host {
 public:
  sni_host(linux_trays& trays, sni_watcher_link& link, std::shared_ptr<menu_model> model,
           const tray_look& look, tray_host_events events)
      : trays_(trays), popup_(model, events.pick), item_(link, model, look_of(look), callbacks_of(events)) {
    trays_.items_.insert(&item_);
  }
  ~sni_host() override { trays_.items_.erase(&item_); }

  void set_icon(const std::optional<rgba_image>& icon) override { item_.set_icon(icon); }
  void set_tooltip(const std::string& tooltip) override { item_.set_tooltip(tooltip); }
  void set_title(const std::string& title) override { item_.set_title(title); }
  void set_menu(const std::optional<std::string>& menu) override { item_.set_menu(menu); }
  void set_item_is_menu(bool on) override { item_.set_item_is_menu(on); }
  void set_visible(bool on) override { item_.set_visible(on); }
  bool shown() const override { return item_.shown(); }
  // A host that draws the exported menu itself never asks for this; one that calls ContextMenu
  // expects us to open it.
  void open_menu(const std::string& menu_id, point at) override { popup_.open(menu_id, nullptr, at); }
  void follow() override { item_.update(); }

 private:
  // Looked up once: a theme that lacks the name now would have the panel draw a missing icon.
  static sni_look look_of(const tray_look& look) {
    auto themed = look.icon_name ? find_app_icon(*look.icon_name) : std::nullopt;
    return sni_look{.id = look.name,
                    .title = look.title,
                    .tooltip = look.tooltip,
                    .icon = look.icon,
                    .more_icons = look.more_icons,
                    .icon_name = themed ? themed->name : std::string(),
                    .icon_theme_path = themed ? themed->theme_path : std::string(),
                    .menu = look.menu,
                    .item_is_menu = look.item_is_menu,
                    .visible = look.visible};
  }
  static sni_callbacks callbacks_of(const tray_host_events& events) {
    return sni_callbacks{.on_click = events.click, .on_pick = events.pick};
  }

  linux_trays& trays_;
  popup_menu popup_;
  sni_item item_;
};

// The XEmbed tray shows the picture, the tooltip and the title; the menu is ours to open.
class xembed_host final : public tray_host {
 public:
  xembed_host(std::shared_ptr<menu_model> model, const tray_look& look, tray_host_events events)
      : events_(std::move(events)),
        popup_(std::move(model), events_.pick),
        icon_(look.name, look.icon, look.tooltip, look.title, look.visible,
              [this](mouse_button button, button_state state, point at, rect where, const GdkEvent* event) {
                // The menu opens at the press that asks for it.
                trigger_ = event;
                events_.button(button, state, at, where);
                trigger_ = nullptr;
              }) {}

  void set_icon(const std::optional<rgba_image>& icon) override { icon_.set_icon(icon); }
  void set_tooltip(const std::string& tooltip) override { icon_.set_tooltip(tooltip); }
  void set_title(const std::string& title) override { icon_.set_title(title); }
  void set_menu(const std::optional<std::string>&) override {}
  void set_item_is_menu(bool) override {}
  void set_visible(bool on) override { icon_.set_visible(on); }
  bool shown() const override { return icon_.shown(); }
  void open_menu(const std::string& menu_id, point at) override { popup_.open(menu_id, trigger_, at); }

 private:
  tray_host_events events_;
  popup_menu popup_;
  const GdkEvent* trigger_ = nullptr;  // the press being reported, while it is
  xembed_icon icon_;
};

std::unique_ptr<tray_host> linux_trays::make(tray_kind kind, const tray_look& look, tray_host_events events) {
  if (kind == tray_kind::preferred)
    return std::make_unique<sni_host>(*this, *link_, model_, look, std::move(events));
  return std::make_unique<xembed_host>(model_, look, std::move(events));
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<tray_hosts> make_tray_hosts(app_state&, std::shared_ptr<menu_model> model,
                                            std::function<void()> on_change) {
  return std::make_unique<linux_trays>(std::move(model), std::move(on_change));
}

}  // namespace shell::platform

namespace shell::detail {

void stop_tray(app_state& s) {
  SHELL_ASSERT_UI(s);
  families_of(s).page_menus().popup.reset();
  close_trays(s);
}

}  // namespace shell::detail
