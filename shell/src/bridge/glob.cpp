#include "bridge/glob.hpp"

#include <cstddef>

namespace shell::detail {

namespace {

// Matches one bracket expression starting at pattern[i] == '['. Sets `end` past the closing "]".
// Returns false for a malformed set (no closing bracket).
bool match_set(std::string_view pattern, std::size_t i, char c, bool& matched, std::size_t& end) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
    negate = true;
    ++j;
  }
  bool hit = false;
  bool first = true;
  // A "]" in first place is a member, not the end: "[]a]" holds "]" and "a".
  while (j < pattern.size() && (first || pattern[j] != ']')) {
    first = false;
    char lo = pattern[j];
    if (lo == '\\' && j + 1 < pattern.size()) lo = pattern[++j];
    char hi = lo;
    // A "-" right before the closing "]" is no range: "[a-]" holds "a" and "-".
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      hi = pattern[j + 2];
      if (hi == '\\' && j + 3 < pattern.size()) {
        hi = pattern[j + 3];
        ++j;
      }
      j += 2;
    }
    auto u = static_cast<unsigned char>(c);
    if (u >= static_cast<unsigned char>(lo) && u <= static_cast<unsigned char>(hi)) hit = true;
    ++j;
  }
  if (j >= pattern.size()) return false;
  matched = hit != negate;
  end = j + 1;
  return true;
}

}  // namespace

bool glob_valid(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i >= pattern.size()) return false;
    } else if (pattern[i] == '[') {
      bool matched = false;
      std::size_t end = 0;
      // The "x" is arbitrary: only whether the set closes, and where, matters here.
      if (!match_set(pattern, i, 'x', matched, end)) return false;
      i = end - 1;
    }
  }
  return true;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  // Position to resume from after the last "*": the pattern just past it and the text it covers.
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        std::size_t end = 0;
        if (match_set(pattern, p, text[t], matched, end)) {
          if (matched) {
            p = end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {  // an unclosed "[" stands for itself
          ++p;
          ++t;
          continue;
        }
      } else {
        if (pc == '\\' && p + 1 < pattern.size()) pc = pattern[++p];
        if (pc == text[t]) {
          ++p;
          ++t;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos) return false;
    // "*ab" against "aab": the star first covers nothing and "b" fails on the second "a"; it then
    // covers one byte and the rest matches.
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell::detail
