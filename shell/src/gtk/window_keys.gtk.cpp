// Hot keys of the application's own windows: the fallback where the desktop gives no system-wide
// key (no portal, the player declined, or another program holds it). They act while a window of
// the application has the keyboard focus, before the webview sees them, as a grab would.

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "dbus/portal_keys.hpp"
#include "families/global_shortcut.hpp"
#include "gtk/backend.hpp"
#include "keys/key_names.hpp"
#include "platform/services.hpp"
#include "x11/keys.hpp"

namespace shell::detail {

namespace {

// GDK's key value of a canonical key name; 0 for none.
guint keyval_of(const std::string& key) {
  guint keyval = gdk_keyval_from_name(std::string(keysym_name(key)).c_str());
  return keyval == GDK_KEY_VoidSymbol ? 0 : keyval;
}

class window_keys final : public key_backend {
 public:
  window_keys(app& a, key_sink& sink) : state_(*detail::app_state_of(a)), sink_(sink) {
    SHELL_ASSERT_UI(state_);
    if (!detail::app_state_of(a)->native) return;
    for (auto& w : detail::app_state_of(a)->native->windows) watch(w->window);
  }

  ~window_keys() override {
    for (auto* w : windows_) g_signal_handlers_disconnect_by_data(w, this);
  }

  void bind(std::vector<key_binding> keys, bind_done done) override {
    SHELL_ASSERT_UI(state_);
    for (auto& k : keys) {
      unbind(k.name);
      bound_.push_back({k.name, k.keys, keyval_of(k.keys.key), false});
    }
    done({});
  }

  void unbind(const std::string& name) override {
    SHELL_ASSERT_UI(state_);
    std::erase_if(bound_, [&](const key& k) { return k.name == name; });
  }

 private:
  struct key {
    std::string name;
    shortcut keys;
    guint keyval = 0;
    bool down = false;
  };

  void watch(GtkWindow* w) {
    windows_.push_back(w);
    g_signal_connect(w, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(w, "key-release-event", G_CALLBACK(on_key), this);
    g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  }

  // By the key's place on the keyboard, as a grab does: Shift+1 is still the 1 key.
  static bool same_key(GdkEventKey* e, guint keyval) {
    if (keyval == 0) return false;
    if (gdk_keyval_to_lower(e->keyval) == keyval) return true;
    GdkKeymapKey* entries = nullptr;
    gint n = 0;
    bool found = false;
    auto* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &entries, &n)) {
      for (gint i = 0; i < n && !found; ++i) found = entries[i].keycode == e->hardware_keycode;
      g_free(entries);
    }
    return found;
  }

  static gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* self = static_cast<window_keys*>(data);
    if (e->is_modifier) return FALSE;
    if (e->type == GDK_KEY_PRESS) {
      unsigned mods = key_event_modifiers(e);
      for (auto& k : self->bound_) {
        if (k.keys.mods != mods || !same_key(e, k.keyval)) continue;
        k.down = true;
        std::string name = k.name;  // the handler may unbind it
        self->sink_.key_down(name);
        return TRUE;
      }
      return FALSE;
    }
    // Matched by key alone: the modifiers may have been let go first.
    for (auto& k : self->bound_) {
      if (!k.down || !same_key(e, k.keyval)) continue;
      k.down = false;
      std::string name = k.name;
      self->sink_.key_up(name);
      return TRUE;
    }
    return FALSE;
  }

  // A key let go in another window never comes back here as a release.
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<window_keys*>(data);
    std::vector<std::string> held;
    for (auto& k : self->bound_)
      if (k.down) {
        k.down = false;
        held.push_back(k.name);
      }
    for (const auto& name : held) self->sink_.key_up(name);
    return FALSE;
  }

  static void on_destroy(GtkWidget* w, gpointer data) {
    auto* self = static_cast<window_keys*>(data);
    g_signal_handlers_disconnect_by_data(w, self);
    std::erase(self->windows_, GTK_WINDOW(w));
  }

  [[maybe_unused]] app_state& state_;  // holds the service that holds these keys; read by the checks
  key_sink& sink_;
  std::vector<GtkWindow*> windows_;
  std::vector<key> bound_;
};

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<key_backend> make_window_keys(app& a, key_sink& sink) {
  return std::make_unique<window_keys>(a, sink);
}

}  // namespace shell::platform

namespace shell::detail {

unsigned key_event_modifiers(GdkEventKey* e) {
  auto state = static_cast<GdkModifierType>(e->state);
  gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(gdk_window_get_display(e->window)), &state);
  unsigned mods = 0;
  if (state & GDK_SHIFT_MASK) mods |= modifiers::shift;
  if (state & GDK_CONTROL_MASK) mods |= modifiers::control;
  if (state & GDK_MOD1_MASK) mods |= modifiers::alt;
  if (state & GDK_SUPER_MASK) mods |= modifiers::super;
  return mods;
}

namespace {

// An X server inside a Wayland session (Xwayland, GDK_BACKEND=x11): root-window grabs succeed
// there, but the compositor hands the X server keys only while one of its windows has the focus.
bool in_wayland_session() {
  if (const char* type = g_getenv("XDG_SESSION_TYPE"); type && *type) return g_strcmp0(type, "wayland") == 0;
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

result<std::unique_ptr<key_backend>> make_global_keys(app& a, key_sink& sink) {
  SHELL_ASSERT_UI(*detail::app_state_of(a));
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("there is no display");
  // Only an X server of its own has root-window grabs that hold for the whole desktop; every other
  // display goes through the desktop's portal, whose keys hold whichever window has the focus.
  if (!in_wayland_session())
    if (auto x11 = make_x11_keys(a, sink)) return x11;
  return make_portal_keys(a, sink);
}

}  // namespace shell::platform
