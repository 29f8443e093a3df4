#pragma once

// Icons from the desktop's icon theme, chosen so that they look sharp where they are shown. UI
// thread (the default theme is the display's).

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace shell::detail {

// The icon to show for `name` at `size` logical pixels on a screen of scale `scale`: `name` itself
// where `theme` draws it with at least size × scale pixels (or from a scalable picture), else its
// symbolic form where that one is sharp there, else `name` all the same (the best the theme has).
// Themes such as Adwaita keep their full-colour dialog icons at 48 pixels only, which a scale-2
// screen would show blown up.
std::string sharp_icon_name(GtkIconTheme* theme, const std::string& name, int size, int scale);

// Where a panel finds an application's icon by name: the desktop's theme path (theme_path empty),
// or the icons folder of the prefix the program is installed in (share/icons beside its bin/),
// which a desktop may not search. None when neither has it, as for a program run from its build
// tree: a panel given a name it cannot find shows a missing-icon picture in place of our pixels.
struct theme_icon {
  std::string name;
  std::string theme_path;
};
std::optional<theme_icon> find_app_icon(const std::string& name);

}  // namespace shell::detail
