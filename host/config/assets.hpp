#pragma once

#include <map>
#include <string>

#include "shell/config.hpp"

namespace vlmr {

// The built-in start page (the files of src/), Brotli-compressed at build time, keyed by path
// ("/index.html", "/assets/javascript.svg", ...).
std::map<std::string, shell::asset> builtin_assets();

}  // namespace vlmr
