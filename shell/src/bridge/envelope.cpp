#include "bridge/envelope.hpp"

#include <charconv>

namespace shell::detail {

namespace {

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view skip_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  return text.substr(i);
}

// The JSON string token at the start of `text` ("..." with its escapes), or empty when there is
// none. Looks no further than `limit` bytes.
std::string_view string_token(std::string_view text, std::size_t limit) {
  if (text.empty() || text[0] != '"') return {};
  for (std::size_t i = 1; i < text.size() && i <= limit; ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return text.substr(0, i + 1);
  }
  return {};
}

result<std::string> decode_string(std::string_view token) {
  try {
    return nlohmann::json::parse(token).get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return fail(error_kind::invalid_argument, std::string("malformed message: ") + e.what());
  }
}

struct shape {
  std::size_t depth = 0;   // deepest nesting of arrays and objects
  std::size_t values = 0;  // an upper bound on array items and object members
};

// The message's shape, found without building anything, so that a message too deep or too large
// in values is refused before the parser sees it. Stops counting past the limits.
shape measure(std::string_view text) {
  shape out;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++out.values;
      if (++depth > out.depth && (out.depth = depth) > max_nesting_depth) return out;
    } else if (c == ',') {
      if (++out.values > max_values) return out;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return out;
}

std::unexpected<error> malformed(std::string why) {
  return fail(error_kind::invalid_argument, "malformed message" + why);
}

}  // namespace

result<std::string> read_key(std::string_view text) {
  if (text.size() > max_message_bytes)
    return fail(error_kind::refused, "message too large: " + std::to_string(text.size()) +
                                         " bytes, the limit is " + std::to_string(max_message_bytes));
  auto rest = skip_space(text);
  if (rest.empty()) return malformed("");
  if (rest[0] != '{') return malformed(rest[0] == '[' || rest[0] == '"' ? ": expected a JSON object" : "");
  rest = skip_space(rest.substr(1));
  // The page core writes "cmd" first; a message that does not is refused whatever it holds.
  auto name = string_token(rest, 16);
  if (name != "\"cmd\"") return malformed(rest.starts_with('}') || !name.empty() ? ": no command name" : "");
  rest = skip_space(rest.substr(name.size()));
  if (!rest.starts_with(':')) return malformed("");
  rest = skip_space(rest.substr(1));
  if (rest.empty() || rest[0] != '"') return malformed(": \"cmd\" must be a string");
  // Each byte of the key may be written as a six-character escape.
  auto token = string_token(rest, 6 * max_key_bytes + 2);
  if (token.empty())
    return rest.size() > 6 * max_key_bytes + 2
               ? fail(error_kind::refused,
                      "command name too long: the limit is " + std::to_string(max_key_bytes) + " bytes")
               : malformed("");
  auto key = decode_string(token);
  if (!key) return key;
  if (key->empty()) return malformed(": no command name");
  if (key->size() > max_key_bytes)
    return fail(error_kind::refused,
                "command name too long: the limit is " + std::to_string(max_key_bytes) + " bytes");
  return key;
}

result<envelope> decode_envelope(std::string_view text) {
  auto key = read_key(text);
  if (!key) return std::unexpected(key.error());
  return decode_envelope(text, std::move(*key));
}

result<envelope> decode_envelope(std::string_view text, std::string key) {
  auto form = measure(text);
  if (form.depth > max_nesting_depth)
    return fail(error_kind::refused,
                "message nested too deeply: the limit is " + std::to_string(max_nesting_depth) + " levels");
  if (form.values > max_values)
    return fail(error_kind::refused,
                "message holds too many values: the limit is " + std::to_string(max_values));

  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return malformed(std::string(": ") + e.what());
  }
  envelope out;
  out.key = std::move(key);
  for (auto& [name, value] : doc.items()) {
    if (name == "cmd") {
      // Read already; a second "cmd" would make the judged key a guess.
      if (value != out.key) return malformed(": \"cmd\" given twice");
    } else if (name == "args") {
      if (!value.is_object()) return fail(error_kind::invalid_argument, "arguments must be a JSON object");
      out.args = std::move(value);
    } else if (name == "options") {
      if (!value.is_object() && !value.is_null()) return malformed(": \"options\" must be an object");
      if (value.is_object()) out.options = std::move(value);
    } else {
      return malformed(": unknown member \"" + name + "\"");
    }
  }
  return out;
}

result<numbered_call> split_call(std::string_view text) {
  auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon > 16) return malformed("");
  numbered_call out;
  auto [end, ec] = std::from_chars(text.data(), text.data() + colon, out.id);
  if (ec != std::errc() || end != text.data() + colon) return malformed("");
  out.envelope = text.substr(colon + 1);
  return out;
}

}  // namespace shell::detail
