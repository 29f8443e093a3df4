// Tray pictures scaled down for the panel: sizes kept in proportion, colours true, alpha respected.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "images/image_scale.hpp"

namespace {

using shell::rgba_image;
using shell::detail::fit_within;

rgba_image filled(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixel) {
  rgba_image image{w, h, {}};
  // Widening before the multiplication keeps the pixel count out of 32-bit arithmetic. The callers
  // pass four bytes a pixel, so the buffer ends up w * h * 4 long.
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
    image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(ImageScale, KeepsProportionsWithinTheBound) {
  struct row {
    std::uint32_t w, h, out_w, out_h;
  };
  // The longer side becomes 256 and the other follows, rounded: 300x1000 gives 300 * 256 / 1000 =
  // 76.8, so 77. A side that would round to 0 is kept at 1, as 1x5000 shows.
  const row rows[] = {
      {4096, 4096, 256, 256}, {4096, 1024, 256, 64}, {300, 1000, 77, 256},
      {1, 5000, 1, 256},      {257, 1, 256, 1},      {256, 200, 256, 200},  // fits: as it was
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
    auto out = fit_within(filled(r.w, r.h, {10, 200, 30, 255}), 256);
    EXPECT_EQ(out.width, r.out_w);
    EXPECT_EQ(out.height, r.out_h);
    ASSERT_EQ(out.rgba.size(), std::size_t(r.out_w) * r.out_h * 4);
    EXPECT_EQ(out.rgba, filled(r.out_w, r.out_h, {10, 200, 30, 255}).rgba);
  }
}

TEST(ImageScale, TransparentPixelsDoNotTintTheirNeighbours) {
  // Columns of opaque red and fully transparent blue, halved: red at half coverage, no purple.
  rgba_image stripes{512, 512, {}};
  for (std::uint32_t y = 0; y < 512; ++y)
    for (std::uint32_t x = 0; x < 512; ++x) {
      std::vector<std::uint8_t> p =
          x % 2 ? std::vector<std::uint8_t>{0, 0, 255, 0} : std::vector<std::uint8_t>{255, 0, 0, 255};
      stripes.rgba.insert(stripes.rgba.end(), p.begin(), p.end());
    }
  auto out = fit_within(stripes, 256);
  ASSERT_EQ(out.width, 256u);
  // An output pixel covers two opaque red and two clear blue ones. Alpha averages to 510 / 4 =
  // 127.5, so 128; colour is weighted by alpha, which keeps red at 255 and blue at 0 where a plain
  // average would mix them.
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    ASSERT_EQ(out.rgba[i], 255) << i;
    ASSERT_EQ(out.rgba[i + 2], 0) << i;
    ASSERT_EQ(out.rgba[i + 3], 128) << i;
  }
}

TEST(ImageScale, MalformedImagesComeBackEmpty) {
  // 600x600 needs 1,440,000 bytes and has 16, so scaling it would read past the end of the buffer.
  rgba_image short_pixels{600, 600, std::vector<std::uint8_t>(16)};
  EXPECT_TRUE(fit_within(short_pixels, 256).rgba.empty());
  EXPECT_TRUE(fit_within(rgba_image{}, 256).rgba.empty());
}

}  // namespace
