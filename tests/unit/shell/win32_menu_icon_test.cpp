// The menu entries' pictures on Windows: what the model keeps is a PNG that the system's decoder reads back
// as the picture, cut down to a menu's size.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "images/image_format.hpp"
#include "platform/desktop.hpp"
#include "platform/menus.hpp"
#include "shell/config.hpp"

namespace {

namespace platform = shell::platform;

shell::rgba_image picture(std::uint32_t width, std::uint32_t height) {
  shell::rgba_image out;
  out.width = width;
  out.height = height;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      out.rgba.insert(out.rgba.end(),
                      {std::uint8_t(x * 40), std::uint8_t(y * 60), 200, std::uint8_t(x ? 255 : 128)});
  return out;
}

TEST(Win32MenuIconPng, ReadsBackAsThePictureAndIsCutToAMenusSize) {
  struct row {
    std::uint32_t width, height, want_width, want_height;
  };
  for (auto r : {row{2, 3, 2, 3}, row{32, 32, 32, 32}, row{64, 48, 32, 24}}) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height);
    auto image = picture(r.width, r.height);
    auto png = platform::menu_icon_png(image);
    ASSERT_FALSE(png.empty());
    auto format = shell::detail::sniff_image_format(png);
    ASSERT_TRUE(format && *format == shell::detail::image_format::png);
    auto back = platform::decode_image(png, shell::detail::image_format::png, 64);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->width, r.want_width);
    EXPECT_EQ(back->height, r.want_height);
    // Unscaled, every pixel comes back as it was, its alpha as well: straight, not premultiplied.
    if (r.want_width == r.width && r.want_height == r.height) {
      EXPECT_EQ(back->rgba, image.rgba);
    }
  }
}

TEST(Win32MenuIconPng, APictureWithoutPixelsGivesNone) {
  shell::rgba_image none;
  EXPECT_TRUE(platform::menu_icon_png(none).empty());
  auto short_of_bytes = picture(4, 4);
  short_of_bytes.rgba.resize(10);
  EXPECT_TRUE(platform::menu_icon_png(short_of_bytes).empty());
}

}  // namespace
