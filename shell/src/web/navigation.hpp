#pragma once

// Where a window's pages may take it, which downloads may ask, and the names downloads are saved
// under. Portable rules; the backend feeds them what the engine tells it.

#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// The origins a window belongs to and the shell's own schemes.
struct navigation_scope {
  std::vector<std::string> site_origins;  // "https://host[:port]"; empty: the window may go anywhere
  std::string asset_scheme;               // the built-in pages, reachable only from the shell itself
  std::string status_scheme;              // the shell's status pages, shown by the shell alone
};

// A navigation of the window's top frame, as it starts or is redirected.
struct top_navigation {
  std::string_view target;   // the address to load
  std::string_view current;  // the top document shown now; empty before the first
  bool by_shell = false;     // the shell itself asked (its first load, a reload, a retry)
  bool history = false;      // back, forward or reload of a page in the window's history
  // The player's click or key in the top document started it (not one in a frame, not a timer).
  bool top_gesture = false;
};

enum class navigation_verdict {
  proceed,          // the window goes on: it loads the page, or the engine hands a scheme it cannot
                    // show (mailto:, tel:) to the rule for the desktop's handlers
  open_in_browser,  // the desktop's browser gets the address; the window stays where it is
  drop,             // nothing happens
};

// The window stays on its site. Another site's page is shown only when the site's own top document
// sent the player there with a click or key (a login at a provider's site) or, once there, within
// that page's own origin; any other navigation to another https or http address goes to the
// desktop's browser, a history step to one is dropped. Plain http is never shown when the site is
// https. The built-in pages are reached only by the shell or from a built-in page; status pages
// never by navigation (the shell shows them in place). Pages no browser could be handed (data:,
// about:, file:, another origin's blob:) are dropped.
navigation_verdict decide_top_navigation(const navigation_scope& scope, const top_navigation& nav);

// Whether any frame, the top one included, may load `target` while `current` is the top document:
// a built-in page only at the shell's request or from a built-in page, never from a remote one.
bool may_load_builtin(const navigation_scope& scope, std::string_view target, std::string_view current,
                      bool by_shell);

// Whether `address` is a page of the window's site (its scope has no site: any https or http page).
bool of_site(const navigation_scope& scope, std::string_view address);

// The origin a download is from, "scheme://host[:port]" (a blob: address's own origin); empty for
// one without (data:).
std::string download_origin(std::string_view address);

// What the download chooser names: the host of the download's origin, else of the page.
std::string download_site(std::string_view address, std::string_view page);

// The name a download is offered and saved under: the last component of what the server suggests,
// without leading dots (a hidden file the shell reads at login, ".profile"), and with ".download"
// after a name the desktop would run when opened or found (".desktop", scripts, executables,
// packages), so that neither a double click nor a launcher folder runs it. Never empty.
std::string safe_download_name(std::string_view suggested);

}  // namespace shell::detail
