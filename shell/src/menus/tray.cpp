// The tray service: icons shown as StatusNotifierItems, or as XEmbed icons when no watcher runs.

#include "shell/tray.hpp"

#include <gdk/gdkx.h>

#include <map>
#include <vector>

#include "dbus/sni.hpp"
#include "gtk/icons.hpp"
#include "gtk/tray.hpp"
#include "images/image_scale.hpp"
#include "menus/menu_service.hpp"

namespace shell {

namespace detail {

// An icon is shown one way at a time: as a StatusNotifierItem while a watcher runs (or may yet turn
// out to run), otherwise as an XEmbed icon, so a panel never shows it twice.
struct icon_slot {
  tray_icon_options options;  // the look and the handlers, kept current
  bool visible = true;
  std::unique_ptr<popup_menu> popup;
  std::unique_ptr<sni_item> sni;
  std::unique_ptr<xembed_icon> xembed;
  std::function<std::unique_ptr<xembed_icon>()> make_xembed;  // with the look as it is then
};

namespace {

bool has_x11() {
  auto* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

// Follows the watcher: registers the item with a new one, falls back to XEmbed while none runs.
void place(icon_slot& slot, sni_watcher_link::state state) {
  if (slot.sni) slot.sni->update();
  if (state == sni_watcher_link::state::watcher || state == sni_watcher_link::state::connecting) {
    slot.xembed.reset();
    return;
  }
  if (!slot.xembed && has_x11()) slot.xembed = slot.make_xembed();
}

}  // namespace

// The application's tray icons and their one link to the watcher; kept in app_state (trays).
struct tray_service {
  void relink() {
    for (auto& [id, slot] : icons) place(*slot, link->current());
  }

  std::map<std::string, std::unique_ptr<icon_slot>, std::less<>> icons;
  std::unique_ptr<sni_watcher_link> link;  // the one bus connection of every icon; none once stopped
  std::uint64_t next_id = 1;
};

void stop_tray(app_state& s) {
  SHELL_ASSERT_UI(s);
  s.page_popup.reset();
  if (!s.trays) return;
  // Icons leave the tray with the application, while the loop still runs.
  s.trays->icons.clear();
  s.trays->link.reset();
}

namespace {

tray_service& trays_of(const app& a) {
  auto& s = *a.state();
  SHELL_ASSERT_UI(s);
  if (s.trays) return *s.trays;
  s.trays = std::make_shared<tray_service>();
  auto* raw = s.trays.get();
  raw->link = std::make_unique<sni_watcher_link>([raw] { raw->relink(); });
  raw->link->on_item_dropped([raw](const std::string& service) {
    for (auto& [id, slot] : raw->icons)
      if (slot->sni) slot->sni->dropped(service);
  });
  return *raw;
}

icon_slot* find_slot(const app& a, std::string_view id) {
  auto& icons = trays_of(a).icons;
  auto it = icons.find(id);
  return it == icons.end() ? nullptr : it->second.get();
}

// Handlers are copied before they run: a handler may change or remove its own icon.
void deliver_icon_events(std::weak_ptr<app_state> weak, std::vector<tray_icon_event> events) {
  auto s = weak.lock();
  if (!s) return;
  app(s).post([weak, events = std::move(events)] {
    auto s = weak.lock();
    if (!s) return;
    app a(s);
    for (auto& event : events) {
      icon_slot* slot = find_slot(a, event.id);
      if (!slot || !slot->options.on_icon_event) return;
      auto handler = slot->options.on_icon_event;
      handler(tray_icon(s, event.id), event);
    }
  });
}

// A pick in an icon's menu: the entry's own mark flips now, the handlers hear of it on the next
// turn of the loop.
void pick(std::weak_ptr<app_state> weak, std::string icon_id, std::string entry_id) {
  auto s = weak.lock();
  if (!s) return;
  app a(s);
  if (!menus_of(a).pick(entry_id)) return;
  a.post([weak, icon_id = std::move(icon_id), entry_id = std::move(entry_id)] {
    auto s = weak.lock();
    if (!s) return;
    app a(s);
    menu_event event{entry_id};
    if (const menu_entry* e = menus_of(a).find(entry_id); e && e->on_pick) {
      auto handler = e->on_pick;
      handler(a, event);
    }
    if (icon_slot* slot = find_slot(a, icon_id); slot && slot->options.on_menu_event) {
      auto handler = slot->options.on_menu_event;
      handler(a, event);
    }
  });
}

tray_icon_event click(const std::string& id, mouse_button button, button_state state, point at, rect where) {
  return tray_icon_event{.kind = tray_icon_event_kind::click,
                         .id = id,
                         .position = at,
                         .icon_rect = where,
                         .button = button,
                         .state = state};
}

bool opens_menu(const icon_slot& slot, mouse_button button) {
  return slot.options.menu &&
         (button == mouse_button::right || (button == mouse_button::left && slot.options.menu_on_left_click));
}

std::string item_id_of(const app& a, const std::string& icon_id) {
  const auto& c = a.config();
  std::string base = !c.identifier.empty()     ? c.identifier
                     : !c.product_name.empty() ? c.product_name
                                               : "shell";
  return base + "-" + icon_id;
}

result<void> check_menu(const app& a, const std::optional<std::string>& menu) {
  if (!menu) return {};
  const menu_entry* e = menus_of(a).find(*menu);
  if (!e || !e->holds_entries()) return fail(error_kind::not_found, "no menu with id \"" + *menu + "\"");
  return {};
}

// The panel reads the picture again on every property read: keep it at a size a panel shows.
void fit_for_panel(std::optional<rgba_image>& icon) {
  if (icon && !fits_within(*icon, max_tray_icon_side)) icon = fit_within(*icon, max_tray_icon_side);
}

void fit_for_panel(std::vector<rgba_image>& icons) {
  for (auto& icon : icons)
    if (!fits_within(icon, max_tray_icon_side)) icon = fit_within(icon, max_tray_icon_side);
}

template <class T>
result<T> on_ui(const std::shared_ptr<app_state>& s, std::function<result<T>()> fn) {
  return run_on_ui<T>(*s, std::move(fn));
}

result<icon_slot*> slot_of(const std::shared_ptr<app_state>& s, const std::string& id) {
  icon_slot* slot = find_slot(app(s), id);
  if (!slot) return fail(error_kind::not_found, "no tray icon with id \"" + id + "\"");
  return slot;
}

}  // namespace

}  // namespace detail

using detail::icon_slot;
using detail::on_ui;
using detail::slot_of;

tray_icon::tray_icon(std::shared_ptr<detail::app_state> app, std::string id)
    : app_(std::move(app)), id_(std::move(id)) {}

shell::app tray_icon::app() const {
  return shell::app(app_);
}

result<tray_icon> tray_icon::create(const shell::app& a, tray_icon_options options) {
  return on_ui<tray_icon>(a.state(), [&]() -> result<tray_icon> {
    auto& service = detail::trays_of(a);
    if (!service.link) return fail(error_kind::unavailable, "the tray has closed: the application is ending");
    if (options.id.empty()) {
      do options.id = "tray-icon-" + std::to_string(service.next_id++);
      while (service.icons.contains(options.id));
    }
    if (service.icons.contains(options.id))
      return fail(error_kind::invalid_argument, "a tray icon with id \"" + options.id + "\" exists");
    if (auto r = detail::check_menu(a, options.menu); !r) return std::unexpected(r.error());
    detail::fit_for_panel(options.icon);
    detail::fit_for_panel(options.more_icons);
    // Looked up once: a theme that lacks the name now would have the panel draw a missing icon.
    auto themed = options.icon_name ? detail::find_app_icon(*options.icon_name) : std::nullopt;

    std::string id = options.id;
    std::weak_ptr<detail::app_state> weak = a.state();
    auto model = detail::shared_menus(*a.state());
    auto slot = std::make_unique<icon_slot>();
    slot->options = std::move(options);
    const tray_icon_options& o = slot->options;
    icon_slot* raw = slot.get();
    auto on_pick = [weak, id](const std::string& entry) { detail::pick(weak, id, entry); };
    slot->popup = std::make_unique<detail::popup_menu>(model, on_pick);

    std::string title = o.title.value_or(a.config().product_name);
    const auto state = service.link->current();
    if (state == detail::sni_watcher_link::state::no_bus && !detail::has_x11())
      return fail(error_kind::unavailable,
                  "no tray host to take the icon: no session bus, and no X11 display for an XEmbed tray");
    if (state != detail::sni_watcher_link::state::no_bus)
      slot->sni =
          std::make_unique<detail::sni_item>(
              *service.link, model,
              detail::sni_look{.id = detail::item_id_of(a, id),
                               .title = title,
                               .tooltip = o.tooltip.value_or(""),
                               .icon = o.icon,
                               .more_icons = o.more_icons,
                               .icon_name = themed ? themed->name : std::string(),
                               .icon_theme_path = themed ? themed->theme_path : std::string(),
                               .menu = o.menu,
                               .item_is_menu = o.menu_on_left_click && o.menu.has_value(),
                               .visible = true},
              detail::sni_callbacks{.on_click =
                                        [weak, id, raw](mouse_button button, point at) {
                                          // A host that draws the exported menu itself never asks for this;
                                          // one that calls ContextMenu expects us to open it.
                                          if (detail::opens_menu(*raw, button))
                                            raw->popup->open(*raw->options.menu, nullptr, at);
                                          detail::deliver_icon_events(
                                              weak, {detail::click(id, button, button_state::down, at, {}),
                                                     detail::click(id, button, button_state::up, at, {})});
                                        },
                                    .on_pick = on_pick});
    slot->make_xembed = [weak, id, raw, name = detail::item_id_of(a, id), product = a.config().product_name] {
      const tray_icon_options& o = raw->options;
      return std::make_unique<detail::xembed_icon>(
          name, o.icon, o.tooltip.value_or(""), o.title.value_or(product), raw->visible,
          [weak, id, raw](mouse_button button, button_state state, point at, rect where,
                          const GdkEvent* event) {
            if (state == button_state::down && detail::opens_menu(*raw, button))
              raw->popup->open(*raw->options.menu, event, at);
            detail::deliver_icon_events(weak, {detail::click(id, button, state, at, where)});
          });
    };
    detail::place(*slot, state);
    service.icons.emplace(id, std::move(slot));
    return tray_icon(a.state(), id);
  });
}

std::optional<tray_icon> tray_icon::get(const shell::app& a, std::string_view id) {
  auto found = on_ui<bool>(a.state(), [&]() -> result<bool> { return detail::find_slot(a, id) != nullptr; });
  if (!found || !*found) return std::nullopt;
  return tray_icon(a.state(), std::string(id));
}

result<void> tray_icon::remove(const shell::app& a, std::string_view id) {
  return on_ui<void>(a.state(), [&]() -> result<void> {
    auto& icons = detail::trays_of(a).icons;
    auto it = icons.find(id);
    if (it == icons.end())
      return fail(error_kind::not_found, "no tray icon with id \"" + std::string(id) + "\"");
    icons.erase(it);
    return {};
  });
}

result<void> tray_icon::set_icon(std::optional<rgba_image> icon) const {
  return on_ui<void>(app_, [&]() -> result<void> {
    auto slot = slot_of(app_, id_);
    if (!slot) return std::unexpected(slot.error());
    (*slot)->options.icon = std::move(icon);
    (*slot)->options.more_icons.clear();
    (*slot)->options.icon_name.reset();
    detail::fit_for_panel((*slot)->options.icon);
    if ((*slot)->sni) (*slot)->sni->set_icon((*slot)->options.icon);
    if ((*slot)->xembed) (*slot)->xembed->set_icon((*slot)->options.icon);
    return {};
  });
}

result<void> tray_icon::set_tooltip(std::optional<std::string> tooltip) const {
  return on_ui<void>(app_, [&]() -> result<void> {
    auto slot = slot_of(app_, id_);
    if (!slot) return std::unexpected(slot.error());
    (*slot)->options.tooltip = std::move(tooltip);
    std::string text = (*slot)->options.tooltip.value_or("");
    if ((*slot)->sni) (*slot)->sni->set_tooltip(text);
    if ((*slot)->xembed) (*slot)->xembed->set_tooltip(text);
    return {};
  });
}

result<void> tray_icon::set_title(std::optional<std::string> title) const {
  return on_ui<void>(app_, [&]() -> result<void> {
    auto slot = slot_of(app_, id_);
    if (!slot) return std::unexpected(slot.error());
    (*slot)->options.title = std::move(title);
    std::string text = (*slot)->options.title.value_or(shell::app(app_).config().product_name);
    if ((*slot)->sni) (*slot)->sni->set_title(text);
    if ((*slot)->xembed) (*slot)->xembed->set_title(text);
    return {};
  });
}

result<void> tray_icon::set_menu(std::optional<std::string> menu_id) const {
  return on_ui<void>(app_, [&]() -> result<void> {
    auto slot = slot_of(app_, id_);
    if (!slot) return std::unexpected(slot.error());
    if (auto r = detail::check_menu(shell::app(app_), menu_id); !r) return r;
    auto& o = (*slot)->options;
    o.menu = std::move(menu_id);
    if ((*slot)->sni) {
      (*slot)->sni->set_menu(o.menu);
      (*slot)->sni->set_item_is_menu(o.menu_on_left_click && o.menu.has_value());
    }
    return {};
  });
}

result<void> tray_icon::set_visible(bool on) const {
  return on_ui<void>(app_, [&]() -> result<void> {
    auto slot = slot_of(app_, id_);
    if (!slot) return std::unexpected(slot.error());
    (*slot)->visible = on;
    if ((*slot)->sni) (*slot)->sni->set_visible(on);
    if ((*slot)->xembed) (*slot)->xembed->set_visible(on);
    return {};
  });
}

result<void> tray_icon::set_show_menu_on_left_click(bool on) const {
  return on_ui<void>(app_, [&]() -> result<void> {
    auto slot = slot_of(app_, id_);
    if (!slot) return std::unexpected(slot.error());
    auto& o = (*slot)->options;
    o.menu_on_left_click = on;
    if ((*slot)->sni) (*slot)->sni->set_item_is_menu(on && o.menu.has_value());
    return {};
  });
}

result<bool> tray_icon::is_shown() const {
  return on_ui<bool>(app_, [&]() -> result<bool> {
    auto slot = slot_of(app_, id_);
    if (!slot) return std::unexpected(slot.error());
    if ((*slot)->sni && (*slot)->sni->shown()) return true;
    return (*slot)->xembed && (*slot)->xembed->shown();
  });
}

}  // namespace shell
