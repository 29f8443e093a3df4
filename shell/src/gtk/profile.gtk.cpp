// The webview profile: its folders, its data manager, and what the web content's sandbox lets a
// renderer write among them.

#include <glib/gstdio.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "core/worker_pool.hpp"
#include "gtk/backend.hpp"
#include "gtk/files.hpp"
#include "platform/desktop.hpp"

namespace shell::detail {

namespace {

std::string join(const std::string& folder, const std::string& name) {
  gchar* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

std::string data_folder(const app_config& cfg) {
  return join(g_get_user_data_dir(), cfg.identifier);
}

// WebKit's sandbox binds the user's whole cache folder read-write into every renderer: an HTTP
// cache, HSTS store or Cache Storage there is any page's to read (the game's session responses among
// them). Inside the data folder only the network process sees them.
std::string cache_folder(const app_config& cfg) {
  return join(data_folder(cfg), "cache");
}

// The real path of `path`, empty where it does not exist.
std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool same_or_inside(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && (a == b || a.starts_with(b + "/") || b.starts_with(a + "/"));
}

// Earlier versions kept the caches in $XDG_CACHE_HOME/<identifier>/, where renderers read and write
// and may have left links: removed on a worker, never following one. Not where a player's folders
// make it the profile itself.
void remove_old_cache(app_state& s, const app_config& cfg) {
  const std::string parent = g_get_user_cache_dir();
  const std::string name = cfg.identifier;
  const std::string real_parent = real_path(parent);
  if (real_parent.empty() || same_or_inside(join(real_parent, name), real_path(data_folder(cfg)))) return;
  s.pool->spawn([parent, name] {
    // What stays (a folder the player made unreadable) holds nothing the client uses any more.
    (void)files::remove_folder(parent, name);
  });
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::vector<std::string> renderer_writable_folders(const app_config& config) {
  // As WebKitGTK 2.50's web processes have them mounted read-write: the profile's media-key folder,
  // the user's whole cache folder and the sound server's socket folder.
  return {join(data_folder(config), "mediakeys"), g_get_user_cache_dir(),
          join(g_get_user_runtime_dir(), "pulse")};
}

}  // namespace shell::platform

namespace shell::detail {

WebKitWebsiteDataManager* make_data_manager(app_state& s, const app_config& cfg, bool incognito) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (incognito) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    // The profile lives under $XDG_DATA_HOME/<identifier>/; cookies need persistent storage set
    // explicitly, or WebKit keeps them in memory only.
    const auto data = data_folder(cfg);
    const auto cache = cache_folder(cfg);
    g_mkdir_with_parents(data.c_str(), 0700);
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
    const auto cookies = join(data, "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  remove_old_cache(s, cfg);
  // Certificates are always checked; there is no way around a failure.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  return manager;
}

}  // namespace shell::detail
