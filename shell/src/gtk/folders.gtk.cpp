// The user's folders as GLib finds them: the XDG base directories and xdg-user-dirs' special ones.

#include <glib.h>

#include "families/path_rules.hpp"
#include "platform/desktop.hpp"

namespace shell::detail {

namespace {

std::string text_of(const char* s) {
  return s ? std::string(s) : std::string();
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

user_dirs current_user_dirs() {
  user_dirs d;
  d.home = text_of(g_get_home_dir());
  d.cache = text_of(g_get_user_cache_dir());
  d.config = text_of(g_get_user_config_dir());
  d.data = text_of(g_get_user_data_dir());
  d.runtime = text_of(g_get_user_runtime_dir());
  d.temp = text_of(g_get_tmp_dir());
  d.audio = text_of(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC));
  d.desktop = text_of(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP));
  d.document = text_of(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
  d.download = text_of(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
  d.picture = text_of(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES));
  d.public_share = text_of(g_get_user_special_dir(G_USER_DIRECTORY_PUBLIC_SHARE));
  d.templates = text_of(g_get_user_special_dir(G_USER_DIRECTORY_TEMPLATES));
  d.video = text_of(g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS));
  // Where fontconfig and the XDG base directories put them.
  if (!d.data.empty()) d.fonts = d.data + "/fonts";
  if (!d.home.empty()) d.executables = d.home + "/.local/bin";
  return d;
}

// What GLib returns keeps $PWD when it names the same directory, as a shell would show it.
std::string current_directory() {
  gchar* dir = g_get_current_dir();
  if (!dir) return "/";
  std::string out(dir);
  g_free(dir);
  return out;
}

const paths::rules& platform_path_rules() {
  return paths::posix_rules();
}

}  // namespace shell::platform
