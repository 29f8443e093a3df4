#pragma once

#include <string_view>

namespace shell::detail {

// A page module of a built-in service, by file name ("/dialog.js"); empty when there is none.
std::string_view service_script(std::string_view path);
// The page module of the built-in service pages call `family` ("global-shortcut" is
// "/global_shortcut.js"); empty when there is none.
std::string_view service_script_of(std::string_view family);

}  // namespace shell::detail
