// The tray service: the application's tray icons, each shown by one host at a time (menus/tray_host.hpp),
// their menus read from the shared model, and their picks and clicks delivered to the handlers.

#include "shell/tray.hpp"

#include <map>
#include <vector>

#include "images/image_scale.hpp"
#include "menus/menu_service.hpp"
#include "menus/tray_host.hpp"
#include "platform/menus.hpp"

namespace shell {

namespace detail {

// An icon is shown one way at a time: by the preferred kind of tray while it has one (or may yet
// turn out to), otherwise by the fallback, so a panel never shows it twice.
struct icon_slot {
  tray_icon_options options;  // the look and the handlers, kept current
  bool visible = true;
  std::string name;     // to the desktop
  std::string product;  // the title when the options give none
  tray_host_events preferred_events, fallback_events;
  std::unique_ptr<tray_host> preferred;
  std::unique_ptr<tray_host> fallback;

  tray_look look() const {
    return tray_look{.name = name,
                     .title = options.title.value_or(product),
                     .tooltip = options.tooltip.value_or(""),
                     .icon = options.icon,
                     .more_icons = options.more_icons,
                     .icon_name = options.icon_name,
                     .menu = options.menu,
                     .item_is_menu = options.menu_on_left_click && options.menu.has_value(),
                     .visible = visible};
  }

  template <class F>
  void each_host(F&& fn) {
    if (preferred) fn(*preferred);
    if (fallback) fn(*fallback);
  }
};

// The application's tray icons and the desktop's trays; kept in app_state (trays).
struct tray_service {
  // Follows the trays: the preferred host goes to a tray that came, the fallback shows the icon
  // while the preferred kind has none.
  void place(icon_slot& slot) {
    if (slot.preferred) slot.preferred->follow();
    auto state = hosts->preferred();
    if (state == tray_hosts::state::ready || state == tray_hosts::state::finding_out) {
      slot.fallback.reset();
      return;
    }
    if (!slot.fallback && hosts->has_fallback())
      slot.fallback = hosts->make(tray_kind::fallback, slot.look(), slot.fallback_events);
  }

  void relink() {
    if (!hosts) return;
    for (auto& [id, slot] : icons) place(*slot);
  }

  // The hosts outlive the icons they made: declared first, they go last.
  std::unique_ptr<tray_hosts> hosts;  // none once closed
  std::map<std::string, std::unique_ptr<icon_slot>, std::less<>> icons;
  std::uint64_t next_id = 1;
};

namespace {

tray_service& make_service(app_state& s, const tray_hosts_maker& make) {
  s.trays = std::make_shared<tray_service>();
  auto* raw = s.trays.get();
  std::weak_ptr<tray_service> weak = s.trays;
  raw->hosts = make(shared_menus(s), [weak] {
    if (auto service = weak.lock()) service->relink();
  });
  return *raw;
}

tray_service& trays_of(const app& a) {
  auto& s = *detail::app_state_of(a);
  SHELL_ASSERT_UI(s);
  if (s.trays) return *s.trays;
  std::weak_ptr<app_state> weak = detail::app_state_of(a);
  return make_service(s, [weak](std::shared_ptr<menu_model> model, std::function<void()> on_change) {
    auto s = weak.lock();
    return s ? platform::make_tray_hosts(*s, std::move(model), std::move(on_change)) : nullptr;
  });
}

}  // namespace

bool use_tray_hosts(app_state& s, tray_hosts_maker make) {
  SHELL_ASSERT_UI(s);
  if (s.trays) return false;
  make_service(s, make);
  return true;
}

void close_trays(app_state& s) {
  SHELL_ASSERT_UI(s);
  if (!s.trays) return;
  // Icons leave the tray with the application, while the loop still runs.
  s.trays->icons.clear();
  s.trays->hosts.reset();
}

namespace {

icon_slot* find_slot(const app& a, std::string_view id) {
  auto& icons = trays_of(a).icons;
  auto it = icons.find(id);
  return it == icons.end() ? nullptr : it->second.get();
}

// Handlers are copied before they run: a handler may change or remove its own icon.
void deliver_icon_events(std::weak_ptr<app_state> weak, std::vector<tray_icon_event> events) {
  auto s = weak.lock();
  if (!s) return;
  detail::app_of(s).post([weak, events = std::move(events)] {
    auto s = weak.lock();
    if (!s) return;
    app a = detail::app_of(s);
    for (auto& event : events) {
      icon_slot* slot = find_slot(a, event.id);
      if (!slot || !slot->options.on_icon_event) return;
      auto handler = slot->options.on_icon_event;
      handler(detail::state_access::make<tray_icon>(s, event.id), event);
    }
  });
}

// A pick in an icon's menu: the entry's own mark flips now, the handlers hear of it on the next
// turn of the loop.
void pick(std::weak_ptr<app_state> weak, std::string icon_id, std::string entry_id) {
  auto s = weak.lock();
  if (!s) return;
  app a = detail::app_of(s);
  if (!menus_of(a).pick(entry_id)) return;
  a.post([weak, icon_id = std::move(icon_id), entry_id = std::move(entry_id)] {
    auto s = weak.lock();
    if (!s) return;
    app a = detail::app_of(s);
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

// Runs `fn` with the icon's slot on the UI thread; not found once the icon is gone.
result<void> with_slot(const std::shared_ptr<app_state>& s, const std::string& id,
                       const std::function<result<void>(icon_slot&)>& fn) {
  return on_ui<void>(s, [&]() -> result<void> {
    icon_slot* slot = find_slot(detail::app_of(s), id);
    if (!slot) return fail(error_kind::not_found, "no tray icon with id \"" + id + "\"");
    return fn(*slot);
  });
}

// What the icon's host of `kind` reports, as the handlers hear it. The slot outlives its hosts.
tray_host_events events_of(std::weak_ptr<app_state> weak, const std::string& id, icon_slot* slot,
                           tray_kind kind) {
  auto open_menu = [slot, kind](mouse_button button, point at) {
    tray_host* host = kind == tray_kind::preferred ? slot->preferred.get() : slot->fallback.get();
    if (host && opens_menu(*slot, button)) host->open_menu(*slot->options.menu, at);
  };
  return tray_host_events{
      .button =
          [weak, id, open_menu](mouse_button button, button_state state, point at, rect where) {
            if (state == button_state::down) open_menu(button, at);
            deliver_icon_events(weak, {click(id, button, state, at, where)});
          },
      // A host that draws the menu itself never reports the click that opens it; one that
      // reports it expects us to open the menu.
      .click =
          [weak, id, open_menu](mouse_button button, point at) {
            open_menu(button, at);
            deliver_icon_events(weak, {click(id, button, button_state::down, at, {}),
                                       click(id, button, button_state::up, at, {})});
          },
      .pick = [weak, id](const std::string& entry) { pick(weak, id, entry); },
  };
}

}  // namespace

}  // namespace detail

using detail::icon_slot;

tray_icon::tray_icon(std::shared_ptr<detail::app_state> app, std::string id)
    : app_(std::move(app)), id_(std::move(id)) {}

shell::app tray_icon::app() const {
  return detail::app_of(app_);
}

result<tray_icon> tray_icon::create(const shell::app& a, tray_icon_options options) {
  return detail::on_ui<tray_icon>(detail::app_state_of(a), [&]() -> result<tray_icon> {
    auto& service = detail::trays_of(a);
    if (!service.hosts)
      return fail(error_kind::unavailable, "the tray has closed: the application is ending");
    if (options.id.empty()) {
      do options.id = "tray-icon-" + std::to_string(service.next_id++);
      while (service.icons.contains(options.id));
    }
    if (service.icons.contains(options.id))
      return fail(error_kind::invalid_argument, "a tray icon with id \"" + options.id + "\" exists");
    if (auto r = detail::check_menu(a, options.menu); !r) return std::unexpected(r.error());
    const auto state = service.hosts->preferred();
    if (state == detail::tray_hosts::state::none && !service.hosts->has_fallback())
      return fail(error_kind::unavailable, "no tray host to take the icon: " + service.hosts->why_none());
    detail::fit_for_panel(options.icon);
    detail::fit_for_panel(options.more_icons);

    std::string id = options.id;
    auto slot = std::make_unique<icon_slot>();
    slot->options = std::move(options);
    slot->name = detail::item_id_of(a, id);
    slot->product = a.config().product_name;
    slot->preferred_events =
        detail::events_of(detail::app_state_of(a), id, slot.get(), detail::tray_kind::preferred);
    slot->fallback_events =
        detail::events_of(detail::app_state_of(a), id, slot.get(), detail::tray_kind::fallback);
    if (state != detail::tray_hosts::state::none)
      slot->preferred =
          service.hosts->make(detail::tray_kind::preferred, slot->look(), slot->preferred_events);
    service.place(*slot);
    service.icons.emplace(id, std::move(slot));
    return tray_icon(detail::app_state_of(a), id);
  });
}

std::optional<tray_icon> tray_icon::get(const shell::app& a, std::string_view id) {
  auto found = detail::on_ui<bool>(detail::app_state_of(a),
                                   [&]() -> result<bool> { return detail::find_slot(a, id) != nullptr; });
  if (!found || !*found) return std::nullopt;
  return tray_icon(detail::app_state_of(a), std::string(id));
}

result<void> tray_icon::remove(const shell::app& a, std::string_view id) {
  return detail::on_ui<void>(detail::app_state_of(a), [&]() -> result<void> {
    auto& icons = detail::trays_of(a).icons;
    auto it = icons.find(id);
    if (it == icons.end())
      return fail(error_kind::not_found, "no tray icon with id \"" + std::string(id) + "\"");
    icons.erase(it);
    return {};
  });
}

result<void> tray_icon::set_icon(std::optional<rgba_image> icon) const {
  return detail::with_slot(app_, id_, [&](icon_slot& slot) -> result<void> {
    slot.options.icon = std::move(icon);
    slot.options.more_icons.clear();
    slot.options.icon_name.reset();
    detail::fit_for_panel(slot.options.icon);
    slot.each_host([&](detail::tray_host& h) { h.set_icon(slot.options.icon); });
    return {};
  });
}

result<void> tray_icon::set_tooltip(std::optional<std::string> tooltip) const {
  return detail::with_slot(app_, id_, [&](icon_slot& slot) -> result<void> {
    slot.options.tooltip = std::move(tooltip);
    std::string text = slot.options.tooltip.value_or("");
    slot.each_host([&](detail::tray_host& h) { h.set_tooltip(text); });
    return {};
  });
}

result<void> tray_icon::set_title(std::optional<std::string> title) const {
  return detail::with_slot(app_, id_, [&](icon_slot& slot) -> result<void> {
    slot.options.title = std::move(title);
    std::string text = slot.options.title.value_or(slot.product);
    slot.each_host([&](detail::tray_host& h) { h.set_title(text); });
    return {};
  });
}

result<void> tray_icon::set_menu(std::optional<std::string> menu_id) const {
  return detail::with_slot(app_, id_, [&](icon_slot& slot) -> result<void> {
    if (auto r = detail::check_menu(detail::app_of(app_), menu_id); !r) return r;
    slot.options.menu = std::move(menu_id);
    auto look = slot.look();
    slot.each_host([&](detail::tray_host& h) {
      h.set_menu(look.menu);
      h.set_item_is_menu(look.item_is_menu);
    });
    return {};
  });
}

result<void> tray_icon::set_visible(bool on) const {
  return detail::with_slot(app_, id_, [&](icon_slot& slot) -> result<void> {
    slot.visible = on;
    slot.each_host([&](detail::tray_host& h) { h.set_visible(on); });
    return {};
  });
}

result<void> tray_icon::set_show_menu_on_left_click(bool on) const {
  return detail::with_slot(app_, id_, [&](icon_slot& slot) -> result<void> {
    slot.options.menu_on_left_click = on;
    bool item_is_menu = slot.look().item_is_menu;
    slot.each_host([&](detail::tray_host& h) { h.set_item_is_menu(item_is_menu); });
    return {};
  });
}

result<bool> tray_icon::is_shown() const {
  bool shown = false;
  auto r = detail::with_slot(app_, id_, [&](icon_slot& slot) -> result<void> {
    slot.each_host([&](detail::tray_host& h) { shown = shown || h.shown(); });
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return shown;
}

}  // namespace shell
