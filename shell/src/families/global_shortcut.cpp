// The "global-shortcut" family: system-wide hot keys of the application and of pages, over the
// display server's key grabs.
//
// Thread contract: everything here runs on the UI thread (key events, registration and the page
// commands, which are moved there when they arrive elsewhere).

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/global_shortcut.hpp"

#include "accelerator.hpp"
#include "app_state.hpp"
#include "bridge/documents.hpp"
#include "global_shortcut.hpp"
#include "service_scripts.hpp"

namespace shell {

namespace {

using detail::key_grabs;

// A page may not grab the whole keyboard: a bound on one call here, and on each document's
// registrations in the document table.
constexpr std::size_t max_shortcuts_per_call = 32;

constexpr std::array page_commands = {std::string_view("is_registered"), std::string_view("register"),
                                      std::string_view("unregister"), std::string_view("unregister_all")};

std::string shown(std::string_view s) {
  return detail::quote_text(s);
}

class shortcut_family final : public global_shortcut_service {
 public:
  shortcut_family(std::vector<std::string> accelerators, shortcut_handler handler)
      : initial_(std::move(accelerators)), initial_handler_(std::move(handler)) {}
  ~shortcut_family() override { release_all(); }

  result<void> start(app& a) override {
    app_.emplace(a);
    SHELL_ASSERT_UI(*a.state());
    auto grabs =
        key_grabs::create([this](const std::string& name, shortcut_state state) { deliver(name, state); });
    if (!grabs) return std::unexpected(grabs.error());
    grabs_ = std::move(*grabs);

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
    if (!app_ || !grabs_) {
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
    std::string text;                         // as the registrant wrote it, for page messages
    std::optional<std::string> page_window;   // none: the application's own
    shortcut_handler handler;                 // the application's
    channel page;                             // a page's
    detail::document_table::token token = 0;  // a page's place in the document table
  };
  using reg_map = std::map<std::string, registration>;  // by canonical accelerator text

  result<std::string> add(std::string_view text, std::optional<std::string> page_window,
                          shortcut_handler handler, channel page) {
    if (!grabs_) return fail("the hot-key service is not running");
    auto keys = parse_accelerator(text);
    if (!keys) return std::unexpected(keys.error());
    std::string name = detail::format_accelerator(*keys);
    if (regs_.contains(name)) return fail("hot key " + shown(text) + " is already registered");
    if (auto g = grabs_->grab(name, *keys, text); !g) return std::unexpected(g.error());
    registration r;
    r.id = ++last_id_;
    r.keys = *keys;
    r.text = std::string(text);
    r.page_window = std::move(page_window);
    r.handler = std::move(handler);
    r.page = std::move(page);
    regs_.emplace(name, std::move(r));
    return name;
  }

  void remove(reg_map::iterator it) {
    if (grabs_) grabs_->ungrab(it->first);
    if (it->second.token && app_) app_->state()->documents.forget(it->second.token);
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
    grabs_.reset();
  }

  // Handlers may re-enter (register, unregister, run a nested loop), so nothing is held across
  // the call and the registration is looked up again afterwards.
  void deliver(const std::string& name, shortcut_state state) {
    auto it = regs_.find(name);
    if (it == regs_.end()) return;
    std::uint32_t id = it->second.id;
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
    if (!grabs_) return inv.reject("the hot-key service is not running");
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
    auto& documents = app_->state()->documents;
    auto owner = detail::owner_of(inv);
    if (auto room = documents.room(owner, detail::page_thing::hot_key, texts->size()); !room)
      return std::unexpected(room.error());

    std::vector<std::string> added;
    for (const auto& text : *texts) {
      auto r = add(text, inv.from().window_label, {}, *page);
      if (r) {
        // Ungrabbed when the document goes, unless the page released it first.
        auto id = regs_.at(*r).id;
        auto token = documents.add(owner, detail::page_thing::hot_key, [this, name = *r, id] {
          auto it = regs_.find(name);
          if (it != regs_.end() && it->second.id == id) remove(it);
        });
        if (token) {
          regs_.at(*r).token = *token;
        } else {
          remove(regs_.find(*r));
          r = std::unexpected(token.error());
        }
      }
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
  std::unique_ptr<key_grabs> grabs_;
  std::uint32_t last_id_ = 0;
  reg_map regs_;
};

}  // namespace

std::unique_ptr<global_shortcut_service> global_shortcut_service::create(
    std::vector<std::string> accelerators, shortcut_handler handler) {
  return std::make_unique<shortcut_family>(std::move(accelerators), std::move(handler));
}

}  // namespace shell
