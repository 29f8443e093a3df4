#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell::detail {

// A URL split the way the WHATWG URL standard splits it, with the parts a pattern compares
// canonicalised: scheme and host lower case, the host percent-decoded, a default port dropped.
// The raw parts are views into the parsed text (or into `owned` where parsing had to rewrite it),
// so a url_parts is valid only while the text it was parsed from lives; it moves but never copies.
struct url_parts {
  std::string scheme;
  std::string host;
  std::string port;  // decimal, empty for the scheme's default port
  std::string_view username;
  std::string_view password;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
  std::unique_ptr<std::string> owned_text;  // the text with tabs and newlines removed, when it had any
  std::unique_ptr<std::string> owned_path;  // the path with "\" turned to "/", when it had any
};

// Parses an absolute URL for matching. Answers nothing for input a browser would not load as that
// host (bad port, forbidden host characters) and for hosts we cannot canonicalise (non-ASCII);
// such URLs then match no pattern.
std::optional<url_parts> parse_url_for_match(std::string_view text);

// A URL pattern of the forms the permission table uses: "scheme://host[:port][/path][?query][#fragment]"
// where every component is literal text with "*" wildcards. Other pattern syntax (named groups,
// regular expressions, modifiers) is refused when the pattern is compiled.
//
// Prepared once: an absent or empty query or fragment and an absent, empty or "/" path become "*";
// absent user name and password are "*"; an absent port means the scheme's default port only.
class url_pattern {
 public:
  static result<url_pattern> compile(std::string_view text);

  bool matches(const url_parts& url) const;
  bool matches(std::string_view url) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_, username_, password_, host_, port_, path_, query_, fragment_;
};

}  // namespace shell::detail
