#pragma once

// The URI parser under shell::url (uri_split.cpp, the same on every platform): the URL module does
// what a browser does around it (cleaning, host canonicalisation); this splits and serializes.

#include <optional>
#include <string>

#include "shell/url.hpp"

namespace shell::detail {

// A cleaned absolute URL split by the platform's URI parser: scheme lower case; host
// percent-decoded and IDNA-encoded, IPv6 without brackets; other parts percent-encoded with dot
// segments removed; an empty http(s) path made "/"; the scheme's default port filled in where it
// has one. Nothing when the parser refuses the text.
struct uri_split {
  std::string scheme, userinfo, host, path;
  bool has_host = false;
  int port = -1;
  std::optional<std::string> query, fragment;
};
std::optional<uri_split> split_uri(const std::string& text);

// The parser's own serialization of a parsed URL; none for one it cannot write back (no host and a
// path that would read as one: "x:/.//y"; a host and a path that does not start with "/").
std::optional<std::string> join_uri(const url& u);

}  // namespace shell::detail
