#include "gtk/icons.hpp"

#include <unistd.h>

#include <climits>
#include <memory>
#include <vector>

#include "glib/gobject.hpp"

namespace shell::detail {

namespace {

// Whether the theme draws `name` with at least `pixels` pixels a side, not blown up from less.
bool drawn_sharp(GtkIconTheme* theme, const std::string& name, int size, int scale) {
  auto info = adopt_object(
      gtk_icon_theme_lookup_icon_for_scale(theme, name.c_str(), size, scale, GtkIconLookupFlags(0)));
  if (!info) return false;
  const gchar* file = gtk_icon_info_get_filename(info.get());
  const bool scalable = file && g_str_has_suffix(file, ".svg");
  const bool big_enough =
      gtk_icon_info_get_base_size(info.get()) * gtk_icon_info_get_base_scale(info.get()) >= size * scale;
  return scalable || big_enough;
}

bool theme_has(GtkIconTheme* theme, const std::string& name) {
  return gtk_icon_theme_has_icon(theme, name.c_str());
}

// <prefix>/share/icons for a program at <prefix>/bin/<name>; empty when that cannot be told.
std::string prefix_icons_folder() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = '\0';
  gchar* bin = g_path_get_dirname(exe);
  gchar* prefix = g_path_get_dirname(bin);
  gchar* icons = g_build_filename(prefix, "share", "icons", nullptr);
  std::string out = icons;
  g_free(icons);
  g_free(prefix);
  g_free(bin);
  return out;
}

}  // namespace

std::string sharp_icon_name(GtkIconTheme* theme, const std::string& name, int size, int scale) {
  if (!theme || drawn_sharp(theme, name, size, scale)) return name;
  std::string symbolic = name + "-symbolic";
  if (drawn_sharp(theme, symbolic, size, scale)) return symbolic;
  return name;
}

std::optional<theme_icon> find_app_icon(const std::string& name) {
  if (name.empty()) return std::nullopt;
  GtkIconTheme* desktop = gtk_icon_theme_get_default();
  if (!desktop) return std::nullopt;
  if (theme_has(desktop, name)) return theme_icon{name, {}};
  std::string folder = prefix_icons_folder();
  if (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  // The desktop's path after the folder: an install prefix holds icons but seldom the themes'
  // descriptions (hicolor's index.theme), without which its folders are not searched.
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(desktop, &path, &count);
  std::vector<const gchar*> search{folder.c_str()};
  for (gint i = 0; i < count; ++i) search.push_back(path[i]);
  auto own = adopt_object(gtk_icon_theme_new());
  gtk_icon_theme_set_search_path(own.get(), search.data(), static_cast<gint>(search.size()));
  const bool found = theme_has(own.get(), name);
  g_strfreev(path);
  if (!found) return std::nullopt;
  return theme_icon{name, folder};
}

}  // namespace shell::detail
