#include "gtk/tray.hpp"

// GtkStatusIcon is deprecated, and it is still the one way GTK 3 offers into an XEmbed system tray
// (the tray of panels without a StatusNotifierWatcher). Silenced for this file only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell::detail {

namespace {

GdkPixbuf* pixbuf_of(const rgba_image& image) {
  std::size_t bytes = std::size_t{image.width} * image.height * 4;
  if (bytes == 0 || image.rgba.size() != bytes) return nullptr;
  GBytes* data = g_bytes_new(image.rgba.data(), bytes);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(data);
  return pixbuf;
}

}  // namespace

xembed_icon::xembed_icon(const std::string& name, const std::optional<rgba_image>& icon,
                         const std::string& tooltip, const std::string& title, bool visible,
                         button_fn on_button)
    : on_button_(std::move(on_button)) {
  icon_ = adopt_object(gtk_status_icon_new());
  // The name goes into the tray window's class, so it must be set before the icon is embedded.
  gtk_status_icon_set_name(icon_.get(), name.c_str());
  set_icon(icon);
  set_tooltip(tooltip);
  set_title(title);
  g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button_event), this);
  g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_button_event), this);
  gtk_status_icon_set_visible(icon_.get(), visible);
}

xembed_icon::~xembed_icon() {
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  gtk_status_icon_set_visible(icon_.get(), FALSE);
}

void xembed_icon::set_icon(const std::optional<rgba_image>& icon) {
  if (auto pixbuf = adopt_object(icon ? pixbuf_of(*icon) : nullptr)) {
    gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
  } else {
    gtk_status_icon_set_from_icon_name(icon_.get(), "image-missing");
  }
}

void xembed_icon::set_tooltip(const std::string& tooltip) {
  gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.empty() ? nullptr : tooltip.c_str());
}

void xembed_icon::set_title(const std::string& title) {
  gtk_status_icon_set_title(icon_.get(), title.c_str());
}

void xembed_icon::set_visible(bool on) {
  gtk_status_icon_set_visible(icon_.get(), on);
}

bool xembed_icon::shown() const {
  return gtk_status_icon_get_visible(icon_.get()) && gtk_status_icon_is_embedded(icon_.get());
}

gboolean xembed_icon::on_button_event(GtkStatusIcon* icon, GdkEvent* event, gpointer data) {
  auto* self = static_cast<xembed_icon*>(data);
  auto* b = reinterpret_cast<GdkEventButton*>(event);
  // A double click also sends 2BUTTON_PRESS after its second press: that press is already counted.
  if (b->type != GDK_BUTTON_PRESS && b->type != GDK_BUTTON_RELEASE) return TRUE;
  mouse_button button;
  switch (b->button) {
    case 1:
      button = mouse_button::left;
      break;
    case 2:
      button = mouse_button::middle;
      break;
    case 3:
      button = mouse_button::right;
      break;
    default:
      return TRUE;
  }
  rect where{};
  GdkRectangle area{};
  if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr))
    where = rect{point{area.x, area.y}, size{area.width, area.height}};
  button_state state = b->type == GDK_BUTTON_PRESS ? button_state::down : button_state::up;
  self->on_button_(button, state, point{static_cast<int>(b->x_root), static_cast<int>(b->y_root)}, where,
                   event);
  // Handled here: GtkStatusIcon's own "activate" and "popup-menu" stay quiet.
  return TRUE;
}

}  // namespace shell::detail

#pragma GCC diagnostic pop
