// PNGs we write read back with the platform's own decoder, pixel for pixel.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "images/image_format.hpp"
#include "images/png_write.hpp"
#include "platform/desktop.hpp"

namespace {

shell::rgba_image pattern(std::uint32_t width, std::uint32_t height) {
  shell::rgba_image image{.width = width, .height = height, .rgba = {}};
  for (std::uint32_t i = 0; i < width * height; ++i)
    image.rgba.insert(image.rgba.end(), {std::uint8_t(i * 7), std::uint8_t(i >> 3), std::uint8_t(255 - i),
                                         std::uint8_t(i % 3 ? 255 : 0)});
  return image;
}

TEST(PngWrite, ThePlatformsDecoderReadsBackEveryPixel) {
  // One pixel, odd rows, and more data than one stored block holds (65535 bytes).
  for (auto [w, h] : {std::pair{1u, 1u}, {3u, 2u}, {32u, 32u}, {200u, 100u}}) {
    auto image = pattern(w, h);
    auto png = shell::detail::png_of(image);
    auto format = shell::detail::sniff_image_format(png);
    ASSERT_TRUE(format && *format == shell::detail::image_format::png) << w << "x" << h;
    auto back = shell::platform::decode_image(png, shell::detail::image_format::png, 4096);
    ASSERT_TRUE(back) << w << "x" << h << ": " << back.error().message;
    EXPECT_EQ(back->width, w);
    EXPECT_EQ(back->height, h);
    // Fully transparent pixels may come back with any colour.
    ASSERT_EQ(back->rgba.size(), image.rgba.size());
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      EXPECT_EQ(back->rgba[i + 3], image.rgba[i + 3]) << w << "x" << h << " at " << i / 4;
      if (image.rgba[i + 3] == 0) continue;
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(back->rgba[i + c], image.rgba[i + c]) << w << "x" << h << " at " << i / 4;
    }
  }
}

TEST(PngWrite, PixelsThatDoNotMatchTheSizeGiveNoFile) {
  auto image = pattern(2, 2);
  image.rgba.pop_back();
  EXPECT_TRUE(shell::detail::png_of(image).empty());
  EXPECT_TRUE(shell::detail::png_of(shell::rgba_image{}).empty());
}

}  // namespace
