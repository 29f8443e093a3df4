// System-wide hot keys on X11: passive key grabs on the root window.
//
// Thread contract: everything here runs on the UI thread (the GDK event filter and the grabs).

#include <array>
#include <map>
#include <string>

#include "../accelerator.hpp"
#include "../families/global_shortcut.hpp"
#include "keys.hpp"

// X11 last: its macros (None, Status, Bool...) must not reach the shell headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace shell::detail {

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
  return quote_text(s);
}

class x11_grabs final : public key_grabs {
 public:
  x11_grabs(GdkDisplay* display, key_fn on_key) : display_(display), on_key_(std::move(on_key)) {
    dpy_ = GDK_DISPLAY_XDISPLAY(display);
    root_window_ = gdk_get_default_root_window();
    root_ = GDK_WINDOW_XID(root_window_);
    masks_ = read_modifier_masks(dpy_);
    Bool supported = False;
    // Without it, a held key sends release/press pairs; with it only presses, which on_press drops.
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    detectable_repeat_ = supported;
    gdk_window_add_filter(root_window_, &x11_grabs::filter, this);
    keymap_ = gdk_keymap_get_for_display(display);
    keys_changed_ = g_signal_connect_swapped(keymap_, "keys-changed",
                                             G_CALLBACK(+[](x11_grabs* self) { self->remap(); }), this);
  }

  ~x11_grabs() override {
    for (auto& [name, g] : grabs_) ungrab_key(g);
    gdk_window_remove_filter(root_window_, &x11_grabs::filter, this);
    g_signal_handler_disconnect(keymap_, keys_changed_);
  }

  result<void> grab(const std::string& name, const shortcut& keys, std::string_view text) override {
    key g;
    g.keys = keys;
    KeySym sym = x11_keysym(keys.key);
    g.keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (g.keycode == 0) return fail("hot key " + shown(text) + ": the keyboard has no such key");
    g.x_mods = x_mods_of(keys.mods);
    if (grabs_.contains(name) || holder_of(g.keycode, g.x_mods))
      return fail("hot key " + shown(text) + " is already registered");
    if (auto r = grab_key(g, text); !r) return r;
    grabs_.emplace(name, g);
    return {};
  }

  void ungrab(const std::string& name) override {
    auto it = grabs_.find(name);
    if (it == grabs_.end()) return;
    ungrab_key(it->second);
    grabs_.erase(it);
  }

 private:
  struct key {
    shortcut keys;
    KeyCode keycode = 0;
    unsigned x_mods = 0;
    bool down = false;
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

  const key* holder_of(KeyCode code, unsigned x_mods) const {
    for (const auto& [name, g] : grabs_)
      if (g.keycode == code && g.x_mods == x_mods) return &g;
    return nullptr;
  }

  // Grabs every lock-key variant, or none: a partial grab would make the key work only with some
  // lock keys on. X errors are trapped so a refused grab is a value, not the end of the process.
  result<void> grab_key(const key& g, std::string_view text) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants())
      XGrabKey(dpy_, g.keycode, g.x_mods | variant, root_, False, GrabModeAsync, GrabModeAsync);
    int code = gdk_x11_display_error_trap_pop(display_);
    if (code == 0) return {};
    ungrab_key(g);
    if (code == BadAccess) return fail("hot key " + shown(text) + " is already taken by another program");
    return fail("hot key " + shown(text) + " could not be grabbed (X error " + std::to_string(code) + ")");
  }

  void ungrab_key(const key& g) {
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
    for (auto& [name, g] : grabs_)
      if (g.keycode) ungrab_key(g);
    masks_ = read_modifier_masks(dpy_);
    for (auto& [name, g] : grabs_) {
      KeySym sym = x11_keysym(g.keys.key);
      g.keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
      g.x_mods = x_mods_of(g.keys.mods);
      g.down = false;
      if (g.keycode && (holder_of_other(g) || !grab_key(g, name))) g.keycode = 0;
    }
  }

  // Another grab on the same key code and modifiers (two names on one key after a remap).
  bool holder_of_other(const key& g) const {
    for (const auto& [name, other] : grabs_)
      if (&other != &g && other.keycode == g.keycode && other.x_mods == g.x_mods) return true;
    return false;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<x11_grabs*>(data);
    auto* ev = static_cast<XEvent*>(native);
    if (ev->type == KeyPress) return self->on_press(ev->xkey);
    if (ev->type == KeyRelease) return self->on_release(ev->xkey);
    return GDK_FILTER_CONTINUE;
  }

  // The handler may re-enter (grab, ungrab, run a nested loop): nothing of the map is held across it.
  GdkFilterReturn on_press(const XKeyEvent& ev) {
    unsigned mods = ev.state & relevant_mask();
    for (auto& [name, g] : grabs_) {
      if (g.keycode != ev.keycode || g.x_mods != mods) continue;
      // X repeats presses while a key is held; only the first one counts.
      if (g.down) return GDK_FILTER_REMOVE;
      g.down = true;
      std::string which = name;
      on_key_(which, shortcut_state::pressed);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkFilterReturn on_release(const XKeyEvent& ev) {
    if (!detectable_repeat_ && XEventsQueued(dpy_, QueuedAlready) > 0) {
      // A release followed at once by a press of the same key at the same time is auto-repeat.
      XEvent next;
      XPeekEvent(dpy_, &next);
      if (next.type == KeyPress && next.xkey.keycode == ev.keycode && next.xkey.time == ev.time)
        return GDK_FILTER_REMOVE;
    }
    // Matched by key alone: the modifiers may have been let go first.
    for (auto& [name, g] : grabs_) {
      if (g.keycode != ev.keycode || !g.down) continue;
      g.down = false;
      std::string which = name;
      on_key_(which, shortcut_state::released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  key_fn on_key_;
  Display* dpy_ = nullptr;
  GdkWindow* root_window_ = nullptr;
  Window root_ = 0;
  modifier_masks masks_;
  bool detectable_repeat_ = false;
  GdkKeymap* keymap_ = nullptr;
  gulong keys_changed_ = 0;
  std::map<std::string, key> grabs_;  // by canonical accelerator text
};

}  // namespace

result<std::unique_ptr<key_grabs>> key_grabs::create(key_fn on_key) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("global hot keys need an X11 display");
  return std::make_unique<x11_grabs>(display, std::move(on_key));
}

}  // namespace shell::detail
