#include "web/render_device.hpp"

#include <system_error>

namespace shell::detail {

bool has_render_device(const std::filesystem::path& dev) {
  std::error_code ec;
  if (std::filesystem::exists(dev / "nvidiactl", ec)) return true;
  // A card node alone may be a display-only adapter (a VM's framebuffer): only render nodes draw.
  for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace shell::detail
