#include "images/image_scale.hpp"

#include <algorithm>
#include <cmath>

namespace shell::detail {

namespace {

constexpr std::uint32_t max_samples = 4;  // a side

bool well_formed(const rgba_image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == std::size_t(image.width) * image.height * 4;
}

// The side scaled by `num / den`, rounded, at least 1.
std::uint32_t scaled(std::uint32_t side, std::uint32_t num, std::uint32_t den) {
  auto v = (std::uint64_t(side) * num + den / 2) / den;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 1));
}

}  // namespace

bool fits_within(const rgba_image& image, std::uint32_t max_side) {
  return image.width <= max_side && image.height <= max_side;
}

rgba_image fit_within(const rgba_image& image, std::uint32_t max_side) {
  if (!well_formed(image) || max_side == 0) return {};
  if (fits_within(image, max_side)) return image;
  const std::uint32_t longest = std::max(image.width, image.height);
  rgba_image out;
  out.width = std::min(scaled(image.width, max_side, longest), max_side);
  out.height = std::min(scaled(image.height, max_side, longest), max_side);
  out.rgba.resize(std::size_t(out.width) * out.height * 4);

  const double step_x = double(image.width) / out.width;
  const double step_y = double(image.height) / out.height;
  const auto samples_x = std::min<std::uint32_t>(max_samples, static_cast<std::uint32_t>(std::ceil(step_x)));
  const auto samples_y = std::min<std::uint32_t>(max_samples, static_cast<std::uint32_t>(std::ceil(step_y)));
  const auto at = [](double start, double step, std::uint32_t i, std::uint32_t n, std::uint32_t limit) {
    auto v = static_cast<std::uint32_t>(start + step * (i + 0.5) / n);
    return std::min(v, limit - 1);
  };

  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      // Colours weighted by alpha: a transparent pixel's colour must not tint its neighbours.
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      for (std::uint32_t j = 0; j < samples_y; ++j) {
        const auto sy = at(y * step_y, step_y, j, samples_y, image.height);
        for (std::uint32_t i = 0; i < samples_x; ++i) {
          const auto sx = at(x * step_x, step_x, i, samples_x, image.width);
          const auto* p = &image.rgba[(std::size_t(sy) * image.width + sx) * 4];
          r += std::uint64_t(p[0]) * p[3];
          g += std::uint64_t(p[1]) * p[3];
          b += std::uint64_t(p[2]) * p[3];
          a += p[3];
        }
      }
      const std::uint64_t n = std::uint64_t(samples_x) * samples_y;
      auto* o = &out.rgba[(std::size_t(y) * out.width + x) * 4];
      if (a > 0) {
        o[0] = static_cast<std::uint8_t>((r + a / 2) / a);
        o[1] = static_cast<std::uint8_t>((g + a / 2) / a);
        o[2] = static_cast<std::uint8_t>((b + a / 2) / a);
      }
      o[3] = static_cast<std::uint8_t>((a + n / 2) / n);
    }
  }
  return out;
}

}  // namespace shell::detail
