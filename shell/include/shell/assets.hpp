#pragma once

#include <string>
#include <string_view>

namespace shell {

// The origin the shell serves its built-in files from: <scheme>://localhost/<path>, under the
// scheme the application names (shell_names::asset_scheme). Only that exact scheme and host are
// answered, so a document counts as a built-in page exactly when its URL's scheme and host equal
// these two (compared as given, without case folding).
inline constexpr std::string_view asset_host = "localhost";

// Address of a built-in file: asset_url("app", "/index.html") is "app://localhost/index.html".
inline std::string asset_url(std::string_view scheme, std::string_view path) {
  std::string url(scheme);
  url += "://";
  url += asset_host;
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

}  // namespace shell
