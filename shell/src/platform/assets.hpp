#pragma once

// The decoder of the built-in files as the build stores them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "shell/error.hpp"

namespace shell::platform {

// Largest file the asset server will inflate; a stored stream that expands beyond it is corrupt.
inline constexpr std::size_t max_asset_size = 64u << 20;

// Decodes one complete Brotli stream (RFC 7932). Truncated input, trailing bytes after the stream
// and output beyond `limit` are errors. Any thread.
result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                    std::size_t limit = max_asset_size);

}  // namespace shell::platform
