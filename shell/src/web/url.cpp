// The URL module: what a browser does around the URI parser (cleaning the text, the special
// schemes' slashes, host canonicalisation); the platform's parser splits and serializes.

#include "shell/url.hpp"

#include <cstdint>

#include "core/ascii.hpp"
#include "web/uri_split.hpp"

namespace shell {

namespace {

// Compares case-sensitively, so callers pass a scheme already in lower case; clean() lowers a copy
// for this.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

using detail::ascii::hex_value;
using detail::ascii::is_digit;

// Leading and trailing C0 controls and spaces trimmed, tabs and newlines anywhere removed; for
// the special schemes "\" made "/" before the query, and the slashes after the scheme made "//".
std::optional<std::string> clean(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string out;
  out.reserve(in.size() + 2);
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  auto colon = out.find(':');
  // The first colon must end a valid scheme, so relative references stop here: "/a" has no colon,
  // and in "a/b:c" the slash before it cannot be in a scheme.
  if (colon == std::string::npos || !valid_scheme(std::string_view(out).substr(0, colon)))
    return std::nullopt;
  std::string scheme;
  for (char c : std::string_view(out).substr(0, colon)) scheme += detail::ascii::lower(c);
  if (!is_special(scheme)) return out;

  auto end = out.find_first_of("?#", colon);
  for (std::size_t i = colon; i < std::min(end, out.size()); ++i)
    if (out[i] == '\\') out[i] = '/';
  if (scheme == "file") return out;
  auto rest = out.find_first_not_of('/', colon + 1);
  if (rest == std::string::npos) rest = out.size();
  return scheme + "://" + out.substr(rest);
}

// Applied to the decoded host, so a delimiter that was written as an escape, such as "%2F", is
// caught as well. Bytes from 0x7f up are refused because the host is expected in its ASCII form by
// now.
bool forbidden_host_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// One IPv4 part: decimal, octal with a leading 0, hex with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  // The prefix is cut before the digits are read, so a bare "0x" counts as 0. A lone "0" stays
  // decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int d = hex_value(c);
    // The base narrows what hex_value accepts: "08" is refused, as 8 is no octal digit.
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    if (value > 0xffffffffull) value = 0x100000000ull;  // stays out of range, no overflow
  }
  return value;
}

// A host whose last label is a number is an IPv4 address, or no host at all.
bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  // Digits alone settle it, even where they form no readable number: "a.08" answers true, and
  // parse_ipv4 then refuses it instead of letting it pass as a name.
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::uint64_t> parts;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  while (true) {
    auto dot = host.find('.');
    auto n = ipv4_number(host.substr(0, dot));
    if (!n) return std::nullopt;
    parts.push_back(*n);
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  if (parts.size() > 4) return std::nullopt;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (parts[i] > 255) return std::nullopt;
  std::uint64_t limit = 1ull << (8 * (5 - parts.size()));
  if (parts.back() >= limit) return std::nullopt;
  std::uint64_t address = parts.back();
  // The first part lands in the top byte: for "1.2.3", 1 << 24 and 2 << 16 are added to 3, giving
  // 1.2.0.3.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) address += parts[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The decoded host as a browser compares it.
std::optional<std::string> canonical_host(std::string_view decoded, bool special) {
  std::string out;
  out.reserve(decoded.size() + 2);
  if (decoded.find(':') != std::string_view::npos) {  // only an IPv6 literal holds ":"
    for (char c : decoded) {
      if (hex_value(c) < 0 && c != ':' && c != '.') return std::nullopt;
      out += detail::ascii::lower(c);
    }
    return "[" + out + "]";
  }
  for (char c : decoded) {
    if (forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
    out += detail::ascii::lower(c);
  }
  if (special && ends_in_number(out)) return parse_ipv4(out);
  return out;
}

// A "%" without two hex digits after it is kept as it stands, so "50%" comes out unchanged.
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '+' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

std::optional<url> url::parse(std::string_view text) {
  auto cleaned = clean(text);
  if (!cleaned) return std::nullopt;
  auto split = detail::split_uri(*cleaned);
  if (!split) return std::nullopt;
  url u;
  u.scheme = std::move(split->scheme);
  const bool special = is_special(u.scheme);
  if (split->has_host && !split->host.empty()) {
    auto host = canonical_host(split->host, special);
    if (!host) return std::nullopt;
    u.host = std::move(*host);
  } else if (special && u.scheme != "file") {
    return std::nullopt;  // http:// and the like need a host
  }
  u.userinfo = std::move(split->userinfo);
  u.port = split->port == default_port(u.scheme) ? -1 : split->port;
  u.path = std::move(split->path);
  u.query = std::move(split->query);
  u.fragment = std::move(split->fragment);
  auto text_form = detail::join_uri(u);
  if (!text_form) return std::nullopt;
  u.text = std::move(*text_form);
  return u;
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

int url::effective_port() const {
  return port >= 0 ? port : default_port(scheme);
}

// A view into userinfo, valid only while that string is unchanged. Without a colon, find gives
// npos and the whole string is the name.
std::string_view url::username() const {
  return std::string_view(userinfo).substr(0, userinfo.find(':'));
}

// Splits at the first colon, so later ones belong to the password: "a:b:c" gives "b:c".
std::string_view url::password() const {
  auto colon = userinfo.find(':');
  return colon == std::string::npos ? std::string_view{} : std::string_view(userinfo).substr(colon + 1);
}

// Pieces are split before they are decoded, so "%26" or "%3D" inside one becomes data, not a
// separator. "a=1&&b" gives (a, 1) and (b, empty): empty pieces are dropped, order and repeats are
// kept.
std::vector<std::pair<std::string, std::string>> form_urlencoded_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(form_decode(name), form_decode(value));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace shell
