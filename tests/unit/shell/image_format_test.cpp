// Which image bytes may reach a decoder: chosen by signature, PNG, JPEG and ICO only.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "images/image_format.hpp"

namespace {

using shell::detail::image_format;
using shell::detail::sniff_image_format;

// The range constructor copies by length, so NUL bytes inside a row reach the vector like any
// other byte.
std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(ImageFormat, AcceptsOnlyPngJpegAndIco) {
  using namespace std::string_view_literals;
  struct row {
    // The rows need their sv suffix: it takes the length from the literal, while a view made from
    // a plain const char* would end the ICO row at its first byte and be empty.
    std::string_view data;
    std::optional<image_format> accepted;
    const char* named;  // in the refusal
  };
  // Some rows are near twins: ICO and CUR part at the third byte, 1 against 2, while ANI and WebP
  // both begin with RIFF and are told apart by the four letters at offset 8.
  const row rows[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, image_format::png, ""},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, image_format::jpeg, ""},
      {"\0\0\1\0\1\0\x10\x10"sv, image_format::ico, ""},
      {"GIF89a\1\0\1\0"sv, std::nullopt, "GIF"},
      {"GIF87a"sv, std::nullopt, "GIF"},
      {"/* XPM */\nstatic char *x[] = {"sv, std::nullopt, "XPM"},
      {"BM\x36\0\0\0"sv, std::nullopt, "BMP"},
      {"RIFF\x10\0\0\0ACONanih"sv, std::nullopt, "ANI"},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, std::nullopt, "WebP"},
      {"\0\0\2\0\1\0"sv, std::nullopt, "CUR"},
      {"II*\0\x08\0"sv, std::nullopt, "TIFF"},
      {"P6\n1 1\n255\n"sv, std::nullopt, "PNM"},
      {"<svg xmlns="sv, std::nullopt, "SVG"},
      // No signature at all (TGA has none): refused as unknown.
      {"\0\1\1\0\0\0\1\x18\0\0"sv, std::nullopt, "not a PNG, JPEG or ICO"},
      {"\x89PN"sv, std::nullopt, "not a PNG, JPEG or ICO"},  // cut short
      {""sv, std::nullopt, "no image bytes"},
  };
  for (const auto& r : rows) {
    auto data = bytes(r.data);
    auto got = sniff_image_format(data);
    // A mismatch ends the test here, because the branches below read a value or an error that must
    // exist.
    ASSERT_EQ(got.has_value(), r.accepted.has_value()) << r.named;
    if (got) {
      EXPECT_EQ(*got, *r.accepted);
    } else {
      EXPECT_NE(got.error().message.find(r.named), std::string::npos) << got.error().message;
    }
  }
}

}  // namespace
