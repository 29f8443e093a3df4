#pragma once

// The one piece of address handling that needs the platform's tables.

#include <optional>
#include <string>

namespace shell::platform {

// A host name with non-ASCII characters (valid UTF-8) in its ASCII form (lower case,
// compatibility-normalized, Punycode labels); none when it has none. Any thread.
std::optional<std::string> host_to_ascii(const std::string& utf8);

}  // namespace shell::platform
