#pragma once

#include <string>
#include <string_view>

namespace shell {

// The origin the shell serves its built-in files from: vlmr://localhost/<path>. Only this exact
// scheme and host are answered, so a document counts as a built-in page exactly when its URL's
// scheme and host equal these two (compared as given, without case folding).
inline constexpr std::string_view asset_scheme = "vlmr";
inline constexpr std::string_view asset_host = "localhost";
inline constexpr std::string_view asset_origin = "vlmr://localhost";

// Address of a built-in file: asset_url("/index.html") is "vlmr://localhost/index.html".
inline std::string asset_url(std::string_view path) {
  std::string url(asset_origin);
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

}  // namespace shell
