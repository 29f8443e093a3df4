// System-wide hot keys on X11: passive key grabs on the root window, for the global-shortcut
// service. Everything here runs on the UI thread (the GDK event filter and the service's calls).

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "families/global_shortcut.hpp"
#include "keys/accelerator.hpp"
#include "x11/keys.hpp"

// X11 last: its macros (None, Status, Bool...) must not reach the shell headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace shell {

namespace {

struct modifier_masks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = Mod2Mask;
};

// Which modifier bits Alt, Super and NumLock sit on depends on the server's modifier map.
modifier_masks read_modifier_masks(Display* dpy) {
  modifier_masks masks;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return masks;
  unsigned alt = 0, super = 0, num_lock = 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (code == 0) continue;
      KeySym sym = XkbKeycodeToKeysym(dpy, code, 0, 0);
      unsigned bit = 1u << mod;
      if (sym == XK_Alt_L || sym == XK_Alt_R) alt |= bit;
      if (sym == XK_Super_L || sym == XK_Super_R) super |= bit;
      if (sym == XK_Num_Lock) num_lock |= bit;
    }
  }
  XFreeModifiermap(map);
  // Control, Shift and Lock are fixed; a modifier found on one of them is a strange map, ignore it.
  constexpr unsigned core = ShiftMask | LockMask | ControlMask;
  if (alt & ~core) masks.alt = alt & ~core;
  if (super & ~core) masks.super = super & ~core;
  if (num_lock & ~core) masks.num_lock = num_lock & ~core;
  return masks;
}

std::string shown(std::string_view s) {
  return detail::quote_text(s);
}

class x11_keys final : public detail::key_backend {
 public:
  x11_keys(GdkDisplay* display, detail::key_sink& sink) : sink_(sink), display_(display) {
    dpy_ = GDK_DISPLAY_XDISPLAY(display);
    root_window_ = gdk_get_default_root_window();
    root_ = GDK_WINDOW_XID(root_window_);
    masks_ = read_modifier_masks(dpy_);
    Bool supported = False;
    // Without it, a held key sends release/press pairs; with it only presses, which the service drops.
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    detectable_repeat_ = supported;
    gdk_window_add_filter(root_window_, &x11_keys::filter, this);
    keymap_ = gdk_keymap_get_for_display(display);
    keys_changed_ = g_signal_connect_swapped(keymap_, "keys-changed",
                                             G_CALLBACK(+[](x11_keys* self) { self->remap(); }), this);
  }

  ~x11_keys() override {
    for (auto& g : grabs_) ungrab(g);
    gdk_window_remove_filter(root_window_, &x11_keys::filter, this);
    g_signal_handler_disconnect(keymap_, keys_changed_);
  }

  void bind(std::vector<detail::key_binding> keys, detail::bind_done done) override {
    std::vector<detail::key_failure> failures;
    for (auto& k : keys) {
      if (auto r = add(k); !r)
        failures.push_back({k.name, r.error().message, r.error().kind == error_kind::refused});
    }
    done(std::move(failures));
  }

  void unbind(const std::string& name) override {
    auto it = std::ranges::find_if(grabs_, [&](const grab_entry& g) { return g.name == name; });
    if (it == grabs_.end()) return;
    ungrab(*it);
    grabs_.erase(it);
  }

 private:
  struct grab_entry {
    std::string name;
    shortcut keys;
    std::string text;
    KeyCode keycode = 0;
    unsigned x_mods = 0;
  };

  std::array<unsigned, 4> lock_variants() const {
    return {0u, static_cast<unsigned>(LockMask), masks_.num_lock, LockMask | masks_.num_lock};
  }

  unsigned relevant_mask() const { return ShiftMask | ControlMask | masks_.alt | masks_.super; }

  unsigned x_mods_of(unsigned mods) const {
    unsigned x = 0;
    if (mods & modifiers::shift) x |= ShiftMask;
    if (mods & modifiers::control) x |= ControlMask;
    if (mods & modifiers::alt) x |= masks_.alt;
    if (mods & modifiers::super) x |= masks_.super;
    return x;
  }

  KeyCode keycode_of(const shortcut& keys) const {
    KeySym sym = detail::x11_keysym(keys.key);
    return sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
  }

  const grab_entry* holder_of(KeyCode code, unsigned x_mods, const grab_entry* except = nullptr) const {
    for (const auto& g : grabs_)
      if (&g != except && g.keycode == code && g.x_mods == x_mods) return &g;
    return nullptr;
  }

  result<void> add(const detail::key_binding& k) {
    grab_entry g{k.name, k.keys, k.text, keycode_of(k.keys), x_mods_of(k.keys.mods)};
    if (g.keycode == 0) return fail("hot key " + shown(k.text) + ": the keyboard has no such key");
    if (holder_of(g.keycode, g.x_mods)) return fail("hot key " + shown(k.text) + " is already registered");
    if (auto r = grab(g); !r) return r;
    grabs_.push_back(std::move(g));
    return {};
  }

  // Grabs every lock-key variant, or none: a partial grab would make the key work only with some
  // lock keys on. X errors are trapped so a refused grab is a value, not the end of the process.
  result<void> grab(const grab_entry& g) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants())
      XGrabKey(dpy_, g.keycode, g.x_mods | variant, root_, False, GrabModeAsync, GrabModeAsync);
    int code = gdk_x11_display_error_trap_pop(display_);
    if (code == 0) return {};
    ungrab(g);
    if (code == BadAccess)
      return fail(error_kind::refused, "hot key " + shown(g.text) + " is already taken by another program");
    return fail("hot key " + shown(g.text) + " could not be grabbed (X error " + std::to_string(code) + ")");
  }

  void ungrab(const grab_entry& g) {
    // Key code 0 is AnyKey: ungrabbing it would drop every grab with these modifiers.
    if (g.keycode == 0) return;
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants()) XUngrabKey(dpy_, g.keycode, g.x_mods | variant, root_);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  // A new keyboard layout may put a key on another key code (A moves on AZERTY): grab again. A key
  // the new layout lacks, or that another program took meanwhile, stays registered but inactive
  // until a later layout brings it back.
  void remap() {
    for (auto& g : grabs_) ungrab(g);
    masks_ = read_modifier_masks(dpy_);
    for (auto& g : grabs_) {
      g.keycode = keycode_of(g.keys);
      g.x_mods = x_mods_of(g.keys.mods);
      if (g.keycode && (holder_of(g.keycode, g.x_mods, &g) || !grab(g))) g.keycode = 0;
    }
    // A key held across the change never sends its release to the old key code.
    std::vector<std::string> names;
    for (const auto& g : grabs_) names.push_back(g.name);
    for (const auto& name : names) sink_.key_up(name);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<x11_keys*>(data);
    auto* ev = static_cast<XEvent*>(native);
    if (ev->type == KeyPress) return self->on_press(ev->xkey);
    if (ev->type == KeyRelease) return self->on_release(ev->xkey);
    return GDK_FILTER_CONTINUE;
  }

  GdkFilterReturn on_press(const XKeyEvent& ev) {
    unsigned mods = ev.state & relevant_mask();
    const grab_entry* g = holder_of(ev.keycode, mods);
    if (!g) return GDK_FILTER_CONTINUE;
    std::string name = g->name;  // the handler may unbind it
    sink_.key_down(name);
    return GDK_FILTER_REMOVE;
  }

  GdkFilterReturn on_release(const XKeyEvent& ev) {
    if (!detectable_repeat_ && XEventsQueued(dpy_, QueuedAlready) > 0) {
      // A release followed at once by a press of the same key at the same time is auto-repeat.
      XEvent next;
      XPeekEvent(dpy_, &next);
      if (next.type == KeyPress && next.xkey.keycode == ev.keycode && next.xkey.time == ev.time)
        return GDK_FILTER_REMOVE;
    }
    // Matched by key alone: the modifiers may have been let go first. Only held keys have a
    // release to give; the service ignores the others.
    std::vector<std::string> names;
    for (const auto& g : grabs_)
      if (g.keycode == ev.keycode) names.push_back(g.name);
    if (names.empty()) return GDK_FILTER_CONTINUE;
    for (const auto& name : names) sink_.key_up(name);
    return GDK_FILTER_REMOVE;
  }

  detail::key_sink& sink_;
  GdkDisplay* display_ = nullptr;
  Display* dpy_ = nullptr;
  GdkWindow* root_window_ = nullptr;
  Window root_ = 0;
  modifier_masks masks_;
  bool detectable_repeat_ = false;
  GdkKeymap* keymap_ = nullptr;
  gulong keys_changed_ = 0;
  std::vector<grab_entry> grabs_;
};

}  // namespace

namespace detail {

result<std::unique_ptr<key_backend>> make_x11_keys([[maybe_unused]] app& a, key_sink& sink) {
  SHELL_ASSERT_UI(*detail::app_state_of(a));
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("not an X11 display");
  return std::make_unique<x11_keys>(display, sink);
}

}  // namespace detail

}  // namespace shell
