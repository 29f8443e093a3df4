#include "url_pattern.hpp"

#include <cctype>
#include <cstdint>
#include <vector>

namespace shell::detail {

namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first position of any of `set` in `s`. A plain loop: std::string_view::find_first_of calls
// memchr over the set for every character, which dominated the permission check.
std::size_t find_any(std::string_view s, std::string_view set) {
  for (std::size_t i = 0; i < s.size(); ++i)
    for (char c : set)
      if (s[i] == c) return i;
  return std::string_view::npos;
}

// Leading and trailing C0 controls and spaces are trimmed, tabs and newlines anywhere removed,
// as a browser does before parsing. Copies only when something inside has to go.
std::string_view clean(std::string_view in, std::unique_ptr<std::string>& owned) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  if (find_any(in, "\t\n\r") == std::string_view::npos) return in;
  owned = std::make_unique<std::string>();
  owned->reserve(in.size());
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') *owned += c;
  return *owned;
}

bool forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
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
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    if (value > 0xffffffffull) value = 0x100000000ull;  // stays out of range, no overflow
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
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
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) address += parts[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> canonical_host(std::string_view raw, bool special) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.size() < 3 || raw.back() != ']') return std::nullopt;
    std::string out;
    for (char c : raw.substr(1, raw.size() - 2)) {
      if (hex_value(c) < 0 && c != ':' && c != '.') return std::nullopt;
      out += ascii_lower(c);
    }
    return "[" + out + "]";
  }
  if (!special) {
    for (char c : raw)
      if (c != '%' && forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
    return std::string(raw);
  }
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    }
    // Non-ASCII hosts need IDNA processing, which we do not do: such a URL matches nothing.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
    out += ascii_lower(c);
  }
  if (out.empty()) return std::nullopt;
  if (ends_in_number(out)) return parse_ipv4(out);
  return out;
}

// Port text to its canonical form: no leading zeros, empty for the default port.
std::optional<std::string> canonical_port(std::string_view port, std::string_view scheme) {
  if (port.empty()) return std::string();
  std::uint32_t value = 0;
  for (char c : port) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 65535) return std::nullopt;
  }
  std::string text = std::to_string(value);
  if (text == default_port(scheme)) return std::string();
  return text;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '+' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

// "*" matches any run of characters, "\" escapes the next one; everything else is literal.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  if (pattern == "*") return true;
  std::size_t p = 0, t = 0, star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      std::size_t q = p;
      if (pattern[q] == '\\' && q + 1 < pattern.size()) ++q;
      if (pattern[q] == text[t]) {
        p = q + 1;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Pattern syntax we do not implement; refusing it keeps a pattern from meaning less than it says.
bool unsupported_syntax(std::string_view component) {
  for (std::size_t i = 0; i < component.size(); ++i) {
    char c = component[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == ':' || c == '?') return true;
  }
  return false;
}

}  // namespace

std::optional<url_parts> parse_url_for_match(std::string_view text) {
  url_parts u;
  std::string_view rest = clean(text, u.owned_text);
  auto colon = rest.find(':');
  if (colon == std::string_view::npos || !valid_scheme(rest.substr(0, colon))) return std::nullopt;
  for (char c : rest.substr(0, colon)) u.scheme += ascii_lower(c);
  rest.remove_prefix(colon + 1);
  const bool special = is_special(u.scheme);

  bool has_authority = false;
  if (special && u.scheme != "file") {
    // Any run of slashes and backslashes leads into the authority of a special URL.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.starts_with("//") || (special && rest.starts_with("\\\\"))) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    auto end = find_any(rest, special ? "/\\?#" : "/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      auto sep = userinfo.find(':');
      u.username = userinfo.substr(0, sep);
      if (sep != std::string_view::npos) u.password = userinfo.substr(sep + 1);
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, port;
    std::size_t port_colon = std::string_view::npos;
    if (authority.starts_with("[")) {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return std::nullopt;
        port_colon = close + 1;
      }
    } else {
      port_colon = authority.find(':');
    }
    if (port_colon != std::string_view::npos) {
      host = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    if (host.empty()) {
      if (special && u.scheme != "file") return std::nullopt;
    } else {
      auto h = canonical_host(host, special);
      if (!h) return std::nullopt;
      u.host = std::move(*h);
    }
    auto p = canonical_port(port, u.scheme);
    if (!p) return std::nullopt;
    u.port = std::move(*p);
  }

  auto path_end = find_any(rest, "?#");
  u.path = rest.substr(0, path_end);
  if (special) {
    if (u.path.find('\\') != std::string_view::npos) {
      u.owned_path = std::make_unique<std::string>(u.path);
      for (char& c : *u.owned_path)
        if (c == '\\') c = '/';
      u.path = *u.owned_path;
    }
    if (u.path.empty()) u.path = "/";
  }
  rest = path_end == std::string_view::npos ? std::string_view{} : rest.substr(path_end);
  if (rest.starts_with("?")) {
    auto hash = rest.find('#');
    u.query = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
    rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
  }
  if (rest.starts_with("#")) u.fragment = rest.substr(1);
  return u;
}

result<url_pattern> url_pattern::compile(std::string_view text) {
  url_pattern p;
  p.text_ = std::string(text);
  auto bad = [&](std::string_view why) {
    return fail("URL pattern \"" + std::string(text) + "\": " + std::string(why));
  };

  auto sep = text.find("://");
  if (sep == std::string_view::npos || !valid_scheme(text.substr(0, sep)))
    return bad("expected scheme://host");
  for (char c : text.substr(0, sep)) p.scheme_ += ascii_lower(c);
  std::string_view rest = text.substr(sep + 3);

  auto authority_end = find_any(rest, "/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  // assign(1, '*') rather than = "*": g++ 12 at -O3 warns falsely (-Wrestrict) on the latter.
  p.username_.assign(1, '*');
  p.password_.assign(1, '*');
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    auto colon = userinfo.find(':');
    p.username_ = std::string(userinfo.substr(0, colon));
    p.password_ = colon == std::string_view::npos ? std::string() : std::string(userinfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return bad("empty host");
  for (char c : host) {
    char l = ascii_lower(c);
    if (!((l >= 'a' && l <= 'z') || is_digit(l) || l == '.' || l == '-' || l == '*'))
      return bad("unsupported host");
    p.host_ += l;
  }
  if (port == "*") {
    p.port_.assign(1, '*');
  } else {
    auto canonical = canonical_port(port, p.scheme_);
    if (!canonical) return bad("bad port");
    p.port_ = *canonical;
  }

  auto path_end = find_any(rest, "?#");
  std::string_view path = rest.substr(0, path_end);
  rest = path_end == std::string_view::npos ? std::string_view{} : rest.substr(path_end);
  std::string_view query, fragment;
  if (rest.starts_with("?")) {
    auto hash = rest.find('#');
    query = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
    rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
  }
  if (rest.starts_with("#")) fragment = rest.substr(1);
  for (auto component : {std::string_view(p.username_), std::string_view(p.password_), path, query, fragment})
    if (unsupported_syntax(component)) return bad("unsupported pattern syntax");

  p.path_ = path.empty() || path == "/" ? "*" : std::string(path);
  p.query_ = query.empty() ? "*" : std::string(query);
  p.fragment_ = fragment.empty() ? "*" : std::string(fragment);
  return p;
}

bool url_pattern::matches(const url_parts& u) const {
  return u.scheme == scheme_ && wildcard_match(host_, u.host) && wildcard_match(port_, u.port) &&
         wildcard_match(username_, u.username) && wildcard_match(password_, u.password) &&
         wildcard_match(path_, u.path) && wildcard_match(query_, u.query) &&
         wildcard_match(fragment_, u.fragment);
}

bool url_pattern::matches(std::string_view url) const {
  auto parts = parse_url_for_match(url);
  return parts && matches(*parts);
}

}  // namespace shell::detail
