#include "icon.hpp"

#include <cstddef>

#include "shell/embedded.hpp"
#include "shell/error.hpp"

extern const shell::embedded_file vlmr_window_icon[];
extern const std::size_t vlmr_window_icon_count;

namespace vlmr {

shell::rgba_image default_window_icon() {
  constexpr std::uint32_t side = 32;
  const shell::embedded_file& file = vlmr_window_icon[0];
  // The build checks the size too; a mismatch here means a broken build, not bad input.
  if (vlmr_window_icon_count != 1 || file.size != side * side * 4) shell::fatal("window icon: wrong size");
  return {.width = side, .height = side, .rgba = {file.data, file.data + file.size}};
}

}  // namespace vlmr
