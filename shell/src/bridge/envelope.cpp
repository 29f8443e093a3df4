#include "envelope.hpp"

namespace shell::detail {

namespace {

// Deepest nesting of arrays and objects, found without building anything, so that a deeply
// nested message is refused before the parser sees it. Stops counting past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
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
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

result<envelope> decode_envelope(std::string_view text) {
  if (text.size() > max_message_bytes)
    return fail("message too large: " + std::to_string(text.size()) + " bytes, the limit is " +
                std::to_string(max_message_bytes));
  if (nesting_depth(text, max_nesting_depth) > max_nesting_depth)
    return fail("message nested too deeply: the limit is " + std::to_string(max_nesting_depth) + " levels");

  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("malformed message: ") + e.what());
  }
  if (!doc.is_object()) return fail("malformed message: expected a JSON object");

  envelope out;
  bool have_key = false;
  for (auto& [name, value] : doc.items()) {
    if (name == "cmd") {
      if (!value.is_string()) return fail("malformed message: \"cmd\" must be a string");
      out.key = value.get<std::string>();
      have_key = true;
    } else if (name == "args") {
      if (!value.is_object()) return fail("arguments must be a JSON object");
      out.args = std::move(value);
    } else if (name == "options") {
      if (!value.is_object() && !value.is_null())
        return fail("malformed message: \"options\" must be an object");
      if (value.is_object()) out.options = std::move(value);
    } else {
      return fail("malformed message: unknown member \"" + name + "\"");
    }
  }
  if (!have_key || out.key.empty()) return fail("malformed message: no command name");
  if (out.key.size() > max_key_bytes)
    return fail("command name too long: the limit is " + std::to_string(max_key_bytes) + " bytes");
  return out;
}

}  // namespace shell::detail
