// The engine as a game made for a Chromium-based webview expects it: the browser's reload keys,
// the languages it announces, the web features WebKit ships off, and sound that the game's own
// pages may start without waiting for a click.

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "glib/gobject.hpp"
#include "gtk/backend.hpp"
#include "shell/global_shortcut.hpp"
#include "web/web_content.hpp"

namespace shell::detail {

namespace {

// Reload keys of one window. They act before the page sees the key, as a browser's own keys do,
// so no page script can keep the player from reloading.
struct browser_keys {
  native_window* window = nullptr;
  std::vector<guint16> down;  // keys pressed and not let go: a held key repeats its press
};

// The key's name by its place on the keyboard, so that Ctrl+R also reloads under a Cyrillic or
// Greek layout, as in Chromium.
std::string_view key_name(GdkEventKey* e) {
  if (e->keyval == GDK_KEY_F5) return "f5";
  if (gdk_keyval_to_lower(e->keyval) == GDK_KEY_r) return "r";
  GdkKeymapKey* entries = nullptr;
  gint n = 0;
  bool r = false;
  auto* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
  if (gdk_keymap_get_entries_for_keyval(keymap, GDK_KEY_r, &entries, &n)) {
    for (gint i = 0; i < n && !r; ++i) r = entries[i].keycode == e->hardware_keycode;
    g_free(entries);
  }
  return r ? "r" : "";
}

gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto& keys = *static_cast<browser_keys*>(data);
  if (e->is_modifier) return FALSE;
  const guint16 code = e->hardware_keycode;
  const bool held = std::find(keys.down.begin(), keys.down.end(), code) != keys.down.end();
  if (e->type == GDK_KEY_RELEASE) {
    if (!held) return FALSE;
    std::erase(keys.down, code);
    return TRUE;
  }
  auto what = classify_browser_key(key_name(e), key_event_modifiers(e));
  if (what == browser_key::none) return FALSE;
  if (held) return TRUE;
  keys.down.push_back(code);
  reload_view(*keys.window, what == browser_key::reload_bypassing_cache);
  return TRUE;
}

// A key let go in another window never comes back here as a release.
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<browser_keys*>(data)->down.clear();
  return FALSE;
}

// Pages of these origins may start sound on load; every other page keeps WebKit's default, which
// waits for a click in that very document. Website policies are given per navigation.
struct sound_policy {
  std::vector<std::string> origins;
  gobject_ptr<WebKitWebsitePolicies> allow;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& policy = *static_cast<sound_policy*>(data);
  const char* uri = navigation_uri(decision, type);
  if (!uri) return FALSE;
  const bool own =
      std::any_of(policy.origins.begin(), policy.origins.end(), [uri](auto& o) { return of_origin(uri, o); });
  if (!own) return FALSE;
  webkit_policy_decision_use_with_policies(decision, policy.allow.get());
  return TRUE;
}

// Turned on where this WebKit has them at the status given or better. Left off on purpose: the
// user-agent client hints (navigator.userAgentData), which end the web process when enabled.
struct wanted_feature {
  std::string_view identifier;
  WebKitFeatureStatus at_least;
};
constexpr wanted_feature wanted_features[] = {
    // "Testable" in WebKitGTK 2.50, and what Chromium has had on for years; the tests use it.
    {"RequestIdleCallback", WEBKIT_FEATURE_STATUS_TESTABLE},
    {"StorageAPI", WEBKIT_FEATURE_STATUS_STABLE},
    {"StorageAPIEstimate", WEBKIT_FEATURE_STATUS_STABLE},
};

}  // namespace

void apply_web_features(WebKitSettings* settings) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(all); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    std::string_view id = webkit_feature_get_identifier(feature);
    auto wanted = std::find_if(std::begin(wanted_features), std::end(wanted_features),
                               [id](auto& w) { return w.identifier == id; });
    if (wanted == std::end(wanted_features)) continue;
    // A status below what we checked means this WebKit's feature is not the one we know.
    if (webkit_feature_get_status(feature) < wanted->at_least) continue;
    webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(all);
}

void apply_languages(WebKitWebContext* context) {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  auto tags = preferred_languages({env("LC_ALL"), env("LC_MESSAGES"), env("LANG"), env("LANGUAGE")});
  std::vector<const gchar*> list;
  for (auto& t : tags) list.push_back(t.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

void attach_web_content(native_window& w) {
  SHELL_ASSERT_UI(*w.app);
  if (w.config.browser_keys) {
    auto* keys = new browser_keys{&w, {}};
    // The window sees a key before the widget with the focus (the webview) does.
    g_signal_connect_data(w.window, "key-press-event", G_CALLBACK(on_key), keys, nullptr, GConnectFlags(0));
    g_signal_connect_data(w.window, "key-release-event", G_CALLBACK(on_key), keys, nullptr, GConnectFlags(0));
    g_signal_connect_data(
        w.window, "focus-out-event", G_CALLBACK(on_focus_out), keys,
        [](gpointer data, GClosure*) { delete static_cast<browser_keys*>(data); }, GConnectFlags(0));
  }
  if (!w.config.autoplay_origins.empty()) {
    auto* policy = new sound_policy{
        w.config.autoplay_origins,
        adopt_object(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr))};
    g_signal_connect_data(
        w.webview, "decide-policy", G_CALLBACK(on_decide_policy), policy,
        [](gpointer data, GClosure*) { delete static_cast<sound_policy*>(data); }, GConnectFlags(0));
  }
}

}  // namespace shell::detail
