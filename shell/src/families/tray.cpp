// The "tray" family: tray icons made by pages, with a page menu and events sent to a page channel.

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/page_menus.hpp"
#include "images/image_scale.hpp"
#include "shell/tray.hpp"

namespace shell::detail {

using namespace page_menus;

namespace {

// Serves page commands that create, find, change and remove tray icons. A page names an icon by
// its own string id or by a numeric rid, while the shell uses a model id built from the owner and
// the page id. Setters share one path: icon_of turns the rid into the page's record and an icon
// handle, the argument is checked, then the handle is called. Picture bytes are charged to the
// page's image budget in icon_arg, held by charge_guard while the command can still fail, and then
// handed to the record. Clicks and menu picks go to the page's channel.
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

// An absent or null "icon" gives an empty picture with no charge, which is not an error. The
// returned charge does not release itself, so callers put it in a charge_guard at once.
result<picture> icon_arg(image_family& images, const invocation& inv) {
  auto it = inv.args().find("icon");
  if (it == inv.args().end() || it->is_null()) return picture{};
  auto rid = rid_of(inv, "icon", *it);
  if (!rid) return std::unexpected(rid.error());
  auto image = images.held(*rid, owner_of(inv));
  if (!image) return bad(inv, "icon", "no image with this id");
  // Shrinking comes before charging, so the page pays for the copy the icon shows: one that ends
  // up 16 by 16 is charged 16 * 16 * 4 = 1024 bytes, however large the page's image was.
  auto small = fit_within(*image, max_tray_icon_side);
  auto charge = images.charge(owner_of(inv), small.rgba.size());
  if (!charge) return std::unexpected(charge.error());
  return picture{std::move(small), *charge};
}

// Gives a picture's count back to the page's image budget unless an icon kept it.
class charge_guard {
 public:
  charge_guard(image_family& images, const invocation& inv, std::optional<std::uint32_t> charge)
      : images_(images), owner_(owner_of(inv)), charge_(charge) {}
  // Runs on every early return, which is why the commands need no release calls of their own.
  ~charge_guard() {
    if (charge_) images_.release_charge(*charge_, owner_);
  }
  // A copy would give the same charge back twice.
  charge_guard(const charge_guard&) = delete;
  charge_guard& operator=(const charge_guard&) = delete;

  // Empties the guard, so its destructor has nothing left to release.
  std::optional<std::uint32_t> keep() { return std::exchange(charge_, std::nullopt); }
  // Gives back `other` in place of the guarded charge, which is kept.
  void swap(std::optional<std::uint32_t>& other) { std::swap(charge_, other); }

 private:
  image_family& images_;
  document_ref owner_;
  // Empty when the command brought no picture, and after keep().
  std::optional<std::uint32_t> charge_;
};

// The model id of the menu a page names by rid, or none for null.
result<std::optional<std::string>> menu_arg(page_state& s, const invocation& inv, bool required_key) {
  auto it = inv.args().find("menu");
  if (it == inv.args().end() || it->is_null()) {
    // Null and absent differ only when the key is required: for set_menu, {"menu": null} means no
    // menu while {} is an error. For make, both mean no menu.
    if (required_key && it == inv.args().end()) return bad(inv, "menu", "missing required key");
    return std::nullopt;
  }
  auto rid = rid_of(inv, "menu", *it);
  if (!rid) return std::unexpected(rid.error());
  const held_thing* h = s.mine(*rid, owner_of(inv), {held_kind::menu});
  if (!h) return missing(inv, "menu", "no menu with this id");
  return model_id(*h);
}

// Only a real boolean is accepted: 1 or "true" is an error, while null counts as absent and gives
// `otherwise`.
result<bool> optional_flag(const invocation& inv, std::string_view name, bool otherwise) {
  auto it = inv.args().find(name);
  if (it == inv.args().end() || it->is_null()) return otherwise;
  if (!it->is_boolean()) return bad(inv, name, "expected a boolean");
  return it->get<bool>();
}

// Checks every argument before creating anything, so a bad one leaves no icon behind. From the
// creation on, a failure has to remove the icon as well.
reply make(tray_family& f, invocation& inv) {
  auto& s = f.pages();
  auto owner = owner_of(inv);
  if (auto r = s.room_for(inv, page_thing::tray_icon); !r) return r.error();
  auto id = id_arg(inv, inv.args());
  if (!id) return id.error();
  // The search covers this owner's tray icons only. An id left out is not checked here, since a
  // fresh one is made further down.
  if (*id && s.find(owner, held_kind::tray, **id)) return bad(inv, "id", "a tray icon with this id exists");
  tray_icon_options o;
  auto image = icon_arg(s.images(), inv);
  if (!image) return image.error();
  o.icon = std::move(image->image);
  // From here any return gives the charge back, until keep() at the end.
  charge_guard charge(s.images(), inv, image->charge);
  auto menu = menu_arg(s, inv, false);
  if (!menu) return menu.error();
  o.menu = *menu;
  auto tooltip = optional_text(inv, "tooltip");
  if (!tooltip) return tooltip.error();
  o.tooltip = *tooltip;
  auto title = optional_text(inv, "title");
  if (!title) return title.error();
  o.title = *title;
  // The default comes from tray_icon_options itself, so leaving the flag out changes nothing.
  auto on_left = optional_flag(inv, "showMenuOnLeftClick", o.menu_on_left_click);
  if (!on_left) return on_left.error();
  o.menu_on_left_click = *on_left;
  auto handler = optional_handler(inv);
  if (!handler) return handler.error();
  // Without a handler both callbacks stay unset. Each callback holds its own copy of the channel,
  // because it outlives this call.
  if (auto to = *handler) {
    o.on_menu_event = [to = *to](const app&, const menu_event& e) { send_pick(to, e.id); };
    o.on_icon_event = [to = *to](const tray_icon&, const tray_icon_event& e) {
      if (to.alive()) to.send(click_payload(e));
    };
  }
  // Kept apart from the options, which are moved into create, because the record and the answer
  // need the page's id too.
  std::string page_id = *id ? **id : fresh_page_id(s, owner, held_kind::tray);
  o.id = model_id(owner, page_id);
  auto made = tray_icon::create(inv.app(), std::move(o));
  if (!made) return made.error();
  // The record takes the same charge the guard holds; only one of them may release it.
  auto rid = s.hold(
      inv,
      held_thing{owner, held_kind::tray, page_id, "tray", image->charge, handler->value_or(channel()), {}});
  if (!rid) {
    (void)tray_icon::remove(inv.app(), made->id());
    return rid.error();
  }
  // The record now answers for the charge, so the guard must let go.
  charge.keep();
  return json{{"rid", *rid}, {"id", page_id}};
}

// An unknown id answers null, so a page can probe for an icon without handling an error.
reply get_by_id(tray_family& f, invocation& inv) {
  auto id = inv.string_arg("id");
  if (!id) return id.error();
  auto rid = f.pages().find(owner_of(inv), held_kind::tray, *id);
  return rid ? json(*rid) : json(nullptr);
}

reply remove_by_id(tray_family& f, invocation& inv) {
  auto id = inv.string_arg("id");
  if (!id) return id.error();
  auto owner = owner_of(inv);
  auto rid = f.pages().find(owner, held_kind::tray, *id);
  // Unlike in get_by_id, an unknown id is an error here.
  if (!rid) return fail(error_kind::not_found, "no tray icon with id \"" + *id + "\"");
  f.pages().release(inv.app(), *rid, owner);
  return json();
}

// The page's tray icon that argument "rid" names.
struct held_icon {
  // A pointer and not a copy, so that set_icon can exchange the charge in the record itself.
  held_thing* held;
  tray_icon icon;
};

// Accepts only a rid of kind tray. The handle is built anew for each command from the record's
// model id.
result<held_icon> icon_of(page_state& s, const invocation& inv) {
  auto target = s.held_arg(inv, "rid", {held_kind::tray});
  if (!target) return std::unexpected(target.error());
  return held_icon{target->second, detail::state_access::make<tray_icon>(detail::app_state_of(inv.app()),
                                                                         model_id(*target->second))};
}

// macOS ideas: a template icon, and a place for icon files this program never writes.
reply macos_only(tray_family& f, invocation& inv) {
  // The rid is still checked, so a wrong one fails as in the other setters; the remaining
  // arguments are not read.
  auto target = icon_of(f.pages(), inv);
  if (!target) return target.error();
  return json();
}

reply set_icon(tray_family& f, invocation& inv) {
  auto target = icon_of(f.pages(), inv);
  if (!target) return target.error();
  auto image = icon_arg(f.pages().images(), inv);
  if (!image) return image.error();
  charge_guard charge(f.pages().images(), inv, image->charge);
  // If this fails, the record keeps its old charge and the guard releases the new one. If it
  // succeeds, the two trade places and the guard releases the old one on return. Until then both
  // are counted.
  auto shown = target->icon.set_icon(std::move(image->image));
  // The picture shown is counted, the one replaced no longer.
  if (shown) charge.swap(target->held->icon);
  return shown;
}

reply set_menu(tray_family& f, invocation& inv) {
  auto target = icon_of(f.pages(), inv);
  if (!target) return target.error();
  // The key is required here, so a forgotten "menu" cannot take the menu away by accident.
  auto menu = menu_arg(f.pages(), inv, true);
  if (!menu) return menu.error();
  return target->icon.set_menu(*menu);
}

reply set_tooltip(tray_family& f, invocation& inv) {
  auto target = icon_of(f.pages(), inv);
  if (!target) return target.error();
  auto text = optional_text(inv, "tooltip");
  if (!text) return text.error();
  return target->icon.set_tooltip(*text);
}

reply set_title(tray_family& f, invocation& inv) {
  auto target = icon_of(f.pages(), inv);
  if (!target) return target.error();
  auto text = optional_text(inv, "title");
  if (!text) return text.error();
  return target->icon.set_title(*text);
}

reply set_visible(tray_family& f, invocation& inv) {
  auto target = icon_of(f.pages(), inv);
  if (!target) return target.error();
  auto on = inv.bool_arg("visible");
  if (!on) return on.error();
  return target->icon.set_visible(*on);
}

reply set_show_menu_on_left_click(tray_family& f, invocation& inv) {
  auto target = icon_of(f.pages(), inv);
  if (!target) return target.error();
  auto on = inv.bool_arg("onLeft");
  if (!on) return on.error();
  return target->icon.set_show_menu_on_left_click(*on);
}

const command<tray_family> commands[] = {
    {"new", make},
    {"get_by_id", get_by_id},
    {"remove_by_id", remove_by_id},
    {"set_icon", set_icon},
    {"set_menu", set_menu},
    {"set_tooltip", set_tooltip},
    {"set_title", set_title},
    {"set_visible", set_visible},
    {"set_show_menu_on_left_click", set_show_menu_on_left_click},
    {"set_icon_as_template", macos_only},
    {"set_temp_dir_path", macos_only},
};

}  // namespace

bool tray_family::handle(invocation& inv) {
  // The commands touch page state and tray icons without locks, so they must run on the UI thread.
  SHELL_ASSERT_UI(*detail::app_state_of(inv.app()));
  return dispatch<tray_family>(*this, commands, inv);
}

}  // namespace shell::detail
