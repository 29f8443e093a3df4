// Builds without a Brotli decoder: Debian has no mingw-w64 build of libbrotli, so the Windows build
// stores its built-in files as they are (host/config/sources.cmake) and never needs one.

#include "platform/assets.hpp"

namespace shell::platform {

result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t>, std::size_t) {
  return fail("brotli: this build stores its built-in files uncompressed and has no decoder");
}

}  // namespace shell::platform
