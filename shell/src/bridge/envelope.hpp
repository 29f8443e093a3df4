#pragma once

#include <cstddef>
#include <cstdint>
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
inline constexpr std::size_t max_values = 1u << 17;         // array items and object members, all told

// One call as a page sends it: {"cmd": text, "args": object, "options": object}, "cmd" first.
// "args" and "options" may be left out (an empty object); any other member is refused.
struct envelope {
  std::string key;
  nlohmann::json args = nlohmann::json::object();
  nlohmann::json options = nlohmann::json::object();
};

// The command key of a call, read from the start of the message without looking further, so that
// a call can be judged before its arguments cost anything.
result<std::string> read_key(std::string_view text);

// Decodes the whole message strictly: valid UTF-8 JSON (no comments, no trailing text, no lone
// surrogates), within the limits above, with the members typed as described.
result<envelope> decode_envelope(std::string_view text);
// The same for a message whose key `key` read_key has read already.
result<envelope> decode_envelope(std::string_view text, std::string key);

// What a page's call message holds before its envelope: "<call id>:<envelope>", the id one to
// sixteen digits, numbered by the page.
struct numbered_call {
  std::uint64_t id = 0;
  std::string_view envelope;
};
result<numbered_call> split_call(std::string_view text);

}  // namespace shell::detail
