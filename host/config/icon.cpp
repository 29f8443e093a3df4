#include "icon.hpp"

#include <cstddef>
#include <cstdio>
#include <string>

#include "shell/embedded.hpp"
#include "shell/error.hpp"

extern const shell::embedded_file vlmr_window_icon[];
extern const std::size_t vlmr_window_icon_count;
extern const shell::embedded_file vlmr_tray_icons[];
extern const std::size_t vlmr_tray_icons_count;

namespace vlmr {

shell::rgba_image default_window_icon() {
  constexpr std::uint32_t side = 32;
  const shell::embedded_file& file = vlmr_window_icon[0];
  // The build checks the size too; a mismatch here means a broken build, not bad input.
  if (vlmr_window_icon_count != 1 || file.size != side * side * 4) shell::fatal("window icon: wrong size");
  return {.width = side, .height = side, .rgba = {file.data, file.data + file.size}};
}

std::vector<shell::rgba_image> tray_icon_sizes() {
  std::vector<shell::rgba_image> out;
  for (std::size_t i = 0; i < vlmr_tray_icons_count; ++i) {
    const shell::embedded_file& file = vlmr_tray_icons[i];
    unsigned side = 0, other = 0;
    // "/48x48.rgba": the name gives the size, which the bytes must fill.
    if (std::sscanf(file.path, "/%ux%u.rgba", &side, &other) != 2 || side != other ||
        file.size != std::size_t{side} * side * 4)
      shell::fatal(std::string("tray icon ") + file.path + ": wrong size");
    out.push_back({.width = side, .height = side, .rgba = {file.data, file.data + file.size}});
  }
  return out;
}

}  // namespace vlmr
