#pragma once

#include <filesystem>

namespace shell::detail {

// Whether the machine has a device that can render GL in hardware: a DRM render node or NVIDIA's
// control device under `dev`. Without one, GL is emulated on the CPU, and the webview paints
// faster and in less memory without it.
bool has_render_device(const std::filesystem::path& dev = "/dev");

}  // namespace shell::detail
