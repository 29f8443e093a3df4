#pragma once

// RGBA pixels as a PNG file, for backends whose image library cannot write one. Its data is
// stored, not compressed: meant for small pictures (a menu entry's icon). Portable.

#include <cstdint>
#include <vector>

#include "shell/config.hpp"

namespace shell::detail {

// The image as PNG (8-bit RGBA); empty when its pixels do not match its size or it has none.
std::vector<std::uint8_t> png_of(const rgba_image& image);

}  // namespace shell::detail
