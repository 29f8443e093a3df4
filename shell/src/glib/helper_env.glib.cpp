#include "glib/helper_env.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace shell::detail {

namespace {

// Each variable we changed, with the value we were started with: restored for programs that are
// not WebKit's.
std::vector<std::pair<std::string, std::optional<std::string>>> given;

}  // namespace

void set_for_helpers(const char* name, const std::string& value) {
  const char* now = std::getenv(name);
  std::optional<std::string> was = now ? std::optional<std::string>(now) : std::nullopt;
  if (setenv(name, value.c_str(), 1) != 0) return;
  if (std::ranges::none_of(given, [&](const auto& g) { return g.first == name; }))
    given.emplace_back(name, was);
}

char** environment_for_programs() {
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
