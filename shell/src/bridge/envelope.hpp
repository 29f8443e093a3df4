#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/error.hpp"

namespace shell::detail {

// Limits on one call message from a page. A message over a limit is answered with an error naming
// the limit; it never reaches a handler.
inline constexpr std::size_t max_message_bytes = 8u << 20;  // the JSON text of one call
inline constexpr std::size_t max_nesting_depth = 64;        // arrays and objects, the envelope included
inline constexpr std::size_t max_key_bytes = 256;           // the command key

// One call as a page sends it: {"cmd": text, "args": object, "options": object}. "args" and
// "options" may be left out (an empty object); any other member is refused.
struct envelope {
  std::string key;
  nlohmann::json args = nlohmann::json::object();
  nlohmann::json options = nlohmann::json::object();
};

// Parses strictly: valid UTF-8 JSON (no comments, no trailing text, no lone surrogates), within
// the limits above, with the members typed as described.
result<envelope> decode_envelope(std::string_view text);

}  // namespace shell::detail
