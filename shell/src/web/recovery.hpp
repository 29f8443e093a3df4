#pragma once

// What the window shows when the page cannot be: the shell's status page (a load that failed, a
// page whose process kept ending) and when the page is tried again. Portable: the backend loads
// the page and runs the timers.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"

namespace shell::detail {

// Status pages have an origin of their own under the status scheme the application names
// (shell_names::status_scheme, the `scheme` below): outside the permission table, with no page
// scripts and no bridge. Nothing is ever served from it.
inline constexpr std::string_view status_host = "local";

enum class status_kind { unreachable, certificate, failed, crashed };

// "<scheme>://local/<kind>": the address a status page is shown at.
std::string status_address(std::string_view scheme, status_kind kind);
// The address the retry button navigates to; the shell answers it, nothing loads.
std::string retry_address(std::string_view scheme);
bool is_status_address(std::string_view scheme, std::string_view uri);
bool is_retry_address(std::string_view scheme, std::string_view uri);

// The whole page, in the texts' language. `address` and `detail` are shown as text. A page the
// shell tries again by itself says after how long in its main element's data-retry-ms.
std::string status_page_html(std::string_view scheme, const shell_texts& texts, status_kind kind,
                             std::string_view address, std::string_view detail,
                             std::optional<std::chrono::milliseconds> retry_in = {});
// Text made safe to show in the page's elements and quoted attributes: "&", "<", ">", quotes and
// control characters as references, as GLib's markup escaping writes them; the text ends at a NUL.
std::string escape_markup(std::string_view text);

// Intervals between automatic tries of an unreachable page: 3 s, doubling, at most 2 minutes.
class retry_schedule {
 public:
  std::chrono::milliseconds next();
  void reset() { tries_ = 0; }

 private:
  int tries_ = 0;
};

// When a page whose process ended is loaded again: at once, after 3 s, after 15 s, then every
// minute; never again on its own once it ended 3 times within a minute. A page that ran for 5
// minutes starts afresh.
class crash_backoff {
 public:
  using clock = std::chrono::steady_clock;

  // The wait before loading the page again, or none when the player must ask.
  std::optional<std::chrono::milliseconds> on_end(clock::time_point now);

 private:
  std::vector<clock::time_point> recent_;  // ends within the last minute
  clock::time_point last_{};
  int streak_ = 0;
};

}  // namespace shell::detail
