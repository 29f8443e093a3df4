#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// An absolute URL split into its components, the way a browser reads an address: surrounding
// spaces and controls are trimmed and tabs and newlines dropped; for http, https, ws, wss, ftp and
// file a "\" counts as "/", and any run of slashes after the scheme leads into the host.
//
// The host is canonical: lower case, percent-decoded, non-ASCII names in their ASCII (IDNA) form,
// IPv4 numbers in dotted decimal, IPv6 in brackets. Path, query and fragment stay percent-encoded.
// Addresses a browser would not load as a host (no host after http://, a bad port, a host with
// forbidden characters) are refused.
struct url {
  std::string scheme;  // lower case
  std::string userinfo;
  std::string host;                     // empty when the URL has none
  int port = -1;                        // -1: none given, or the scheme's default
  std::string path;                     // "/" for an empty http(s) path
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  std::string text;                     // the parser's own serialization of the whole URL

  static std::optional<url> parse(std::string_view text);

  // The scheme's default port, or -1 when it has none.
  int effective_port() const;
  std::string_view username() const;  // userinfo before the first ":"
  std::string_view password() const;  // userinfo after it
};

// A scheme's syntax: a letter, then letters, digits, "+", "-" or ".".
bool valid_scheme(std::string_view scheme);

// The default port of a scheme that has one (http, https, ws, wss, ftp), else -1.
int default_port(std::string_view scheme);

// application/x-www-form-urlencoded pairs: split at "&", name and value at the first "=", "+" as
// a space, percent escapes decoded, empty pairs skipped.
std::vector<std::pair<std::string, std::string>> form_urlencoded_pairs(std::string_view query);

}  // namespace shell
