#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/error.hpp"

namespace shell::detail {

// Image formats told apart by their first bytes. Only the accepted ones ever reach a decoder.
enum class image_format { png, jpeg, ico };

// The loader name of an accepted format, as the platform's image library knows it.
std::string_view loader_name(image_format f);

// Picks the format from the file signature: PNG, JPEG or ICO. Anything else is refused with an
// error that names the format when it is a known one (GIF, XPM, BMP, ...).
result<image_format> sniff_image_format(std::span<const std::uint8_t> bytes);

}  // namespace shell::detail
