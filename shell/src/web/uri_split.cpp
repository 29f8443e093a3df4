// The URI parser under shell::url, the same on every platform: it splits and serializes as GLib's
// GUri does with its encoded, relaxed and scheme-normalizing flags (the rules the permission check
// was written against), so that no backend can change who may call what. Only turning a Unicode
// host into its ASCII form comes from the platform, which has the Unicode tables.

#include <cstdint>
#include <string_view>

#include "core/ascii.hpp"
#include "platform/uri.hpp"
#include "web/uri_split.hpp"

namespace shell::detail {

namespace {

using ascii::hex_value;
using ascii::is_alpha;
using ascii::is_digit;

bool unreserved(unsigned char c) {
  return is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// A well-formed escape at s[i]: "%" and two hex digits.
bool escape_at(std::string_view s, std::size_t i) {
  return s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0;
}

// A part as written, with escapes of unreserved characters decoded, other escapes upper-cased,
// a stray "%" kept, and every byte that is not visible ASCII escaped.
std::string normalize(std::string_view s) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (escape_at(s, i)) {
      const auto decoded = static_cast<unsigned char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      if (unreserved(decoded)) {
        out += static_cast<char>(decoded);
      } else {
        out += '%';
        out += ascii::upper(s[i + 1]);
        out += ascii::upper(s[i + 2]);
      }
      i += 2;
    } else if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Every escape decoded (a stray "%" kept).
std::string decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (escape_at(s, i)) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF) with no NUL.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += extra + 1;
  }
  return true;
}

bool is_ipv4(std::string_view s) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part != 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    // Decimal, at most 255, no leading zero.
    const std::size_t start = i;
    int value = 0;
    if (i < s.size() && s[i] == '0') {
      ++i;
    } else {
      while (i < s.size() && is_digit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    }
    if (i == start || value > 255) return false;
    if (i < s.size() && is_digit(s[i])) return false;
  }
  return i == s.size();
}

// Eight groups of one to four hex digits, one run of them shortened to "::", the last two
// possibly an IPv4 address; a zone after "%" is allowed when not empty.
bool is_ipv6(std::string_view s) {
  std::size_t i = 0;
  int groups = 0;
  bool skipped = false;
  while (i < s.size() && s[i] != '%' && groups < 8) {
    if (i != 0 || (s.size() >= 2 && s[0] == ':' && s[1] == ':')) {
      if (s[i] != ':') return false;
      ++i;
    }
    if (i < s.size() && s[i] == ':' && !skipped) {
      skipped = true;
      ++groups;
      if (i + 1 == s.size()) ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && hex_value(s[end]) >= 0) ++end;
    if (end == i || end > i + 4) return false;
    if (end < s.size() && s[end] == '.') {
      if ((groups == 6 && !skipped) || (groups <= 6 && skipped)) return is_ipv4(s.substr(i));
      return false;
    }
    ++groups;
    i = end;
  }
  const bool rest_ok = i == s.size() || (s[i] == '%' && i + 1 < s.size());
  return rest_ok && (groups == 8 || skipped);
}

bool is_ip_address(std::string_view s) {
  return s.find(':') != std::string_view::npos ? is_ipv6(s) : is_ipv4(s);
}

// "[...]": an IPv6 address, and a zone written "%25zone" (or, relaxed, "%zone"), decoded.
std::optional<std::string> ip_literal(std::string_view s) {
  if (s.size() < 2 || s.back() != ']') return std::nullopt;
  std::string_view inside = s.substr(1, s.size() - 2);
  std::string_view address = inside;
  std::optional<std::string_view> zone;
  if (auto pct = inside.find('%'); pct != std::string_view::npos) {
    address = inside.substr(0, pct);
    std::string_view after = inside.substr(pct);
    if (after.size() >= 4 && after[1] == '2' && after[2] == '5')
      zone = after.substr(3);
    else if (after.size() >= 2)
      zone = after.substr(1);
    else
      return std::nullopt;
  }
  if (address.find(':') == std::string_view::npos || !is_ipv6(address)) return std::nullopt;
  if (!zone) return std::string(address);
  auto decoded = decode(*zone);
  if (!valid_utf8(decoded)) return std::nullopt;
  return std::string(address) + "%" + decoded;
}

std::optional<std::string> parse_host(std::string_view s) {
  if (!s.empty() && s.front() == '[') return ip_literal(s);
  if (!s.empty() && is_digit(s.front()) && is_ip_address(s)) return std::string(s);
  auto decoded = decode(s);
  if (!valid_utf8(decoded)) return std::nullopt;
  // An address may not be written with escapes.
  if (is_ip_address(decoded)) return std::nullopt;
  for (char c : decoded)
    if (static_cast<unsigned char>(c) >= 0x80) return platform::host_to_ascii(decoded);
  return decoded;
}

std::optional<int> parse_port(std::string_view s) {
  long value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<int>(value);
}

int default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool empty_path_is_slash(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// RFC 3986's removal of "." and ".." segments, on an already split path.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  auto drop_last = [&out] {
    auto slash = out.rfind('/');
    out.resize(slash == std::string::npos ? 0 : slash);
  };
  std::string buffer(in);
  std::string_view rest = buffer;
  while (!rest.empty()) {
    if (rest.starts_with("../")) {
      rest.remove_prefix(3);
    } else if (rest.starts_with("./")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with("/./")) {
      rest.remove_prefix(2);
    } else if (rest == "/.") {
      rest = "/";
    } else if (rest.starts_with("/../")) {
      rest.remove_prefix(3);
      drop_last();
    } else if (rest == "/..") {
      rest = "/";
      drop_last();
    } else if (rest == "." || rest == "..") {
      rest = {};
    } else {
      auto end = rest.find('/', 1);
      if (end == std::string_view::npos) end = rest.size();
      out.append(rest.substr(0, end));
      rest.remove_prefix(end);
    }
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Relaxed: white space trimmed at the ends, a space inside escaped, other white space dropped.
std::string clean_up(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ')
      out += "%20";
    else if (!is_space(c))
      out += c;
  }
  return out;
}

}  // namespace

std::optional<uri_split> split_uri(const std::string& text) {
  const std::string cleaned = clean_up(text);
  std::string_view s = cleaned;
  std::size_t p = 0;
  while (p < s.size() &&
         (is_alpha(s[p]) || (p > 0 && (is_digit(s[p]) || s[p] == '.' || s[p] == '+' || s[p] == '-'))))
    ++p;
  // Only absolute URIs.
  if (p == 0 || p >= s.size() || s[p] != ':') return std::nullopt;
  uri_split out;
  for (char c : s.substr(0, p)) out.scheme += ascii::lower(c);
  ++p;

  if (s.substr(p).starts_with("//")) {
    p += 2;
    std::size_t path_start = s.find_first_of("/?#", p);
    if (path_start == std::string_view::npos) path_start = s.size();
    // Relaxed: the last "@" ends the user information, as people forget to escape one.
    auto at = s.substr(p, path_start - p).rfind('@');
    if (at != std::string_view::npos) {
      out.userinfo = normalize(s.substr(p, at));
      p += at + 1;
    }
    // Relaxed: some schemes start the path with ";".
    if (auto semi = s.find(';', p); semi != std::string_view::npos && semi < path_start) path_start = semi;
    std::size_t colon = std::string_view::npos;
    if (p < s.size() && s[p] == '[') {
      auto bracket = s.substr(p, path_start - p).find(']');
      if (bracket != std::string_view::npos && p + bracket + 1 < s.size() && s[p + bracket + 1] == ':')
        colon = p + bracket + 1;
    } else {
      auto c = s.substr(p, path_start - p).find(':');
      if (c != std::string_view::npos) colon = p + c;
    }
    const std::size_t host_end = colon != std::string_view::npos ? colon : path_start;
    auto host = parse_host(s.substr(p, host_end - p));
    if (!host) return std::nullopt;
    out.host = std::move(*host);
    out.has_host = true;
    if (colon != std::string_view::npos && colon != path_start - 1) {
      auto port = parse_port(s.substr(colon + 1, path_start - colon - 1));
      if (!port) return std::nullopt;
      out.port = *port;
    }
    p = path_start;
  }

  std::size_t end = s.find('#', p);
  if (end != std::string_view::npos)
    out.fragment = normalize(s.substr(end + 1));
  else
    end = s.size();
  auto question = s.substr(p, end - p).find('?');
  if (question != std::string_view::npos) {
    out.query = normalize(s.substr(p + question + 1, end - p - question - 1));
    end = p + question;
  }
  out.path = remove_dot_segments(normalize(s.substr(p, end - p)));

  if (out.path.empty() && empty_path_is_slash(out.scheme)) out.path = "/";
  if (out.port == -1) out.port = default_port_of(out.scheme);
  return out;
}

std::optional<std::string> join_uri(const url& u) {
  std::string host = u.host;
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  const bool authority = !host.empty() || !u.userinfo.empty() || u.scheme == "file";
  // Without an authority such a path would read as one; with one, a path must start at "/".
  if (!authority && u.path.starts_with("//")) return std::nullopt;
  if (authority && !u.path.empty() && u.path.front() != '/') return std::nullopt;
  std::string out = u.scheme + ":";
  if (authority) {
    out += "//";
    if (!u.userinfo.empty()) out += u.userinfo + "@";
    // Brackets only around an address: another host with ":" is written as it is.
    if (host.find(':') != std::string::npos && is_ipv6(host)) {
      auto zone = host.find('%');
      out += "[" + host.substr(0, zone);
      if (zone != std::string::npos) out += "%25" + host.substr(zone + 1);
      out += "]";
    } else {
      out += host;
    }
    if (u.port != -1 && u.port != default_port_of(u.scheme)) out += ":" + std::to_string(u.port);
  }
  if (u.path.empty() && empty_path_is_slash(u.scheme))
    out += "/";
  else
    out += u.path;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

}  // namespace shell::detail
