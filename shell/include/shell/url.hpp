#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// An absolute URL split into its components. Components keep their raw (not percent-decoded)
// text, as written in the URL; the host is lower-cased.
struct url {
  std::string scheme;
  std::string userinfo;
  std::string host;
  int port = -1;  // -1: none given
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  std::string text;                     // the whole URL as given

  static std::optional<url> parse(std::string_view text);

  // The scheme's default port, or -1 when it has none.
  int effective_port() const;
};

// application/x-www-form-urlencoded pairs: split at "&", name and value at the first "=", "+" as
// a space, percent escapes decoded, empty pairs skipped.
std::vector<std::pair<std::string, std::string>> form_urlencoded_pairs(std::string_view query);

}  // namespace shell
