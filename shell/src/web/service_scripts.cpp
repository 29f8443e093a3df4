/*
 * Finds embedded scripts by exact path in a linear scan; a family name is first turned into such a
 * path.
 */
#include "web/service_scripts.hpp"

#include <cstddef>
#include <string>

#include "shell/embedded.hpp"

extern const shell::embedded_file shell_service_scripts[];
extern const std::size_t shell_service_scripts_count;

namespace shell::detail {

// The view points into the embedded data, so nothing is copied and there is nothing to free.
std::string_view service_script(std::string_view path) {
  for (std::size_t i = 0; i < shell_service_scripts_count; ++i)
    if (path == shell_service_scripts[i].path)
      return {reinterpret_cast<const char*>(shell_service_scripts[i].data), shell_service_scripts[i].size};
  return {};
}

std::string_view service_script_of(std::string_view family) {
  std::string path = "/";
  for (char c : family) path += c == '-' ? '_' : c;
  return service_script(path + ".js");
}

}  // namespace shell::detail
