/*
 * Works out which of the libraries this process has loaded should also be preloaded into its
 * helper processes, and puts them in the environment. preload_for_helpers collects the loaded
 * paths, helper_preload joins them with the user's own list as plain text work, and
 * set_for_helpers writes the result. The value a variable had before its first change goes into
 * `given`, and environment_for_programs uses that to undo the changes in a copy of the
 * environment. So a variable changed by a bare setenv would not be restored.
 */
#include "helper_preload.hpp"

#include <glib.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>

namespace shell::detail {

namespace {

constexpr char variable[] = "LD_PRELOAD";

// The non-empty pieces of `list` between any of `separators`.
std::vector<std::string_view> pieces(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < list.size();) {
    // The clamp turns npos into the end of the list; without it `end + 1` would wrap to zero and
    // the loop would start over. "a::b" gives "a" and "b".
    auto end = std::min(list.find_first_of(separators, at), list.size());
    if (end > at) out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string_view base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Each variable we changed, with the value we were started with: restored for programs that are
// not WebKit's.
std::vector<std::pair<std::string, std::optional<std::string>>> given;

}  // namespace

std::string helper_preload(std::optional<std::string_view> user, std::span<const std::string_view> order,
                           std::span<const std::pair<std::string, std::string>> loaded) {
  std::string out(user.value_or(""));
  // The dynamic linker splits the list at colons and spaces.
  auto named = pieces(out, ": ");
  std::string ours;
  for (auto soname : order) {
    // Only file names are compared, so a user's entry from another directory still wins over ours.
    if (std::ranges::any_of(named, [&](std::string_view n) { return base_name(n) == soname; })) continue;
    for (const auto& [name, path] : loaded) {
      // A path with a colon or space cannot be written in the list, as the linker would split it.
      if (name != soname || path.find_first_of(": ") != std::string::npos) continue;
      if (!ours.empty()) ours += ':';
      ours += path;
      break;
    }
  }
  if (ours.empty()) return out;
  return out.empty() ? ours : out + ':' + ours;
}

void preload_for_helpers() {
  std::vector<std::pair<std::string, std::string>> loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        // The main program is reported with an empty name; only absolute paths are of use in
        // another process.
        if (path.starts_with('/'))
          static_cast<decltype(loaded)*>(data)->emplace_back(std::string(base_name(path)), std::string(path));
        return 0;
      },
      &loaded);
  auto order = pieces(SHELL_LOOKUP_ORDER, ":");
  const char* user = std::getenv(variable);
  auto value = helper_preload(user ? std::optional<std::string_view>(user) : std::nullopt, order, loaded);
  // An unset variable counts as empty here, so nothing to add means nothing is set.
  if (value != (user ? user : "")) set_for_helpers(variable, value);
}

void set_for_helpers(const char* name, const std::string& value) {
  const char* now = std::getenv(name);
  // Copied before setenv, which may invalidate the pointer getenv gave.
  std::optional<std::string> was = now ? std::optional<std::string>(now) : std::nullopt;
  if (setenv(name, value.c_str(), 1) != 0) return;
  // Only the first former value is kept: after changes from A to B to C, `given` still holds A.
  if (std::ranges::none_of(given, [&](const auto& g) { return g.first == name; }))
    given.emplace_back(name, was);
}

char** environment_for_programs() {
  // This is a copy, so our own environment stays as it is. The two GLib calls take the array over
  // and return the one to go on with.
  char** env = g_get_environ();
  for (const auto& [name, was] : given) {
    if (was)
      env = g_environ_setenv(env, name.c_str(), was->c_str(), TRUE);
    else
      env = g_environ_unsetenv(env, name.c_str());
  }
  return env;
}

}  // namespace shell::detail
