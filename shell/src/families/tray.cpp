// The "tray" family: tray icons made by pages, with a page menu and events sent to a page channel.

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/call.hpp"
#include "image_scale.hpp"
#include "page_menus.hpp"
#include "shell/tray.hpp"

namespace shell::detail {

using namespace page_menus;

namespace {

json click_payload(const tray_icon_event& e) {
  auto button = e.button == mouse_button::left    ? "Left"
                : e.button == mouse_button::right ? "Right"
                                                  : "Middle";
  return {{"type", "Click"},
          {"id", page_id_of(e.id)},
          {"position", {{"x", e.position.x}, {"y", e.position.y}}},
          {"rect",
           {{"position", {{"x", e.icon_rect.position.x}, {"y", e.icon_rect.position.y}}},
            {"size", {{"width", e.icon_rect.size.width}, {"height", e.icon_rect.size.height}}}}},
          {"button", button},
          {"buttonState", e.state == button_state::down ? "Down" : "Up"}};
}

// A tray icon's picture: a copy of a page's image, made small enough for a panel, and counted as
// one of the page's images for as long as the icon shows it.
struct picture {
  std::optional<rgba_image> image;
  std::optional<std::uint32_t> charge;  // in the image budget
};

outcome<picture> icon_arg(const invocation& inv) {
  auto it = inv.args().find("icon");
  if (it == inv.args().end() || it->is_null()) return picture{};
  auto rid = rid_of(inv, "icon", *it);
  if (!rid) return std::unexpected(rid.error());
  auto image = held_image(inv.app(), *rid, owner_of(inv));
  if (!image) return std::unexpected(bad(inv, "icon", "no image with this id"));
  auto small = fit_within(*image, max_tray_icon_side);
  auto charge = charge_image(inv.app(), owner_of(inv), small.rgba.size());
  if (!charge) return std::unexpected(charge.error().message);
  return picture{std::move(small), *charge};
}

// The model id of the menu a page names by rid, or none for null.
outcome<std::optional<std::string>> menu_arg(const invocation& inv, bool required_key) {
  auto it = inv.args().find("menu");
  if (it == inv.args().end() || it->is_null()) {
    if (required_key && it == inv.args().end())
      return std::unexpected(bad(inv, "menu", "missing required key"));
    return std::nullopt;
  }
  auto rid = rid_of(inv, "menu", *it);
  if (!rid) return std::unexpected(rid.error());
  auto h = state().held.find(*rid);
  if (h == state().held.end() || h->second.kind != held_kind::menu || h->second.owner != owner_of(inv))
    return std::unexpected(bad(inv, "menu", "no menu with this id"));
  return model_id(h->second);
}

class tray_family final : public family {
 public:
  std::string_view name() const override { return "tray"; }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    auto& s = state();
    auto owner = owner_of(inv);
    if (cmd == "new") return make(inv), true;
    if (cmd == "get_by_id" || cmd == "remove_by_id") {
      auto id = inv.string_arg("id");
      if (!id) return inv.reject(id.error().message), true;
      auto rid = s.find(owner, held_kind::tray, *id);
      if (cmd == "get_by_id") return inv.resolve(rid ? json(*rid) : json(nullptr)), true;
      if (!rid) return inv.reject("no tray icon with id \"" + *id + "\""), true;
      release(inv.app(), *rid, owner);
      return inv.resolve(), true;
    }
    if (cmd == "set_icon_as_template" || cmd == "set_temp_dir_path") {
      // macOS ideas: a template icon, and a place for icon files this program never writes.
      auto target = held_arg(inv, "rid", {held_kind::tray});
      if (!target) return inv.reject(target.error()), true;
      return inv.resolve(), true;
    }
    auto target = held_arg(inv, "rid", {held_kind::tray});
    if (!target) return inv.reject(target.error()), true;
    tray_icon icon(inv.app().state(), model_id(*target->second));
    auto done = [&](result<void> r) {
      if (r) return inv.resolve();
      inv.reject(r.error().message);
    };
    if (cmd == "set_icon") {
      auto image = icon_arg(inv);
      if (!image) return inv.reject(image.error()), true;
      auto r = icon.set_icon(std::move(image->image));
      auto& held = *target->second;
      // The picture shown is counted, the one replaced no longer.
      auto old = r ? held.icon : image->charge;
      if (r) held.icon = image->charge;
      if (old) release_image_charge(inv.app(), *old, owner);
      return done(std::move(r)), true;
    }
    if (cmd == "set_menu") {
      auto menu = menu_arg(inv, true);
      if (!menu) return inv.reject(menu.error()), true;
      return done(icon.set_menu(*menu)), true;
    }
    if (cmd == "set_tooltip" || cmd == "set_title") {
      auto text = optional_text(inv, cmd == "set_tooltip" ? "tooltip" : "title");
      if (!text) return inv.reject(text.error()), true;
      return done(cmd == "set_tooltip" ? icon.set_tooltip(*text) : icon.set_title(*text)), true;
    }
    if (cmd == "set_visible" || cmd == "set_show_menu_on_left_click") {
      auto on = inv.bool_arg(cmd == "set_visible" ? "visible" : "onLeft");
      if (!on) return inv.reject(on.error().message), true;
      return done(cmd == "set_visible" ? icon.set_visible(*on) : icon.set_show_menu_on_left_click(*on)), true;
    }
    return false;
  }

 private:
  static void make(invocation& inv) {
    auto& s = state();
    auto owner = owner_of(inv);
    if (auto r = room_for(inv, page_thing::tray_icon); !r) return inv.reject(r.error());
    auto id = id_arg(inv, inv.args());
    if (!id) return inv.reject(id.error());
    if (*id && s.find(owner, held_kind::tray, **id))
      return inv.reject(bad(inv, "id", "a tray icon with this id exists"));
    tray_icon_options o;
    auto image = icon_arg(inv);
    if (!image) return inv.reject(image.error());
    o.icon = std::move(image->image);
    auto uncharge = [&] {
      if (image->charge) release_image_charge(inv.app(), *image->charge, owner);
    };
    auto menu = menu_arg(inv, false);
    if (!menu) return uncharge(), inv.reject(menu.error());
    o.menu = *menu;
    auto tooltip = optional_text(inv, "tooltip");
    if (!tooltip) return uncharge(), inv.reject(tooltip.error());
    o.tooltip = *tooltip;
    auto title = optional_text(inv, "title");
    if (!title) return uncharge(), inv.reject(title.error());
    o.title = *title;
    if (auto it = inv.args().find("showMenuOnLeftClick"); it != inv.args().end() && !it->is_null()) {
      if (!it->is_boolean())
        return uncharge(), inv.reject(bad(inv, "showMenuOnLeftClick", "expected a boolean"));
      o.menu_on_left_click = it->get<bool>();
    }
    channel handler;
    if (auto it = inv.args().find("handler"); it != inv.args().end() && !it->is_null()) {
      auto ch = inv.channel_arg("handler");
      if (!ch) return uncharge(), inv.reject(ch.error().message);
      handler = *ch;
      o.on_menu_event = [handler](const app&, const menu_event& e) { send_pick(handler, e.id); };
      o.on_icon_event = [handler](const tray_icon&, const tray_icon_event& e) {
        if (handler.alive()) handler.send(click_payload(e));
      };
    }
    std::string page_id = *id ? **id : fresh_page_id(s, owner, held_kind::tray);
    o.id = model_id(owner, page_id);
    auto made = tray_icon::create(inv.app(), std::move(o));
    if (!made) return uncharge(), inv.reject(made.error().message);
    auto rid = hold(inv, held_thing{owner, held_kind::tray, page_id, "tray", image->charge, handler, {}});
    if (!rid) {
      (void)tray_icon::remove(inv.app(), made->id());
      return uncharge(), inv.reject(rid.error());
    }
    inv.resolve({{"rid", *rid}, {"id", page_id}});
  }
};

}  // namespace

family* tray_family_instance() {
  static tray_family instance;
  return &instance;
}

}  // namespace shell::detail
