#include "images/image_format.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace shell::detail {

namespace {

struct signature {
  std::string_view name;
  std::size_t offset;
  std::string_view bytes;
  std::optional<image_format> accepted;
};

using namespace std::string_view_literals;

// Accepted formats first; the rest are named so that a refusal says what was sent.
constexpr std::array signatures{
    signature{"PNG", 0, "\x89PNG\r\n\x1a\n"sv, image_format::png},
    signature{"JPEG", 0, "\xff\xd8\xff"sv, image_format::jpeg},
    signature{"ICO", 0, "\x00\x00\x01\x00"sv, image_format::ico},
    signature{"GIF", 0, "GIF8"sv, std::nullopt},
    signature{"XPM", 0, "/* XPM */"sv, std::nullopt},
    signature{"BMP", 0, "BM"sv, std::nullopt},
    signature{"TIFF", 0, "II*\x00"sv, std::nullopt},
    signature{"TIFF", 0, "MM\x00*"sv, std::nullopt},
    signature{"WebP", 8, "WEBP"sv, std::nullopt},
    signature{"ANI", 8, "ACON"sv, std::nullopt},
    signature{"CUR", 0, "\x00\x00\x02\x00"sv, std::nullopt},
    signature{"ICNS", 0, "icns"sv, std::nullopt},
    signature{"QTIF", 4, "idsc"sv, std::nullopt},
    signature{"XBM", 0, "#define"sv, std::nullopt},
    signature{"SVG", 0, "<svg"sv, std::nullopt},
    signature{"SVG or XML", 0, "<?xml"sv, std::nullopt},
};

bool starts_with_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view sig) {
  if (bytes.size() < offset + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::string_view loader_name(image_format f) {
  switch (f) {
    case image_format::png:
      return "png";
    case image_format::jpeg:
      return "jpeg";
    case image_format::ico:
      break;
  }
  return "ico";
}

result<image_format> sniff_image_format(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail(error_kind::invalid_argument, "no image bytes");
  for (const auto& s : signatures) {
    if (!starts_with_at(bytes, s.offset, s.bytes)) continue;
    if (s.accepted) return *s.accepted;
    return fail(error_kind::refused,
                std::string(s.name) + " images are not accepted: only PNG, JPEG and ICO are");
  }
  // Netpbm ("P1" to "P7") has a two-byte signature; checked last as it is so short.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7')
    return fail(error_kind::refused, "PNM images are not accepted: only PNG, JPEG and ICO are");
  return fail(error_kind::invalid_argument, "the bytes are not a PNG, JPEG or ICO image");
}

}  // namespace shell::detail
