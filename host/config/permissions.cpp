#include "permissions.hpp"

#include <initializer_list>
#include <string>
#include <utility>

#include "shell/url.hpp"

namespace vlmr {

namespace {

struct permission_set {
  std::string_view family;
  std::initializer_list<std::string_view> commands;
};

// The permission sets the client grants, named as the families define them. A command in several
// granted sets is granted once per set; repeats change no decision.
constexpr std::string_view window_main = "main";

// Defaults of the shell's general families: what page modules need to read state and build
// menus, trays and images. Queries only for windows and webviews.
const permission_set app_default{"app", {"name", "version", "shell_version"}};
const permission_set event_default{"event", {"emit", "emit_to", "listen", "unlisten"}};
const permission_set image_default{"image", {"from_bytes", "from_path", "new", "rgba", "size"}};
const permission_set menu_default{"menu",
                                  {"append",
                                   "create_default",
                                   "get",
                                   "insert",
                                   "is_checked",
                                   "is_enabled",
                                   "items",
                                   "new",
                                   "popup",
                                   "prepend",
                                   "remove",
                                   "remove_at",
                                   "set_accelerator",
                                   "set_as_app_menu",
                                   "set_as_help_menu_for_nsapp",
                                   "set_as_window_menu",
                                   "set_as_windows_menu_for_nsapp",
                                   "set_checked",
                                   "set_enabled",
                                   "set_icon",
                                   "set_text",
                                   "text"}};
const permission_set path_default{
    "path",
    {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}};
const permission_set resources_default{"resources", {"close"}};
const permission_set tray_default{
    "tray",
    {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
     "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}};
const permission_set webview_default{"webview", {"webview_position", "webview_size"}};
const permission_set window_default{"window",
                                    {"available_monitors",
                                     "current_monitor",
                                     "cursor_position",
                                     "inner_position",
                                     "inner_size",
                                     "internal_toggle_maximize",
                                     "is_closable",
                                     "is_decorated",
                                     "is_focused",
                                     "is_fullscreen",
                                     "is_maximizable",
                                     "is_maximized",
                                     "is_minimizable",
                                     "is_minimized",
                                     "is_resizable",
                                     "is_visible",
                                     "outer_position",
                                     "outer_size",
                                     "primary_monitor",
                                     "scale_factor",
                                     "theme",
                                     "title"}};

// Additions of the game's own capability on top of the defaults.
const permission_set window_game{"window", {"monitor_from_point", "set_title", "theme"}};
const permission_set webview_devtools{"webview", {"internal_toggle_devtools"}};

// The service families the client registers.
const permission_set dialog_default{"dialog", {"ask", "confirm", "message", "open", "save"}};
const permission_set global_shortcut_game{"global-shortcut", {"is_registered", "register", "unregister"}};
const permission_set notification_default{
    "notification",
    {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
     "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
     "register_listener", "remove_active", "request_permission", "show"}};
const permission_set positioner_default{"positioner", {"move_window"}};
const permission_set shell_open{"shell", {"open"}};

// The client's one capability, in the order it lists its sets. The general families come twice:
// once through the shell's combined default set and once through each family's own default.
const permission_set* const capability[] = {
    // the shell's combined default
    &app_default, &event_default, &image_default, &menu_default, &path_default, &resources_default,
    &tray_default, &webview_default, &window_default,
    // each family's default, listed again by name
    &app_default, &event_default, &image_default, &menu_default, &path_default, &resources_default,
    &tray_default, &webview_default, &window_default,
    // the game's additions and the services
    &window_game, &webview_devtools, &dialog_default, &global_shortcut_game, &notification_default,
    &positioner_default, &shell_open};

// "https://" + the site's host (+ ":" port when it names one that is not 443) + "/*".
std::string remote_pattern(std::string_view site) {
  auto parsed = shell::url::parse(site);
  std::string host = parsed ? parsed->host : std::string(site);
  std::string pattern = "https://" + host;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on ":" + string.
  if (parsed && parsed->port >= 0 && parsed->port != 443) {
    pattern += ':';
    pattern += std::to_string(parsed->port);
  }
  return pattern + "/*";
}

}  // namespace

shell::permission_data command_permissions(std::string_view site) {
  const std::string pattern = remote_pattern(site);
  const shell::grant local{shell::origin_kind::local, "", {std::string(window_main)}, {}};
  const shell::grant remote{shell::origin_kind::remote, pattern, {std::string(window_main)}, {}};

  shell::permission_data data;
  for (const auto* set : capability) {
    for (auto command : set->commands) {
      auto& grants = data.allow["plugin:" + std::string(set->family) + "|" + std::string(command)];
      grants.push_back(local);
      grants.push_back(remote);
    }
  }
  return data;
}

}  // namespace vlmr
