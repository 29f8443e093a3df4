#pragma once

// Making large images small, for places that show them small: a tray icon's picture goes to the
// panel on every property read, so it is kept at a size a panel can show.

#include <cstdint>

#include "shell/config.hpp"

namespace shell::detail {

// The largest side of a tray icon's picture.
inline constexpr std::uint32_t max_tray_icon_side = 256;

bool fits_within(const rgba_image& image, std::uint32_t max_side);

// `image` scaled down to fit `max_side` x `max_side`, keeping its proportions (each side at least
// one pixel); a copy when it fits already. A pixel averages at most 4 x 4 samples of the area it
// covers, weighted by their alpha, so the work depends on the result's size, never on the
// source's. An image whose pixels do not match its size comes back empty.
rgba_image fit_within(const rgba_image& image, std::uint32_t max_side);

}  // namespace shell::detail
