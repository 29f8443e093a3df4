/*
 * Compiles a URL pattern into one prepared text per component and matches addresses against them.
 * compile cuts the text from left to right into scheme, authority, path, query and fragment, and
 * fails on the first part it cannot accept. matches compares the scheme literally and runs the
 * other components through wildcard_match; the address fits when all of them do.
 */
#include "bridge/url_pattern.hpp"

#include <optional>

namespace shell::detail {

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first position of any of `set` in `s`.
std::size_t find_any(std::string_view s, std::string_view set) {
  for (std::size_t i = 0; i < s.size(); ++i)
    for (char c : set)
      if (s[i] == c) return i;
  return std::string_view::npos;
}

// Port text to its canonical form: no leading zeros, empty for the default port.
std::optional<std::string> canonical_port(std::string_view port, std::string_view scheme) {
  if (port.empty()) return std::string();
  int value = 0;
  for (char c : port) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // Testing after each digit keeps value at 655359 or less, so long input cannot overflow the
    // int. "08080" for http runs through 0, 8, 80 and 808 and ends as "8080".
    if (value > 65535) return std::nullopt;
  }
  if (value == default_port(scheme)) return std::string();
  return std::to_string(value);
}

// "*" matches any run of characters, "\" escapes the next one; everything else is literal.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  if (pattern == "*") return true;
  // Only the latest star is remembered; on a mismatch it takes one more character and matching
  // resumes behind it. With "a*c" and "abcc" the star first holds nothing, then "b", where "c"
  // fits but text is left over, then "bc", which fits to the end.
  std::size_t p = 0, t = 0, star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      std::size_t q = p;
      // The star test above sees the backslash first, so "\*" gets here and matches a literal
      // star. A backslash at the very end stands for itself.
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
    // An escaped character is literal, so "\?" passes.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == ':' || c == '?') return true;
  }
  return false;
}

}  // namespace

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
  // "user@host" leaves the password empty, which then fits an empty password only; without the "@"
  // both stay "*".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    auto colon = userinfo.find(':');
    p.username_ = std::string(userinfo.substr(0, colon));
    p.password_ = colon == std::string_view::npos ? std::string() : std::string(userinfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  // The split is at the first colon, so a bracketed IPv6 address leaves a host that starts with
  // "[" and is refused below.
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
  // A port wildcard must be the whole port: "80*" fails the digit test in canonical_port.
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
    // hash counts from the "?", so the query is hash - 1 long: "?a#b" has hash 2, query "a", and
    // "#b" left for the fragment.
    auto hash = rest.find('#');
    query = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
    rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
  }
  if (rest.starts_with("#")) fragment = rest.substr(1);
  // Host and port are left out, as their own checks above already limit their characters.
  for (auto component : {std::string_view(p.username_), std::string_view(p.password_), path, query, fragment})
    if (unsupported_syntax(component)) return bad("unsupported pattern syntax");

  p.path_ = path.empty() || path == "/" ? "*" : std::string(path);
  p.query_ = query.empty() ? "*" : std::string(query);
  p.fragment_ = fragment.empty() ? "*" : std::string(fragment);
  return p;
}

bool url_pattern::matches(const url& u) const {
  // A negative port becomes empty text, the form compile gives a default port; "*" fits it too.
  // Scheme and host must come in lower case to fit literal text, as the pattern holds them that
  // way.
  const std::string port = u.port < 0 ? std::string() : std::to_string(u.port);
  return u.scheme == scheme_ && wildcard_match(host_, u.host) && wildcard_match(port_, port) &&
         wildcard_match(username_, u.username()) && wildcard_match(password_, u.password()) &&
         wildcard_match(path_, u.path) && wildcard_match(query_, u.query.value_or("")) &&
         wildcard_match(fragment_, u.fragment.value_or(""));
}

bool url_pattern::matches(std::string_view text) const {
  auto u = url::parse(text);
  return u && matches(*u);
}

}  // namespace shell::detail
