#pragma once

// Text encodings of what crosses the bridge: base64 for bytes (how the page modules send and get
// pixels and files) and the UTF-8 check of text handed on to the desktop.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// Standard base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// The bytes of standard base64 text: a multiple of four characters of A-Z, a-z, 0-9, "+" and "/",
// with at most two "=" at the end. Nothing for any other text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view text);

}  // namespace shell::detail
