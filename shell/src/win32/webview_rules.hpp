#pragma once

// The WebView2 layer's own rules, kept apart from the engine calls so that they can be checked on
// any machine: where the shell's origins live on WebView2, what a page's message says, which top
// document a message is from and whether an answer may still reach it, the settings a webview
// gets, and the permissions pages are given.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/url.hpp"
#include "win32/com_handler.hpp"
#include "win32/webview2.hpp"

namespace shell::win32 {

// ---- The shell's origins ---------------------------------------------------------------------
//
// This engine cannot be given schemes of our own (custom schemes need a runtime years newer than
// the oldest we run on), so the built-in pages ("<asset>://localhost/...") and the status pages
// ("<status>://local/...") are shown at https addresses of a host of their own under the reserved
// name "localhost": "https://<asset>.localhost/..." and "https://<status>.localhost/...". Every
// request for either host is answered by the shell itself (WebResourceRequested with a filter on
// each), so nothing of them ever reaches the network. The rest of the shell (the permission table,
// the navigation rules, the pages' own view of the window) sees the shell's addresses: each
// address the engine reports is turned back before anything judges it.

// Whether a scheme can name a host: lower-case letters, digits and inner hyphens, starting with a
// letter.
constexpr bool scheme_names_a_host(std::string_view scheme) {
  if (scheme.empty() || scheme.size() > 63 || scheme.front() < 'a' || scheme.front() > 'z' ||
      scheme.back() == '-')
    return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

struct shell_origins {
  std::string asset_scheme;   // its pages at "<scheme>://localhost/"
  std::string status_scheme;  // its pages at "<scheme>://local/"
};

// "https://<scheme>.localhost", the engine's origin for one of the shell's schemes.
inline std::string engine_origin(std::string_view scheme) {
  return "https://" + std::string(scheme) + ".localhost";
}

// What the engine is asked to hand the shell, request by request, for one of its schemes.
inline std::string engine_filter(std::string_view scheme) {
  return engine_origin(scheme) + "/*";
}

namespace mapping_detail {

inline std::optional<std::string> swap_prefix(std::string_view address, std::string_view from,
                                              std::string_view to) {
  if (!address.starts_with(from)) return std::nullopt;
  return std::string(to) + std::string(address.substr(from.size()));
}

}  // namespace mapping_detail

// The engine's address for a shell address: the shell's own origins moved to their https hosts,
// anything else as it is.
inline std::string to_engine_address(const shell_origins& o, std::string_view address) {
  using mapping_detail::swap_prefix;
  if (auto a = swap_prefix(address, o.asset_scheme + "://localhost/", engine_origin(o.asset_scheme) + "/"))
    return *a;
  if (auto a = swap_prefix(address, o.status_scheme + "://local/", engine_origin(o.status_scheme) + "/"))
    return *a;
  return std::string(address);
}

// The shell's address for one the engine reports. Only the exact origin, as the engine writes it
// (lower case, default port left out), is the shell's: "https://<asset>.localhost:8443/" is some
// server's, which the filter never hands us and no rule takes for a built-in page.
inline std::string to_shell_address(const shell_origins& o, std::string_view address) {
  using mapping_detail::swap_prefix;
  if (auto a = swap_prefix(address, engine_origin(o.asset_scheme) + "/", o.asset_scheme + "://localhost/"))
    return *a;
  if (auto a = swap_prefix(address, engine_origin(o.status_scheme) + "/", o.status_scheme + "://local/"))
    return *a;
  return std::string(address);
}

// "scheme://host[:port]" of an address (the port only when not the scheme's default); empty for an
// address with no host (data:, about:blank), whose document is never a caller.
inline std::string origin_of(std::string_view address) {
  auto u = url::parse(address);
  if (!u || u->host.empty()) return {};
  std::string out = u->scheme + "://" + u->host;
  if (u->port != -1) out += ":" + std::to_string(u->port);  // given only when not the default
  return out;
}

// ---- Messages of the page side -----------------------------------------------------------------
//
// The page's side (webview2.js) posts one string per message, "<kind>\n<number>\n<body>", and gets
// its answer as the string "<number>\n<1|0><text>". Who sent it is never read from it: the engine
// says that, in the message's Source.

struct page_message {
  std::string_view kind;  // call, judge, fetch or gesture
  std::uint64_t number = 0;
  std::string_view body;
};

constexpr std::optional<page_message> parse_page_message(std::string_view text) {
  const auto first = text.find('\n');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const auto second = text.find('\n', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto digits = text.substr(first + 1, second - first - 1);
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return page_message{text.substr(0, first), number, text.substr(second + 1)};
}

inline std::string page_answer(std::uint64_t number, bool ok, std::string_view text) {
  std::string out = std::to_string(number);
  out += '\n';
  out += ok ? '1' : '0';
  out += text;
  return out;
}

// ---- The window's top document -------------------------------------------------------------------
//
// The engine tells of a top-level document in three steps: NavigationStarting (the old document
// still shows and may call), ContentLoading (the new one has replaced it) and NavigationCompleted.
// A navigation that never brings a document (cancelled, a download, a 204) leaves the old one in
// place. Messages are judged by the document shown; answers for it are posted only while no other
// may be about to replace it, as the engine posts to whatever document the window shows when the
// message arrives: while a navigation is under way they wait, and go once it ends without a new
// document, or are dropped with the old document.

enum class delivery { post, hold, drop };

class document_tracker {
 public:
  struct document {
    std::uint64_t number = 0;  // 0 before the first
    std::string origin;        // of its address; empty when it may not call (status page, no host)
  };

  const document& current() const { return current_; }
  bool navigating() const { return !pending_.empty(); }

  // A top-level navigation the window lets go on (a redirect keeps its number).
  void navigation_started(std::uint64_t id) {
    if (std::find(pending_.begin(), pending_.end(), id) != pending_.end()) return;
    // Navigations the engine forgets to finish must not keep answers waiting for ever.
    if (pending_.size() >= max_pending) pending_.erase(pending_.begin());
    pending_.push_back(id);
  }

  // A new document replaced the old one: `number` is its number, `origin` who may call from it.
  void committed(std::uint64_t number, std::string origin) {
    current_ = {number, std::move(origin)};
    pending_.clear();
  }

  enum class completion {
    none,     // nothing changes (a navigation already replaced, or one the window never let go)
    commit,   // it brought a document that no ContentLoading announced: commit it now
    settled,  // it ended without a document, and none other is under way: held answers may go
  };
  completion navigation_completed(std::uint64_t id, bool success) {
    auto it = std::find(pending_.begin(), pending_.end(), id);
    if (it == pending_.end()) return completion::none;
    if (success) return completion::commit;
    pending_.erase(it);
    return pending_.empty() ? completion::settled : completion::none;
  }

  // The document's process ended: it is gone, and `number` (which no page holds) stands for the
  // nothing that is left until the next one.
  void process_ended(std::uint64_t number) {
    current_ = {number, {}};
    pending_.clear();
  }

  // The document a message from `source` (the shell's form of its Source) was sent by, or 0 when
  // it is not the one the window shows.
  std::uint64_t caller(std::string_view source) const {
    if (current_.number == 0 || current_.origin.empty()) return 0;
    return origin_of(source) == current_.origin ? current_.number : 0;
  }

  delivery deliver_to(std::uint64_t number) const {
    if (number == 0 || number != current_.number) return delivery::drop;
    return navigating() ? delivery::hold : delivery::post;
  }

 private:
  static constexpr std::size_t max_pending = 16;
  document current_;
  std::vector<std::uint64_t> pending_;
};

// ---- Settings ----------------------------------------------------------------------------------

struct webview_settings {
  bool scripts = true;
  bool web_messages = true;  // the bridge's way in
  bool script_dialogs = true;
  bool status_bar = false;          // no browser chrome over the game
  bool devtools = false;            // only in builds made for developers
  bool context_menus = true;        // the engine's own (copy, paste, back); without the inspector entry
  bool host_objects = false;        // no object of ours is reachable from page script
  bool zoom_control = false;        // Ctrl+wheel and Ctrl +/-: off unless the window asks for them
  bool builtin_error_page = false;  // a failed load shows the shell's status page instead
  // The engine's own keys (print, find, save page, its reload): off, as the shell reloads with
  // F5 and Ctrl+R itself, like on every platform; kept only on an engine too old to turn them off.
  bool browser_accelerator_keys = false;
};

inline webview_settings settings_for(const window_config& config, bool devtools_built) {
  webview_settings s;
  s.devtools = devtools_built;
  s.zoom_control = config.zoom_hotkeys;
  return s;
}

// Applies every setting, the newer ones where the engine has them; the first failure's HRESULT
// (0 when none failed).
inline HRESULT apply_settings(ICoreWebView2Settings* settings, const webview_settings& s) {
  HRESULT first = 0;
  auto note = [&first](HRESULT hr) {
    if (hr < 0 && first == 0) first = hr;
  };
  note(settings->put_IsScriptEnabled(s.scripts));
  note(settings->put_IsWebMessageEnabled(s.web_messages));
  note(settings->put_AreDefaultScriptDialogsEnabled(s.script_dialogs));
  note(settings->put_IsStatusBarEnabled(s.status_bar));
  note(settings->put_AreDevToolsEnabled(s.devtools));
  note(settings->put_AreDefaultContextMenusEnabled(s.context_menus));
  note(settings->put_AreHostObjectsAllowed(s.host_objects));
  note(settings->put_IsZoomControlEnabled(s.zoom_control));
  note(settings->put_IsBuiltInErrorPageEnabled(s.builtin_error_page));
  if (auto third = com_ptr<ICoreWebView2Settings>::borrow(settings).query<ICoreWebView2Settings3>())
    note(third->put_AreBrowserAcceleratorKeysEnabled(s.browser_accelerator_keys));
  return first;
}

// ---- Permissions -------------------------------------------------------------------------------

// What a page asking for a browser permission gets: a refusal, but for sound that the window's own
// pages start themselves (the origins it lets play without a click). Microphone, camera, location,
// the clipboard, web notifications (the game's go through the shell), files, MIDI and the rest are
// refused to every page, as on every platform; a kind a newer engine adds is refused too.
inline COREWEBVIEW2_PERMISSION_STATE permission_answer(COREWEBVIEW2_PERMISSION_KIND kind,
                                                       std::string_view document_address,
                                                       const window_config& config) {
  if (kind == COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY) {
    const auto origin = origin_of(document_address);
    if (!origin.empty() && std::find(config.autoplay_origins.begin(), config.autoplay_origins.end(),
                                     origin) != config.autoplay_origins.end())
      return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
  }
  return COREWEBVIEW2_PERMISSION_STATE_DENY;
}

// ---- Keys --------------------------------------------------------------------------------------

// The name web_content.hpp's classify_browser_key takes for a virtual key, or empty: F5 and R (by
// its place on the keyboard, as Windows gives letters' virtual keys).
constexpr std::string_view browser_key_name(UINT virtual_key) {
  if (virtual_key == 0x74) return "f5";  // VK_F5
  if (virtual_key == 'R') return "r";
  return {};
}

}  // namespace shell::win32
