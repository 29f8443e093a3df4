// The webview profile: its folders, its data manager, and what the web content's sandbox lets a
// renderer write among them.

#include <glib/gstdio.h>

#include <string>

#include "backend.hpp"
#include "bridge/desktop.hpp"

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

}  // namespace

std::vector<std::string> renderer_writable_folders(const app_config& config) {
  // As WebKitGTK 2.50's web processes have them mounted read-write: the profile's media-key folder,
  // the user's whole cache folder and the sound server's socket folder.
  return {join(data_folder(config), "mediakeys"), g_get_user_cache_dir(),
          join(g_get_user_runtime_dir(), "pulse")};
}

WebKitWebsiteDataManager* make_data_manager(const app_config& cfg, bool incognito) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (incognito) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    // The profile lives under $XDG_DATA_HOME/<identifier>/; cookies need persistent storage set
    // explicitly, or WebKit keeps them in memory only.
    const auto data = data_folder(cfg);
    const auto cache = join(g_get_user_cache_dir(), cfg.identifier);
    g_mkdir_with_parents(data.c_str(), 0700);
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
    const auto cookies = join(data, "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // Certificates are always checked; there is no way around a failure.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  return manager;
}

}  // namespace shell::detail
