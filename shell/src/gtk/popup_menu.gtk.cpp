/*
 * Turns entries of a menu model into a GTK menu, places it on screen and hands the id of a picked
 * entry to a callback. A page's request enters at popup_page_menu, which settles the point and
 * calls open; open looks the menu up, has build walk the model recursively under one walk_budget,
 * and then places the result. Each item carries its own copy of the entry's id, but points to the
 * callback stored in the popup_menu. The popup object must therefore outlive its widgets, and its
 * destructor destroys them. Icons travel as PNG bytes: menu_icon_png encodes them and with_icon
 * decodes them.
 */
#include <gdk/gdkx.h>

#include "gtk/tray.hpp"

#include <algorithm>

#include "menus/menu_service.hpp"

namespace shell::detail {

namespace {

// What a menu without a triggering event is placed against. X11 has screen coordinates (the root
// window); Wayland places a menu only next to a window of the program, so there the point is taken
// in the active window, else in the first one shown.
GdkWindow* menu_anchor() {
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) return gdk_get_default_root_window();
  GdkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (!gtk_widget_get_mapped(GTK_WIDGET(w)) || gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL)
      continue;
    // The first mapped toplevel is kept as a fallback, and only an active one replaces it. With
    // none mapped the result is null, and open gives up.
    if (!found || gtk_window_is_active(w)) found = gtk_widget_get_window(GTK_WIDGET(w));
    if (gtk_window_is_active(w)) break;
  }
  // Only the list is ours to free; GTK owns the windows in it.
  g_list_free(toplevels);
  return found;
}

struct pick_target {
  popup_menu::pick_fn* on_pick;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<pick_target*>(data);
  (*target->on_pick)(target->id);
}

// Runs when the signal's closure goes, so a target lives exactly as long as its item's handler.
void free_target(gpointer data, GClosure*) {
  delete static_cast<pick_target*>(data);
}

// An entry with its icon before the text (the text still shown as it stands).
GtkWidget* with_icon(const menu_entry& e) {
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (auto loader = adopt_object(gdk_pixbuf_loader_new_with_type("png", nullptr))) {
    bool ok = gdk_pixbuf_loader_write(loader.get(), e.icon_png.data(), e.icon_png.size(), nullptr);
    // The loader must be closed even after a failed write, so the call stands before `&& ok`. A
    // PNG that does not decode leaves the item with its text alone.
    ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
    if (GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr)
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pb), FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(e.text.c_str()), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

}  // namespace

popup_menu::popup_menu(std::shared_ptr<menu_model> model, pick_fn on_pick)
    : model_(std::move(model)), on_pick_(std::move(on_pick)) {}

popup_menu::~popup_menu() {
  if (menu_) gtk_widget_destroy(menu_.get());
}

// The budget is shared by the whole recursion, so entries in submenus count against the same
// total, and a submenu that contains itself still ends. Ids the model no longer knows are skipped,
// but use up budget too.
GtkWidget* popup_menu::build(const menu_entry& container, walk_budget& budget, int depth) {
  GtkWidget* menu = gtk_menu_new();
  for (auto& id : container.children) {
    // A menu past the walk's bounds is shown as far as they reach.
    if (!budget.take()) break;
    const menu_entry* e = model_->find(id);
    if (!e) continue;
    GtkWidget* item = nullptr;
    switch (e->kind) {
      case menu_item_kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case menu_item_kind::check:
        item = gtk_check_menu_item_new_with_label(e->text.c_str());
        // Set before "activate" is connected: setting the state activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e->checked);
        break;
      case menu_item_kind::submenu:
        item = gtk_menu_item_new_with_label(e->text.c_str());
        // At the depth limit the item stays, without children: with a budget.depth of 3, menus are
        // built at depths 0, 1 and 2.
        if (depth + 1 < budget.depth)
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build(*e, budget, depth + 1));
        break;
      case menu_item_kind::normal:
        item = e->icon_png.empty() ? gtk_menu_item_new_with_label(e->text.c_str()) : with_icon(*e);
        break;
    }
    gtk_widget_set_sensitive(item, e->enabled);
    if (e->kind == menu_item_kind::normal || e->kind == menu_item_kind::check)
      g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new pick_target{&on_pick_, e->id},
                            free_target, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

bool popup_menu::open(const std::string& menu_id, const GdkEvent* trigger, point at) {
  const menu_entry* e = model_->find(menu_id);
  if (!e || !e->holds_entries()) return false;
  if (menu_) gtk_widget_destroy(menu_.get());
  walk_budget budget;
  // A new menu's reference is floating; sinking it gives menu_ a real one to own.
  menu_ = adopt_object(GTK_WIDGET(g_object_ref_sink(build(*e, budget, 0))));
  if (trigger) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), trigger);
  } else {
    GdkWindow* anchor = menu_anchor();
    if (!anchor) return false;
    // `at` is relative to the anchor window. The menu's top left corner goes to that of this
    // one-pixel box.
    GdkRectangle where{at.x, at.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), anchor, &where, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  }
  return true;
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

// The caller has to keep the returned pointer while the menu is up: releasing the last one
// destroys it.
result<std::shared_ptr<popup_menu>> popup_page_menu(
    const app& a, const std::string& menu_id, std::optional<point> at,
    std::function<void(const std::string& entry_id)> on_pick) {
  if (!at) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail(error_kind::unavailable, "there is no pointer to pop the menu up at");
    at.emplace();
    gdk_device_get_position(pointer, nullptr, &at->x, &at->y);
  }
  auto popup = std::make_shared<popup_menu>(shared_menus(*detail::app_state_of(a)), std::move(on_pick));
  if (!popup->open(menu_id, nullptr, *at)) return fail(error_kind::not_found, "the menu is gone");
  return popup;
}

std::vector<std::uint8_t> menu_icon_png(const rgba_image& image) {
  constexpr int side = 32;
  // The pixbuf borrows the image's pixels without copying them, four bytes each and rows unpadded.
  auto full = adopt_object(gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width) * 4, nullptr, nullptr));
  gobject_ptr<GdkPixbuf> scaled;
  GdkPixbuf* small = full.get();
  if (image.width > side || image.height > side) {
    // The longer side becomes 32 and the shape is kept: 128 by 64 gives f = 0.25, so 32 by 16. At
    // 100 by 1 the height would truncate to 0, hence the minimum of 1.
    double f = double(side) / std::max(image.width, image.height);
    scaled = adopt_object(gdk_pixbuf_scale_simple(full.get(), std::max(1, int(image.width * f)),
                                                  std::max(1, int(image.height * f)), GDK_INTERP_BILINEAR));
    small = scaled.get();
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<std::uint8_t> png;
  if (small && gdk_pixbuf_save_to_buffer(small, &buffer, &size, "png", nullptr, nullptr))
    png.assign(buffer, buffer + size);
  g_free(buffer);
  // Empty if scaling or encoding failed; build gives an entry with empty icon bytes a plain text
  // item.
  return png;
}

}  // namespace shell::platform
