#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/permissions.hpp"

namespace shell {

enum class theme { system, light, dark };

struct window_config {
  std::string label;
  std::string url;  // external address the window opens
  std::string title;
  int width = 800;  // inner size in logical pixels
  int height = 600;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  shell::theme theme = shell::theme::system;
  bool drag_drop_handled_by_shell = true;
  bool zoom_hotkeys = false;
  // F5 and Ctrl+R reload the page, Shift+F5 and Ctrl+Shift+R from the network, whatever the page
  // does with the key.
  bool browser_keys = true;
  // Origins ("https://host[:port]") whose pages may start sound without a click in them first.
  std::vector<std::string> autoplay_origins;
  // Origins whose documents (the page or a frame) may open the print dialog.
  std::vector<std::string> print_origins;
  // The origins ("https://host[:port]") whose pages the window shows. A top-level navigation
  // elsewhere goes to the desktop's browser unless the site's own page sent the player there with
  // a click or key; downloads from elsewhere need one. Empty: the window goes anywhere.
  std::vector<std::string> site_origins;
  std::optional<std::string> user_agent;  // empty: the webview's own
  bool incognito = false;
};

// What the shell says to the player in its own pages and dialogs, in the product's language: the page
// shown in place of one that could not be shown, and the title of the chooser a download opens.
struct shell_texts {
  std::string language = "en";  // the pages' lang attribute
  std::string unreachable_title = "The page cannot be reached";
  std::string unreachable_body =
      "Check the network connection. The page is loaded again as soon as it can be.";
  std::string certificate_title = "The site's certificate was refused";
  std::string certificate_body =
      "The site could not prove its identity, so the connection was not made. Try again later.";
  std::string failed_title = "The page could not be shown";
  std::string failed_body = "The page could not be loaded.";
  std::string crashed_title = "The page stopped working";
  std::string crashed_body = "The page ended unexpectedly several times in a row.";
  std::string retry = "Try again";
  std::string save_download_title = "Save the download";
  // Pages' JavaScript dialogs, which name the origin of the document that asked ("{}"): its own
  // words when it is the page, others when it is a frame inside it, and the words for a frame
  // that no address names.
  std::string dialog_says = "{} says";
  std::string dialog_frame_says = "An embedded page at {} says";
  std::string dialog_unnamed_says = "An embedded page says";
  std::string dialog_ok = "OK";
  std::string dialog_cancel = "Cancel";
  // The question a page's beforeunload handler asks, in the shell's words, never the page's.
  std::string leave_title = "Leave site?";
  std::string leave_body = "Changes that you made may not be saved.";
  std::string leave_button = "Leave";
  // The print dialog a page opens ("{}": the origin that asked).
  std::string print_title = "Print: {}";
  // Shown over the page for a few seconds when a page takes the whole screen or the pointer.
  std::string fullscreen_notice = "{} is now full screen";
  std::string pointer_notice = "{} has taken the pointer";
};

// The application's names for what the shell makes on its behalf. Pages, the permission table and
// the desktop see them, so an application gives its own; these defaults name only the shell.
struct shell_names {
  // Built-in files are served at <asset_scheme>://localhost/<path>. A lower-case URI scheme.
  std::string asset_scheme = "shell";
  // Status pages are shown at <status_scheme>://local/<kind>. A lower-case URI scheme.
  std::string status_scheme = "shell-status";
  // Starts the tokens of the shell's desktop portal requests. Letters, digits and '_' only.
  std::string portal_token = "shell";
};

struct app_config {
  std::string product_name;
  std::string version;
  std::string identifier;  // also names the profile directory under $XDG_DATA_HOME
  std::string package_name;
  std::string description;
  std::string authors;
  std::vector<window_config> windows;
  bool global_script_object = true;  // pages get the shell's global script object
  // The one word the page side is named by (lower case): the global object window.__<WORD>__, the
  // page events "<word>:call" and the rest (see bridge/page_scripts.hpp).
  std::string script_name = "shell";
  // Built-in services the application adds while it runs (by family name): pages have their page
  // modules from the start, and calls before the service is there answer "plugin <name> not found".
  std::vector<std::string> later_services;
  shell_texts texts;
  shell_names names;
};

struct rgba_image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
};

// A built-in file, stored Brotli-compressed, or as it is where the build has no Brotli decoder
// (Windows): one of the two is given.
struct asset {
  std::span<const std::uint8_t> brotli;
  std::span<const std::uint8_t> plain{};
};

// Everything compiled into the program that the shell needs to run it.
struct context {
  app_config config;
  std::map<std::string, asset> assets;  // keyed by path, e.g. "/index.html"
  rgba_image default_icon;
  permission_data permissions;
};

}  // namespace shell
