/*
 * Splits an address into its parts by plain text scanning, and a form-encoded query into decoded
 * name and value pairs. Parsing cuts from the outside in: scheme, fragment, query, then authority,
 * with the path being what remains. Scheme and host are lowered for comparison, while the other
 * parts stay as written, percent escapes included; decoding happens only in the pair splitter.
 */
#include "shell/url.hpp"

#include <algorithm>
#include <cctype>

namespace shell {

namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// -1 marks a character that is not a hex digit; form_decode tests for it before combining two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

std::optional<url> url::parse(std::string_view text) {
  url u;
  // The full text is kept unaltered; check_openable finds the query in it again by position.
  u.text = std::string(text);
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(text[i])) return std::nullopt;
  u.scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because a "?" after "#" belongs to it: "x:/a#b?c" has the fragment
  // "b?c" and no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without "//" there is no authority: "mailto:a@b" keeps an empty host and has the path "a@b".
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // The last "@" ends the user information, so an earlier one stays part of it and cannot pass
    // for the start of the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    // A port follows the last ":" outside an IPv6 literal.
    auto close = authority.rfind(']');
    auto port_colon = authority.rfind(':');
    // In "[::1]:80" the last colon follows the bracket and starts a port; in "[::1]" it lies
    // inside, so the whole text is the host.
    if (port_colon != std::string_view::npos && (close == std::string_view::npos || port_colon > close)) {
      std::string_view port = authority.substr(port_colon + 1);
      host = authority.substr(0, port_colon);
      // A bare trailing colon, as in "host:", is accepted and leaves the port unset.
      if (!port.empty()) {
        // At most five digits keeps std::stoi within int; the range test below then rejects 65536
        // to 99999.
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return std::nullopt;
        u.port = std::stoi(std::string(port));
        if (u.port > 65535) return std::nullopt;
      }
    }
    u.host = lower(host);
  }
  u.path = std::string(rest);
  return u;
}

int url::effective_port() const {
  if (port >= 0) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its name or value. Empty pieces
// are skipped and only the first "=" divides: "a=b=c&&d" gives ("a", "b=c") and ("d", ""). Order
// and duplicates are kept.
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
