// Paths on Windows: drive letters, shares and both separators.

#include "families/path_rules.hpp"
#include "platform/desktop.hpp"

namespace shell::platform {
using namespace detail;

const paths::rules& platform_path_rules() {
  return paths::windows_rules();
}

}  // namespace shell::platform
