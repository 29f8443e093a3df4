#pragma once

#include <string_view>

#include "shell/permissions.hpp"

namespace vlmr {

// The permission table pages are checked against: the 107 family commands pages of window "main"
// may call, each granted to our built-in pages (local) and to the maker's https pages (remote),
// with an empty deny table. `site` is the maker's address, e.g. "https://www.korvane.com"; the
// remote grants match "https://" + its host + "/*" (its port too, when it names a non-default one).
shell::permission_data command_permissions(std::string_view site);

}  // namespace vlmr
