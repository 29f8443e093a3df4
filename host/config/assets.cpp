/*
 * Walks the embedded file array up to its separate count and builds a new map on each call.
 */
#include "assets.hpp"

#include <cstddef>

#include "shell/embedded.hpp"

extern const shell::embedded_file vlmr_builtin_assets[];
extern const std::size_t vlmr_builtin_assets_count;

namespace vlmr {

std::map<std::string, shell::asset> builtin_assets() {
  std::map<std::string, shell::asset> assets;
  for (std::size_t i = 0; i < vlmr_builtin_assets_count; ++i) {
    const shell::embedded_file& file = vlmr_builtin_assets[i];
    // If two entries share a path, emplace keeps the first.
    assets.emplace(file.path, shell::asset{{file.data, file.size}});
  }
  return assets;
}

}  // namespace vlmr
