#pragma once

// Path text operations of the "path" family, with the platform's rules (platform_path_rules), and
// the well-known directories.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.hpp"
#include "shell/error.hpp"

namespace shell::detail::paths {

std::string basename(std::string_view path, std::string_view ext = {});
std::string dirname(std::string_view path);
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
bool has_root(std::string_view path);  // see rules::has_root
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

// See rules::beneath.
std::optional<std::string> beneath(std::string_view root, std::string_view path);

using platform::user_dirs;

// A directory by its number or name (e.g. 14 or "appData"); app directories end in `identifier`.
result<std::string> base_directory(const nlohmann::json& id, const platform::user_dirs& dirs,
                                   std::string_view identifier);

}  // namespace shell::detail::paths
