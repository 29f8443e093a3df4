#include "web/navigation.hpp"

#include <algorithm>
#include <optional>

#include "shell/url.hpp"
#include "web/web_content.hpp"

namespace shell::detail {

namespace {

bool web(const url& u) {
  return u.scheme == "http" || u.scheme == "https";
}

// A blob: address stands for its creator's origin, written after the scheme.
std::optional<url> effective(std::string_view address) {
  auto u = url::parse(address);
  if (u && u->scheme == "blob") return url::parse(address.substr(5));
  return u;
}

std::string origin_of(const url& u) {
  if (u.host.empty()) return {};
  std::string out = u.scheme + "://" + u.host;
  if (u.port != -1) out += ":" + std::to_string(u.port);  // given only when not the default
  return out;
}

bool same_origin(const url& a, const url& b) {
  return !a.host.empty() && a.scheme == b.scheme && a.host == b.host &&
         a.effective_port() == b.effective_port();
}

bool site_is_https(const navigation_scope& scope) {
  return std::all_of(scope.site_origins.begin(), scope.site_origins.end(),
                     [](const std::string& o) { return o.starts_with("https:"); });
}

// Names a server offers whose files the desktop runs, or runs with one click, even saved without
// the executable bit: in lower case.
constexpr std::string_view runnable_extensions[] = {
    // launchers: a desktop entry runs its command when opened, or at login from an autostart folder
    "desktop",
    "kdelnk",
    // scripts file managers offer to run, and interpreters' files opened by their interpreter
    "sh",
    "bash",
    "zsh",
    "ksh",
    "csh",
    "tcsh",
    "fish",
    "command",
    "py",
    "pyw",
    "pyc",
    "pyz",
    "pl",
    "rb",
    "lua",
    "tcl",
    // programs and packages that open in a runner or an installer
    "appimage",
    "flatpak",
    "flatpakref",
    "flatpakrepo",
    "snap",
    "deb",
    "rpm",
    "jar",
    // Windows programs and scripts, which Wine runs when they are opened
    "exe",
    "msi",
    "com",
    "bat",
    "cmd",
    "scr",
    "ps1",
    "vbs",
    "lnk",
};

bool runnable(std::string_view name) {
  // Spaces or dots after the extension are dropped by some desktops when they read a name.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return std::find(std::begin(runnable_extensions), std::end(runnable_extensions), ext) !=
         std::end(runnable_extensions);
}

}  // namespace

bool of_site(const navigation_scope& scope, std::string_view address) {
  auto u = effective(address);
  if (!u || !web(*u)) return false;
  if (scope.site_origins.empty()) return true;
  return std::any_of(scope.site_origins.begin(), scope.site_origins.end(),
                     [&](const std::string& o) { return of_origin(u->text, o); });
}

bool may_load_builtin(const navigation_scope& scope, std::string_view target, std::string_view current,
                      bool by_shell) {
  auto t = url::parse(target);
  if (!t || t->scheme != scope.asset_scheme) return true;
  if (by_shell) return true;
  auto c = url::parse(current);
  return c && c->scheme == scope.asset_scheme;
}

navigation_verdict decide_top_navigation(const navigation_scope& scope, const top_navigation& nav) {
  using enum navigation_verdict;
  auto target = url::parse(nav.target);
  if (!target) return drop;
  if (target->scheme == scope.status_scheme) return drop;
  if (target->scheme == scope.asset_scheme)
    return may_load_builtin(scope, nav.target, nav.current, nav.by_shell) ? proceed : drop;
  if (nav.by_shell) return proceed;

  auto page = effective(nav.target);
  if (target->scheme == "blob") {
    // Made by a page of the site, it is the site's; another origin's cannot be handed to a browser.
    return page && web(*page) && of_site(scope, page->text) ? proceed : drop;
  }
  if (!web(*target)) {
    // The engine shows none of these in a window of ours: mail and phone addresses (and unknown
    // schemes) go on to the handler rule; the rest would only replace the game.
    static constexpr std::string_view never[] = {"about",      "data",       "file",
                                                 "javascript", "filesystem", "view-source"};
    return std::find(std::begin(never), std::end(never), target->scheme) != std::end(never) ? drop : proceed;
  }
  if (of_site(scope, nav.target)) return proceed;

  auto current = url::parse(nav.current);
  const bool from_site = current && (of_site(scope, current->text) || current->scheme == scope.asset_scheme);
  const bool downgrade = target->scheme == "http" && site_is_https(scope);
  // A provider's page let in stays on its own origin as it pleases (its login form, its reload).
  if (!downgrade && current && !from_site && same_origin(*current, *target)) return proceed;
  if (nav.history) return drop;
  if (!downgrade && from_site && nav.top_gesture) return proceed;
  return open_in_browser;
}

std::string download_origin(std::string_view address) {
  auto u = effective(address);
  if (!u) return {};
  return origin_of(*u);
}

std::string download_site(std::string_view address, std::string_view page) {
  for (auto candidate : {address, page}) {
    auto u = effective(candidate);
    if (u && !u->host.empty()) return u->host;
  }
  return {};
}

std::string safe_download_name(std::string_view suggested) {
  std::string_view name = suggested;
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.remove_prefix(1);
  std::string out(name);
  for (auto& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  if (out.empty()) return "download";
  if (runnable(out)) out += ".download";
  return out;
}

}  // namespace shell::detail
