/*
 * Turns the table of files embedded at build time into a map from path to asset, filling either
 * the Brotli or the plain side of every entry by one build-wide flag.
 */
#include "assets.hpp"

#include <cstddef>

#include "shell/embedded.hpp"

extern const shell::embedded_file vlmr_builtin_assets[];
// The array above is declared without a bound, so its length has to come from here.
extern const std::size_t vlmr_builtin_assets_count;

namespace vlmr {

namespace {
// Brotli-compressed, but where the build has no decoder (host/config/sources.cmake).
constexpr bool compressed = VLMR_ASSETS_COMPRESSED;
}  // namespace

std::map<std::string, shell::asset> builtin_assets() {
  std::map<std::string, shell::asset> assets;
  for (std::size_t i = 0; i < vlmr_builtin_assets_count; ++i) {
    const shell::embedded_file& file = vlmr_builtin_assets[i];
    const std::span<const std::uint8_t> bytes{file.data, file.size};
    // If two files share a path, emplace keeps the first and drops the later one silently.
    assets.emplace(file.path, compressed ? shell::asset{.brotli = bytes, .plain = {}}
                                         : shell::asset{.brotli = {}, .plain = bytes});
  }
  return assets;
}

}  // namespace vlmr
