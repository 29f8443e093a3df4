#pragma once

// What the families need of the desktop and that no window operation covers: monitors and the
// pointer, the developer tools, the user's folders, reading a file beneath a folder, image
// decoding, the rules of path text and the desktop's handler of an address.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "images/image_format.hpp"
#include "shell/config.hpp"
#include "shell/window.hpp"

namespace shell::detail {
struct app_state;
namespace paths {
class rules;
}
}  // namespace shell::detail

namespace shell::platform {

using detail::app_state;
using detail::image_format;

// UI thread.
std::vector<monitor> list_monitors(app_state& s);
std::optional<monitor> primary_monitor(app_state& s);
std::optional<monitor> monitor_at(app_state& s, point physical);
std::optional<point> cursor_position(app_state& s);  // physical pixels
// Opens or closes the developer tools of the window's webview; false when this build has them off.
// Any thread.
result<bool> toggle_devtools(const window& w);
// Hands `address` to the desktop's program for it (the browser for a web address), as one
// argument that no text in it can turn into another; `ended` runs on the UI thread once that
// program has taken it or failed. The portable rules of what may be opened and how often are
// web/opener.cpp's. Any thread.
result<void> launch_default_handler(std::string_view address, std::function<void()> ended);

// The desktop's folders as found; empty where the desktop names none. `local_data` is the data
// that stays on this machine where the desktop tells it apart (Windows' local application data),
// empty where it is `data`. Any thread.
struct user_dirs {
  std::string home, cache, config, data, local_data, runtime, temp;
  std::string audio, desktop, document, download, picture, public_share, templates, video;
  std::string fonts, executables;  // the user's own, where the desktop has them
};
user_dirs current_user_dirs();
// The process's working directory, "/" when it cannot be read. Any thread.
std::string current_directory();
// The platform's path text rules (families/path_rules.hpp), which every path a page gives or gets
// follows. Any thread.
const detail::paths::rules& platform_path_rules();

// Folders the web content's sandbox lets every renderer write, absolute: page code that escapes
// into its renderer can put any file or link there, so the host reads nothing from them. Any thread.
std::vector<std::string> renderer_writable_folders(const app_config& config);

// Why a file beneath a folder was not read.
enum class beneath_failure {
  missing,     // nothing has that name
  leaves,      // a link on the way, or a step above the folder
  not_a_file,  // a folder, a pipe, a device, a socket
  too_large,   // more than the bytes asked for
  failed,      // anything else (permissions, input and output): the message says it
};
struct beneath_error {
  beneath_failure why = beneath_failure::failed;
  std::string message;
};

// The bytes of the regular file at `relative` beneath the folder `root` (whose own path may hold
// links), opened once and read from what was opened: no step may be a link of any kind, nor lead
// above `root`, and "." and ".." steps are taken as written. At most `max_bytes`. Any thread;
// blocking file work, for a worker.
std::expected<std::vector<std::uint8_t>, beneath_error> read_file_beneath(const std::string& root,
                                                                          const std::string& relative,
                                                                          std::size_t max_bytes);

// Decodes bytes of an accepted format (see sniff_image_format) to RGBA pixels with the platform's
// image library, refusing before it decodes an image with a side over `max_side` pixels. Any
// thread; long work, for a worker.
result<rgba_image> decode_image(std::span<const std::uint8_t> bytes, image_format format, int max_side);

}  // namespace shell::platform
