// Image decoding through the Windows Imaging Component, run under wine: the program's own icons
// against the pixels they were drawn from, icons with several pictures, and bytes that are no image.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;

namespace {

// Binary mode matters on Windows, where text mode would turn CR LF into LF and so corrupt image
// bytes. A file that cannot be opened records a failure but does not stop the test: the caller
// goes on with an empty vector.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path icons() {
  return std::filesystem::path(VLMR_SOURCE_DIR) / "host/icons";
}

// The comparison is byte for byte, so a decoder that gave BGRA order or premultiplied alpha would
// fail wherever that changes a pixel.
TEST(Win32ImageDecode, PngsGiveThePixelsTheyWereDrawnFrom) {
  // draw.py writes each size as a PNG and as its raw straight-alpha RGBA pixels.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"32x32.png", "32x32.rgba"},
      {"hicolor/16x16.png", "tray/16x16.rgba"},
      {"hicolor/24x24.png", "tray/24x24.rgba"},
      {"hicolor/48x48.png", "tray/48x48.rgba"},
      {"hicolor/128x128.png", "tray/128x128.rgba"},
  };
  for (const auto& [png, rgba] : pairs) {
    SCOPED_TRACE(png);
    const auto bytes = read_file(icons() / png);
    const auto want = read_file(icons() / rgba);
    auto image = platform::decode_image(bytes, d::image_format::png, 4096);
    ASSERT_TRUE(image) << image.error().message;
    // The expected side comes from the file name: for "hicolor/16x16.png" the text after the slash
    // is "16x16.png", and `stoi` stops at the "x" with 16. With no slash, `rfind` gives `npos`,
    // and adding 1 wraps to 0, so the whole name is used.
    const auto side = static_cast<std::uint32_t>(std::stoi(png.substr(png.rfind('/') + 1)));
    EXPECT_EQ(image->width, side);
    EXPECT_EQ(image->height, side);
    // Compared inside `EXPECT_TRUE` so that a mismatch names the file instead of printing pixel
    // bytes.
    EXPECT_TRUE(image->rgba == want) << "the pixels differ from " << rgba;
  }
}

TEST(Win32ImageDecode, AnIconGivesItsLargestPicture) {
  const auto bytes = read_file(icons() / "icon.ico");
  // The six header bytes must exist before the count is read from bytes 4 and 5, low byte first.
  ASSERT_GE(bytes.size(), 6u);
  // The icon's directory: a width of 0 is 256.
  const int count = bytes[4] | bytes[5] << 8;
  std::uint32_t largest = 0;
  // Entries are 16 bytes each and start at offset 6, with the width in their first byte; the third
  // entry's width is therefore at 6 + 16 * 2 = 38.
  for (int i = 0; i < count; ++i)
    largest = std::max<std::uint32_t>(largest, bytes[6 + 16 * i] ? bytes[6 + 16 * i] : 256);
  // With a single picture, the test could not tell the largest from the first.
  ASSERT_GT(count, 1);
  auto image = platform::decode_image(bytes, d::image_format::ico, 4096);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, largest);
  EXPECT_EQ(image->height, largest);
  // Four bytes per pixel with no row padding: a side of 256 gives 262144 bytes.
  EXPECT_EQ(image->rgba.size(), std::size_t(largest) * largest * 4);
}

TEST(Win32ImageDecode, RefusesWhatIsNoImageOrTooLargeBeforeDecoding) {
  const auto png = read_file(icons() / "32x32.png");
  // Half the file keeps the PNG signature, so the failure has to come from the missing rest.
  std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  // The first eight bytes are the PNG signature; everything after them, up to 400 bytes, is
  // filler.
  std::vector<std::uint8_t> garbage(png.begin(), png.begin() + 8);
  garbage.resize(400, 0x5a);
  struct row {
    const char* what;
    std::vector<std::uint8_t> bytes;
    d::image_format format;
    // The largest side accepted, in pixels. The 32 x 32 icon against 31 is one over, and is
    // reported as `refused`, not as `invalid_argument` like broken bytes.
    int max_side;
    shell::error_kind kind;
    const char* says;
  };
  const std::vector<row> rows = {
      {"cut short", cut, d::image_format::png, 4096, shell::error_kind::invalid_argument,
       "cannot decode the image"},
      {"a signature and noise", garbage, d::image_format::png, 4096, shell::error_kind::invalid_argument,
       "cannot decode the image"},
      {"a PNG read as JPEG", png, d::image_format::jpeg, 4096, shell::error_kind::invalid_argument,
       "cannot decode the image"},
      {"over the bound", png, d::image_format::png, 31, shell::error_kind::refused,
       "the image is larger than 31 x 31 pixels"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto image = platform::decode_image(r.bytes, r.format, r.max_side);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().kind, r.kind);
    EXPECT_NE(image.error().message.find(r.says), std::string::npos) << image.error().message;
  }
}

TEST(Win32ImageDecode, DecodesOnAWorkerOutsideAnyApartment) {
  const auto png = read_file(icons() / "32x32.png");
  // Starts as a failure, so the assertion below passes only if the worker really stored an image.
  shell::result<shell::rgba_image> image = shell::fail("not run");
  // The new thread has not initialised COM, so `decode_image` has to manage that itself. Joining
  // at once makes the captured references outlive the thread and the result ready to read.
  std::thread([&] { image = platform::decode_image(png, d::image_format::png, 4096); }).join();
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 32u);
}

}  // namespace
