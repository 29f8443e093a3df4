#pragma once

#include <string_view>

namespace shell::detail {

// Matches a whole label against a shell-style glob: "*" any run of characters, "?" one character,
// "[abc]", "[a-z]" and "[!abc]" character sets, "\" escapes the next character. Works on bytes;
// labels are short, so a simple backtracking walk is enough and never exceeds O(n * m).
bool glob_match(std::string_view pattern, std::string_view text);

// Whether a pattern is well formed (every "[" closed, no trailing "\").
bool glob_valid(std::string_view pattern);

}  // namespace shell::detail
