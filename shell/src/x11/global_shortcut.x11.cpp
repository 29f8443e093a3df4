// System-wide hot keys on X11: passive key grabs on the root window.
//
// Thread contract: everything here runs on the UI thread (the GDK event filter, registration and
// the page commands, which are moved there when they arrive elsewhere).

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/global_shortcut.hpp"

#include "../accelerator.hpp"
#include "../app_state.hpp"
#include "../service_scripts.hpp"
#include "keys.hpp"

// X11 last: its macros (None, Status, Bool...) must not reach the shell headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace shell {

namespace {

// A page may not grab the whole keyboard: bounds on one call and on all page registrations.
constexpr std::size_t max_shortcuts_per_call = 32;
constexpr std::size_t max_page_registrations = 64;

constexpr std::array page_commands = {std::string_view("is_registered"), std::string_view("register"),
                                      std::string_view("unregister"), std::string_view("unregister_all")};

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

class x11_shortcut_service final : public global_shortcut_service {
 public:
  x11_shortcut_service(std::vector<std::string> accelerators, shortcut_handler handler)
      : initial_(std::move(accelerators)), initial_handler_(std::move(handler)) {}
  ~x11_shortcut_service() override { release_all(); }

  result<void> start(app& a) override {
    app_.emplace(a);
    SHELL_ASSERT_UI(*a.state());
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("global hot keys need an X11 display");
    display_ = display;
    dpy_ = GDK_DISPLAY_XDISPLAY(display);
    root_window_ = gdk_get_default_root_window();
    root_ = GDK_WINDOW_XID(root_window_);
    masks_ = read_modifier_masks(dpy_);
    Bool supported = False;
    // Without it, a held key sends release/press pairs; with it only presses, which on_press drops.
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    detectable_repeat_ = supported;
    gdk_window_add_filter(root_window_, &x11_shortcut_service::filter, this);
    filtering_ = true;
    keymap_ = gdk_keymap_get_for_display(display);
    keys_changed_ = g_signal_connect_swapped(
        keymap_, "keys-changed", G_CALLBACK(+[](x11_shortcut_service* self) { self->remap(); }), this);

    std::string errors;
    for (const auto& text : initial_) {
      if (auto r = add(text, std::nullopt, initial_handler_, {}); !r) {
        if (!errors.empty()) errors += "; ";
        errors += r.error().message;
      }
    }
    if (!errors.empty()) return fail(errors);
    return {};
  }

  void stop() override { release_all(); }

  std::string_view page_script() const override { return detail::service_script("/global_shortcut.js"); }

  bool is_registered(const shortcut& s) const override {
    return regs_.contains(detail::format_accelerator(s));
  }

  result<void> register_shortcut(std::string_view accelerator, shortcut_handler handler) override {
    if (!handler) return fail("no handler for hot key " + shown(accelerator));
    auto r = add(accelerator, std::nullopt, std::move(handler), {});
    if (!r) return std::unexpected(r.error());
    return {};
  }

  result<void> unregister_shortcut(std::string_view accelerator) override {
    auto keys = parse_accelerator(accelerator);
    if (!keys) return std::unexpected(keys.error());
    auto it = regs_.find(detail::format_accelerator(*keys));
    if (it == regs_.end()) return fail("hot key " + shown(accelerator) + " is not registered");
    remove(it);
    return {};
  }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    if (std::ranges::find(page_commands, std::string_view(cmd)) == page_commands.end()) return false;
    if (!app_ || !dpy_) {
      inv.reject("the hot-key service is not running");
      return true;
    }
    if (app_->on_ui_thread()) {
      run_page_command(inv);
      return true;
    }
    auto call = std::make_shared<invocation>(std::move(inv));
    if (!app_->post([this, call] { run_page_command(*call); })) call->reject("the event loop has ended");
    return true;
  }

 private:
  struct registration {
    std::uint32_t id = 0;
    shortcut keys;
    std::string text;                        // as the registrant wrote it, for page messages
    std::optional<std::string> page_window;  // none: the application's own
    shortcut_handler handler;                // the application's
    channel page;                            // a page's
    KeyCode keycode = 0;
    unsigned x_mods = 0;
    bool down = false;
  };
  using reg_map = std::map<std::string, registration>;  // by canonical accelerator text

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

  // Parses and resolves a text to a key code without grabbing anything.
  result<registration> prepare(std::string_view text) const {
    if (!dpy_) return fail("the hot-key service is not running");
    auto keys = parse_accelerator(text);
    if (!keys) return std::unexpected(keys.error());
    registration r;
    r.keys = *keys;
    r.text = std::string(text);
    KeySym sym = detail::x11_keysym(keys->key);
    r.keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (r.keycode == 0) return fail("hot key " + shown(text) + ": the keyboard has no such key");
    r.x_mods = x_mods_of(keys->mods);
    return r;
  }

  const registration* holder_of(KeyCode code, unsigned x_mods) const {
    for (const auto& [name, r] : regs_)
      if (r.keycode == code && r.x_mods == x_mods) return &r;
    return nullptr;
  }

  // Grabs every lock-key variant, or none: a partial grab would make the key work only with some
  // lock keys on. X errors are trapped so a refused grab is a value, not the end of the process.
  result<void> grab(const registration& r) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants())
      XGrabKey(dpy_, r.keycode, r.x_mods | variant, root_, False, GrabModeAsync, GrabModeAsync);
    int code = gdk_x11_display_error_trap_pop(display_);
    if (code == 0) return {};
    ungrab(r);
    if (code == BadAccess) return fail("hot key " + shown(r.text) + " is already taken by another program");
    return fail("hot key " + shown(r.text) + " could not be grabbed (X error " + std::to_string(code) + ")");
  }

  void ungrab(const registration& r) {
    // Key code 0 is AnyKey: ungrabbing it would drop every grab with these modifiers.
    if (!dpy_ || r.keycode == 0) return;
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants()) XUngrabKey(dpy_, r.keycode, r.x_mods | variant, root_);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  result<std::string> add(std::string_view text, std::optional<std::string> page_window,
                          shortcut_handler handler, channel page) {
    auto r = prepare(text);
    if (!r) return std::unexpected(r.error());
    std::string name = detail::format_accelerator(r->keys);
    if (regs_.contains(name) || holder_of(r->keycode, r->x_mods))
      return fail("hot key " + shown(text) + " is already registered");
    if (auto g = grab(*r); !g) return std::unexpected(g.error());
    r->id = ++last_id_;
    r->page_window = std::move(page_window);
    r->handler = std::move(handler);
    r->page = std::move(page);
    regs_.emplace(name, std::move(*r));
    return name;
  }

  void remove(reg_map::iterator it) {
    ungrab(it->second);
    regs_.erase(it);
  }

  // Registrations of pages that are gone hold their keys for nothing.
  void prune_dead_pages() {
    for (auto it = regs_.begin(); it != regs_.end();) {
      if (it->second.page_window && !it->second.page.alive())
        remove(it++);
      else
        ++it;
    }
  }

  void release_all() {
    for (auto it = regs_.begin(); it != regs_.end();) remove(it++);
    if (filtering_) {
      gdk_window_remove_filter(root_window_, &x11_shortcut_service::filter, this);
      filtering_ = false;
    }
    if (keys_changed_) {
      g_signal_handler_disconnect(keymap_, keys_changed_);
      keys_changed_ = 0;
    }
    dpy_ = nullptr;
  }

  // A new keyboard layout may put a key on another key code (A moves on AZERTY): grab again. A key
  // the new layout lacks, or that another program took meanwhile, stays registered but inactive
  // until a later layout brings it back.
  void remap() {
    if (!dpy_) return;
    for (auto& [name, r] : regs_)
      if (r.keycode) ungrab(r);
    masks_ = read_modifier_masks(dpy_);
    for (auto& [name, r] : regs_) {
      KeySym sym = detail::x11_keysym(r.keys.key);
      r.keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
      r.x_mods = x_mods_of(r.keys.mods);
      r.down = false;
      if (r.keycode && (holder_of_other(r) || !grab(r))) r.keycode = 0;
    }
  }

  // Another registration on the same key code and modifiers (two names on one key after a remap).
  bool holder_of_other(const registration& r) const {
    for (const auto& [name, other] : regs_)
      if (&other != &r && other.keycode == r.keycode && other.x_mods == r.x_mods) return true;
    return false;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<x11_shortcut_service*>(data);
    auto* ev = static_cast<XEvent*>(native);
    if (ev->type == KeyPress) return self->on_press(ev->xkey);
    if (ev->type == KeyRelease) return self->on_release(ev->xkey);
    return GDK_FILTER_CONTINUE;
  }

  GdkFilterReturn on_press(const XKeyEvent& ev) {
    unsigned mods = ev.state & relevant_mask();
    for (auto& [name, r] : regs_) {
      if (r.keycode != ev.keycode || r.x_mods != mods) continue;
      // X repeats presses while a key is held; only the first one counts.
      if (r.down) return GDK_FILTER_REMOVE;
      r.down = true;
      deliver(name, r.id, shortcut_state::pressed);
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
    for (auto& [name, r] : regs_) {
      if (r.keycode != ev.keycode || !r.down) continue;
      r.down = false;
      deliver(name, r.id, shortcut_state::released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  // Handlers may re-enter (register, unregister, run a nested loop), so nothing is held across
  // the call and the registration is looked up again afterwards.
  void deliver(const std::string& name, std::uint32_t id, shortcut_state state) {
    auto it = regs_.find(name);
    if (it == regs_.end() || it->second.id != id) return;
    if (!it->second.page_window) {
      shortcut_handler handler = it->second.handler;
      shortcut keys = it->second.keys;
      app a = *app_;
      if (handler) handler(a, keys, state);
      return;
    }
    nlohmann::json message = {{"shortcut", it->second.text},
                              {"id", id},
                              {"state", state == shortcut_state::pressed ? "Pressed" : "Released"}};
    channel page = it->second.page;
    if (page.send(message)) return;
    it = regs_.find(name);
    if (it != regs_.end() && it->second.id == id) remove(it);
  }

  // --- page commands -------------------------------------------------------------------------

  static result<std::vector<std::string>> text_list_arg(const invocation& inv, std::string_view name) {
    const auto& args = inv.args();
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return fail(invalid_argument(inv.key(), name, "missing"));
    if (!it->is_array()) return fail(invalid_argument(inv.key(), name, "expected a list of texts"));
    if (it->size() > max_shortcuts_per_call)
      return fail(invalid_argument(inv.key(), name,
                                   "more than " + std::to_string(max_shortcuts_per_call) + " hot keys"));
    std::vector<std::string> out;
    for (const auto& v : *it) {
      if (!v.is_string()) return fail(invalid_argument(inv.key(), name, "expected a list of texts"));
      out.push_back(v.get<std::string>());
    }
    return out;
  }

  void run_page_command(invocation& inv) {
    if (!dpy_) return inv.reject("the hot-key service is not running");
    auto done = [&inv](result<nlohmann::json> r) {
      if (r)
        inv.resolve(std::move(*r));
      else
        inv.reject(std::move(r.error().message));
    };
    const auto& cmd = inv.command();
    if (cmd == "is_registered") return done(page_is_registered(inv));
    if (cmd == "register") return done(page_register(inv));
    if (cmd == "unregister") return done(page_unregister(inv));
    return done(page_unregister_all(inv));
  }

  result<nlohmann::json> page_is_registered(const invocation& inv) {
    auto text = inv.string_arg("shortcut");
    if (!text) return std::unexpected(text.error());
    auto keys = parse_accelerator(*text);
    if (!keys) return fail(invalid_argument(inv.key(), "shortcut", keys.error().message));
    prune_dead_pages();
    return is_registered(*keys);
  }

  result<nlohmann::json> page_register(const invocation& inv) {
    auto texts = text_list_arg(inv, "shortcuts");
    if (!texts) return std::unexpected(texts.error());
    auto page = inv.channel_arg("handler");
    if (!page) return std::unexpected(page.error());
    prune_dead_pages();

    // All or nothing: check every text first, then grab, undoing this call's grabs on a failure.
    std::vector<std::string> names;
    for (const auto& text : *texts) {
      auto keys = parse_accelerator(text);
      if (!keys) return fail(invalid_argument(inv.key(), "shortcuts", keys.error().message));
      auto name = detail::format_accelerator(*keys);
      if (std::ranges::find(names, name) != names.end())
        return fail("hot key " + shown(text) + " is given twice");
      if (regs_.contains(name)) return fail("hot key " + shown(text) + " is already registered");
      names.push_back(std::move(name));
    }
    auto page_count =
        std::ranges::count_if(regs_, [](const auto& e) { return e.second.page_window.has_value(); });
    if (page_count + texts->size() > max_page_registrations)
      return fail("pages may register at most " + std::to_string(max_page_registrations) + " hot keys");

    std::vector<std::string> added;
    for (const auto& text : *texts) {
      auto r = add(text, inv.from().window_label, {}, *page);
      if (!r) {
        for (const auto& name : added)
          if (auto it = regs_.find(name); it != regs_.end()) remove(it);
        return std::unexpected(r.error());
      }
      added.push_back(std::move(*r));
    }
    return nullptr;
  }

  result<nlohmann::json> page_unregister(const invocation& inv) {
    auto texts = text_list_arg(inv, "shortcuts");
    if (!texts) return std::unexpected(texts.error());
    prune_dead_pages();
    // Pages release only what pages of their own window registered, never the application's keys.
    std::vector<reg_map::iterator> found;
    for (const auto& text : *texts) {
      auto keys = parse_accelerator(text);
      if (!keys) return fail(invalid_argument(inv.key(), "shortcuts", keys.error().message));
      auto it = regs_.find(detail::format_accelerator(*keys));
      if (it == regs_.end()) return fail("hot key " + shown(text) + " is not registered");
      if (it->second.page_window != inv.from().window_label)
        return fail("hot key " + shown(text) + " was not registered by this page");
      if (std::ranges::find(found, it) == found.end()) found.push_back(it);
    }
    for (auto it : found) remove(it);
    return nullptr;
  }

  result<nlohmann::json> page_unregister_all(const invocation& inv) {
    for (auto it = regs_.begin(); it != regs_.end();) {
      if (it->second.page_window == inv.from().window_label)
        remove(it++);
      else
        ++it;
    }
    return nullptr;
  }

  std::vector<std::string> initial_;
  shortcut_handler initial_handler_;
  std::optional<app> app_;
  GdkDisplay* display_ = nullptr;
  Display* dpy_ = nullptr;
  GdkWindow* root_window_ = nullptr;
  Window root_ = 0;
  modifier_masks masks_;
  bool detectable_repeat_ = false;
  bool filtering_ = false;
  GdkKeymap* keymap_ = nullptr;
  gulong keys_changed_ = 0;
  std::uint32_t last_id_ = 0;
  reg_map regs_;
};

}  // namespace

std::unique_ptr<global_shortcut_service> global_shortcut_service::create(
    std::vector<std::string> accelerators, shortcut_handler handler) {
  return std::make_unique<x11_shortcut_service>(std::move(accelerators), std::move(handler));
}

}  // namespace shell
