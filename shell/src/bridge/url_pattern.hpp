#pragma once

#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/url.hpp"

namespace shell::detail {

// A URL pattern of the forms the permission table uses: "scheme://host[:port][/path][?query][#fragment]"
// where every component is literal text with "*" wildcards. Other pattern syntax (named groups,
// regular expressions, modifiers) is refused when the pattern is compiled.
//
// Prepared once: an absent or empty query or fragment and an absent, empty or "/" path become "*";
// absent user name and password are "*"; an absent port means the scheme's default port only.
class url_pattern {
 public:
  static result<url_pattern> compile(std::string_view text);

  bool matches(const url& u) const;
  bool matches(std::string_view text) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_, username_, password_, host_, port_, path_, query_, fragment_;
};

}  // namespace shell::detail
