// libFuzzer target: the URL and pattern parsing behind the permission check. The input is a pattern
// and an address separated by a line feed. Besides not crashing, the game's own permission table
// must never grant a remote call to a document that is not on the maker's https site.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/permission_table.hpp"
#include "bridge/url_pattern.hpp"
#include "permissions.hpp"
#include "shell/url.hpp"

namespace {

const shell::detail::permission_table& game_table() {
  static auto table = [] {
    auto compiled =
        shell::detail::permission_table::compile(vlmr::command_permissions("https://www.korvane.com"));
    if (!compiled) std::abort();
    return std::move(*compiled);
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find('\n');
  std::string_view pattern = cut == std::string_view::npos ? std::string_view{} : input.substr(0, cut);
  std::string_view address = cut == std::string_view::npos ? input : input.substr(cut + 1);

  auto parts = shell::url::parse(address);
  (void)shell::form_urlencoded_pairs(address);

  if (auto compiled = shell::detail::url_pattern::compile(pattern)) {
    (void)compiled->matches(address);
    if (parts) (void)compiled->matches(*parts);
  }

  shell::caller from{.window_label = "main", .webview_label = "main", .url = std::string(address)};
  if (game_table().judge(from).check("plugin:window|show").allowed) {
    // Granted: the address must be the maker's site over https, on its default port.
    if (!parts || parts->scheme != "https" || parts->host != "www.korvane.com" || parts->port != -1)
      std::abort();
  }
  return 0;
}
