// The global-shortcut service: registrations, their owners, one press per hold, and the page
// commands. The keys themselves come from key backends (global_shortcut.hpp here): the display's
// system-wide one, and the focused window's keys for the application's keys that one refuses.
//
// Thread contract: everything here runs on the UI thread (backend deliveries, registration and
// the page commands, which the bridge routes there).

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/documents.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/global_shortcut.hpp"
#include "keys/accelerator.hpp"
#include "platform/services.hpp"
#include "web/service_scripts.hpp"

namespace shell {

namespace {

// A page may not grab the whole keyboard: a bound on one call here, and on each document's
// registrations in the document table.
constexpr std::size_t max_shortcuts_per_call = 32;

std::string shown(std::string_view s) {
  return detail::quote_text(s);
}

// One line for several failures; a message shared by several keys is said once.
std::string joined(const std::vector<detail::key_failure>& failures) {
  std::vector<std::string_view> said;
  std::string out;
  for (const auto& f : failures) {
    if (std::ranges::find(said, std::string_view(f.message)) != said.end()) continue;
    said.push_back(f.message);
    if (!out.empty()) out += "; ";
    out += f.message;
  }
  return out;
}

class shortcut_service final : public global_shortcut_service, private detail::key_sink {
 public:
  shortcut_service(global_shortcut_options options, detail::key_backend_makers backends)
      : options_(std::move(options)), backends_(std::move(backends)) {}
  ~shortcut_service() override { release_all(); }

  result<void> start(app& a) override {
    app_.emplace(a);
    SHELL_ASSERT_UI(*detail::app_state_of(a));
    running_ = std::make_shared<bool>(true);
    if (auto global = backends_.global(a, *this))
      global_ = std::move(*global);
    else
      no_global_ = global.error().message;
    local_ = backends_.window(a, *this);

    return add_app_keys(options_.keys, options_.handler);
  }

  void stop() override { release_all(); }

  std::string_view page_script() const override { return detail::service_script("/global_shortcut.js"); }

  bool is_registered(const shortcut& s) const override {
    return regs_.contains(detail::format_accelerator(s));
  }

  result<void> register_shortcut(std::string_view accelerator, shortcut_handler handler,
                                 std::string_view description) override {
    if (!handler) return fail(error_kind::invalid_argument, "no handler for hot key " + shown(accelerator));
    if (!running()) return fail(error_kind::unavailable, "the hot-key service is not running");
    return add_app_keys({hot_key{std::string(accelerator), std::string(description)}}, handler);
  }

  result<void> unregister_shortcut(std::string_view accelerator) override {
    auto keys = parse_accelerator(accelerator);
    if (!keys) return std::unexpected(keys.error());
    auto it = regs_.find(detail::format_accelerator(*keys));
    if (it == regs_.end())
      return fail(error_kind::not_found, "hot key " + shown(accelerator) + " is not registered");
    remove(it);
    return {};
  }

  result<void> set_active(std::string_view accelerator, bool on) override {
    if (!running()) return fail(error_kind::unavailable, "the hot-key service is not running");
    auto keys = parse_accelerator(accelerator);
    if (!keys) return std::unexpected(keys.error());
    auto it = regs_.find(detail::format_accelerator(*keys));
    if (it == regs_.end() || it->second.page_window || !it->second.switched)
      return fail(error_kind::invalid_argument,
                  "hot key " + shown(accelerator) + " is not one the application switches on and off");
    auto& r = it->second;
    if ((r.at != where::off) == on) return {};
    if (on) return switch_on(it->first);
    let_go(it->first, r);
    r.at = where::off;
    // Let go while held: its release would reach whoever has the key now.
    if (r.down) {
      r.down = false;
      deliver(it->first, r.id, shortcut_state::released);
    }
    return {};
  }

  std::vector<std::string> focus_only_keys() const override { return app_keys_refused(false); }
  std::vector<std::string> taken_keys() const override { return app_keys_refused(true); }

  bool handle(invocation& inv) override;

 private:
  enum class where { pending, global, local, off };

  struct registration {
    std::uint32_t id = 0;
    shortcut keys;
    std::string text;                         // as the registrant wrote it, for page messages
    std::optional<std::string> page_window;   // none: the application's own
    shortcut_handler handler;                 // the application's
    channel page;                             // a page's
    detail::document_table::token token = 0;  // a page's place in the document table
    std::string description;                  // as desktops show it
    where at = where::pending;
    bool switched = false;  // the application's, switched on and off; off at start
    bool refused = false;   // switched: the desktop refused it system-wide when last switched on
    bool taken = false;     // refused because another program holds it
    bool down = false;
  };
  using reg_map = std::map<std::string, registration>;  // by canonical accelerator text

  bool running() const { return running_ && *running_; }

  std::vector<std::string> app_keys_refused(bool taken) const {
    std::vector<std::string> out;
    for (const auto& [name, r] : regs_)
      if (!r.page_window && (r.switched ? r.refused : r.at == where::local) && r.taken == taken)
        out.push_back(r.text);
    return out;
  }

  std::string describe(const registration& r, std::string_view description) const {
    if (!description.empty()) return std::string(description);
    if (r.page_window && !options_.page_key_description.empty())
      return options_.page_key_description + " " + r.text;
    return r.text;
  }

  // Parses and checks a batch before anything is registered.
  result<std::vector<std::string>> check_new(const std::vector<std::string>& texts) const {
    std::vector<std::string> names;
    for (const auto& text : texts) {
      auto keys = parse_accelerator(text);
      if (!keys) return std::unexpected(keys.error());
      auto name = detail::format_accelerator(*keys);
      if (std::ranges::find(names, name) != names.end())
        return fail("hot key " + shown(text) + " is given twice");
      if (regs_.contains(name)) return fail("hot key " + shown(text) + " is already registered");
      names.push_back(std::move(name));
    }
    return names;
  }

  // Registers a batch and asks the system-wide backend for it; `done` gets the keys it refused
  // (all of them when there is none), at once or later.
  std::vector<detail::key_binding> insert(const std::vector<std::pair<std::string, std::string>>& keys,
                                          std::optional<std::string> page_window,
                                          const shortcut_handler& handler, const channel& page) {
    std::vector<detail::key_binding> batch;
    for (const auto& [text, description] : keys) {
      auto parsed = parse_accelerator(text);
      registration r;
      r.id = ++last_id_;
      r.keys = *parsed;
      r.text = text;
      r.page_window = page_window;
      r.handler = handler;
      r.page = page;
      auto name = detail::format_accelerator(*parsed);
      r.description = describe(r, description);
      batch.push_back({name, r.keys, text, r.description});
      regs_.emplace(std::move(name), std::move(r));
    }
    return batch;
  }

  void bind_global(std::vector<detail::key_binding> batch, detail::bind_done done) {
    if (batch.empty()) return done({});
    if (global_) return global_->bind(std::move(batch), std::move(done));
    std::vector<detail::key_failure> failures;
    std::string names;
    for (const auto& k : batch) names += (names.empty() ? "" : ", ") + shown(k.text);
    for (const auto& k : batch)
      failures.push_back({k.name, "hot keys " + names + " cannot be global: " + no_global_});
    done(std::move(failures));
  }

  // The application's keys: those the system-wide backend refuses act as window keys instead,
  // and are reported (as start()'s or register_shortcut()'s error when known at once). Switched
  // keys start off, bound nowhere.
  result<void> add_app_keys(const std::vector<hot_key>& keys, const shortcut_handler& handler) {
    std::vector<std::pair<std::string, std::string>> good;
    std::vector<std::string> switched;
    std::vector<detail::key_failure> bad;
    for (const auto& k : keys) {
      auto checked = check_new({k.accelerator});
      if (!checked) {
        bad.push_back({k.accelerator, checked.error().message});
        continue;
      }
      // Two texts of one batch naming the same key.
      auto dup = std::ranges::find_if(good, [&](const auto& g) {
        return detail::format_accelerator(*parse_accelerator(g.first)) == checked->front();
      });
      if (dup != good.end()) {
        bad.push_back({k.accelerator, "hot key " + shown(k.accelerator) + " is given twice"});
        continue;
      }
      good.emplace_back(k.accelerator, k.description);
      if (k.switched) switched.push_back(checked->front());
    }
    auto batch = insert(good, std::nullopt, handler, {});
    std::erase_if(batch, [&](const detail::key_binding& k) {
      if (std::ranges::find(switched, k.name) == switched.end()) return false;
      auto& r = regs_.at(k.name);
      r.switched = true;
      r.at = where::off;
      return true;
    });
    auto answered = std::make_shared<bool>(false);
    auto later = std::make_shared<std::vector<detail::key_failure>>();
    std::vector<std::pair<std::string, std::uint32_t>> ids;
    for (const auto& k : batch) ids.emplace_back(k.name, regs_.at(k.name).id);
    std::weak_ptr<bool> alive = running_;
    bind_global(batch, [this, alive, answered, later, ids, batch](std::vector<detail::key_failure> refused) {
      if (!alive.lock() || !running()) return;
      std::vector<detail::key_binding> to_local;
      for (const auto& [name, id] : ids) {
        auto it = regs_.find(name);
        if (it == regs_.end() || it->second.id != id) continue;
        auto failure = std::ranges::find_if(refused, [&](const auto& f) { return f.name == name; });
        const bool failed = failure != refused.end();
        it->second.at = failed ? where::local : where::global;
        it->second.taken = failed && failure->taken;
        if (failed)
          for (const auto& k : batch)
            if (k.name == name) to_local.push_back(k);
      }
      if (!to_local.empty()) local_->bind(std::move(to_local), [](std::vector<detail::key_failure>) {});
      if (refused.empty()) return;
      if (!*answered) {
        *later = std::move(refused);
      } else if (options_.on_late_failure) {
        app a = *app_;
        options_.on_late_failure(a, error{joined(refused)});
      }
    });
    *answered = true;
    bad.insert(bad.end(), later->begin(), later->end());
    if (!bad.empty()) return fail(joined(bad));
    return {};
  }

  // A switched key on: system-wide where the backend binds keys one by one, else in the focused
  // window. Refused system-wide, it acts in the focused window and the refusal is what it returns (or
  // goes to on_late_failure when it comes later).
  result<void> switch_on(const std::string& name) {
    auto& r = regs_.at(name);
    detail::key_binding binding{name, r.keys, r.text, r.description};
    if (!global_ || global_->session_bound()) {
      r.at = where::local;
      local_->bind({binding}, [](std::vector<detail::key_failure>) {});
      return {};
    }
    r.at = where::pending;
    auto answered = std::make_shared<bool>(false);
    auto refusal = std::make_shared<std::optional<std::string>>();
    std::weak_ptr<bool> alive = running_;
    global_->bind({binding}, [this, alive, answered, refusal, binding,
                              id = r.id](std::vector<detail::key_failure> refused) {
      if (!alive.lock() || !running()) return;
      auto it = regs_.find(binding.name);
      const bool same = it != regs_.end() && it->second.id == id;
      if (!same || it->second.at != where::pending) {
        // Switched off or released before the desktop replied; a later registration of the same
        // key keeps what it has.
        if (refused.empty() && (it == regs_.end() || same)) global_->unbind(binding.name);
        return;
      }
      it->second.refused = !refused.empty();
      it->second.taken = std::ranges::any_of(refused, [](const auto& f) { return f.taken; });
      if (refused.empty()) {
        it->second.at = where::global;
        return;
      }
      it->second.at = where::local;
      local_->bind({binding}, [](std::vector<detail::key_failure>) {});
      if (!*answered)
        *refusal = joined(refused);
      else if (options_.on_late_failure) {
        app a = *app_;
        options_.on_late_failure(a, error{joined(refused)});
      }
    });
    *answered = true;
    if (*refusal) return fail(**refusal);
    return {};
  }

  void let_go(const std::string& name, const registration& r) {
    if (r.at == where::off) return;
    if (r.at == where::local) {
      if (local_) local_->unbind(name);
    } else if (global_) {
      global_->unbind(name);
    }
  }

  void remove(reg_map::iterator it) {
    let_go(it->first, it->second);
    if (it->second.token && app_) detail::app_state_of(*app_)->documents.forget(it->second.token);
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

  // Dropping the backends lets go of every key at once (the portal's session closes with it),
  // rather than binding what is left again after each key.
  void release_all() {
    if (running_) *running_ = false;
    global_.reset();
    local_.reset();
    // The document table must not call back into a service that is gone.
    if (app_)
      for (const auto& [name, r] : regs_)
        if (r.token) detail::app_state_of(*app_)->documents.forget(r.token);
    regs_.clear();
  }

  // --- deliveries from the backends -----------------------------------------------------------

  void key_down(const std::string& name) override {
    auto it = regs_.find(name);
    // Held keys repeat their presses; only the first counts.
    if (it == regs_.end() || it->second.down) return;
    it->second.down = true;
    deliver(name, it->second.id, shortcut_state::pressed);
  }

  void key_up(const std::string& name) override {
    auto it = regs_.find(name);
    if (it == regs_.end() || !it->second.down) return;
    it->second.down = false;
    deliver(name, it->second.id, shortcut_state::released);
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

 public:
  // --- page commands, named by the table below ------------------------------------------------

  // Wraps a page command: none runs while the service is not running.
  template <detail::reply (shortcut_service::*run)(invocation&)>
  static detail::reply page_command(shortcut_service& self, invocation& inv) {
    if (!self.app_ || !self.running())
      return fail(error_kind::unavailable, "the hot-key service is not running");
    SHELL_ASSERT_UI(*detail::app_state_of(*self.app_));
    return (self.*run)(inv);
  }

  detail::reply page_is_registered(invocation& inv) {
    auto text = inv.string_arg("shortcut");
    if (!text) return std::move(text).error();
    auto keys = parse_accelerator(*text);
    if (!keys)
      return fail(error_kind::invalid_argument,
                  invalid_argument(inv.key(), "shortcut", keys.error().message));
    prune_dead_pages();
    return is_registered(*keys);
  }

  // All or nothing, answered once the system-wide backend has replied for every key.
  detail::reply page_register(invocation& inv) {
    auto texts = text_list_arg(inv, "shortcuts");
    if (!texts) return std::move(texts).error();
    auto page = inv.channel_arg("handler");
    if (!page) return std::move(page).error();
    prune_dead_pages();
    for (const auto& text : *texts) {
      auto keys = parse_accelerator(text);
      if (!keys)
        return fail(error_kind::invalid_argument,
                    invalid_argument(inv.key(), "shortcuts", keys.error().message));
      // Typing keys stay with the programs the player types into.
      if (auto allowed = detail::check_page_shortcut(*keys, text); !allowed)
        return fail(error_kind::refused, std::move(allowed.error().message));
    }
    auto names = check_new(*texts);
    if (!names) return std::move(names).error();
    auto owner = detail::owner_of(inv);
    if (auto room =
            detail::app_state_of(*app_)->documents.room(owner, detail::page_thing::hot_key, texts->size());
        !room)
      return std::move(room).error();

    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& text : *texts) keys.emplace_back(text, std::string());
    auto batch = insert(keys, inv.from().window_label, {}, *page);
    std::vector<std::pair<std::string, std::uint32_t>> ids;
    for (const auto& k : batch) ids.emplace_back(k.name, regs_.at(k.name).id);
    auto call = std::make_shared<invocation>(std::move(inv));
    std::weak_ptr<bool> alive = running_;
    bind_global(std::move(batch), [this, alive, call, ids, owner](std::vector<detail::key_failure> refused) {
      if (!alive.lock() || !running()) return call->reject("the hot-key service has stopped");
      auto& documents = detail::app_state_of(*app_)->documents;
      std::optional<error> lost;
      for (const auto& [name, id] : ids) {
        auto it = regs_.find(name);
        if (it == regs_.end() || it->second.id != id) continue;
        if (!refused.empty() || lost) {
          remove(it);
          continue;
        }
        it->second.at = where::global;
        // Let go of when the document goes, unless the page released it first.
        auto token = documents.add(owner, detail::page_thing::hot_key, [this, name, id] {
          auto found = regs_.find(name);
          if (found != regs_.end() && found->second.id == id) remove(found);
        });
        if (token) {
          it->second.token = *token;
        } else {
          lost = token.error();
          remove(it);
        }
      }
      if (!refused.empty()) return call->reject(joined(refused));
      if (lost) {
        // The document went (or filled up) while the desktop replied: none of this call's keys stay.
        for (const auto& [name, id] : ids)
          if (auto it = regs_.find(name); it != regs_.end() && it->second.id == id) remove(it);
        return call->reject(lost->message);
      }
      call->resolve();
    });
    return detail::deferred;
  }

  detail::reply page_unregister(invocation& inv) {
    auto texts = text_list_arg(inv, "shortcuts");
    if (!texts) return std::move(texts).error();
    prune_dead_pages();
    // Pages release only what pages of their own window registered, never the application's keys.
    std::vector<reg_map::iterator> found;
    for (const auto& text : *texts) {
      auto keys = parse_accelerator(text);
      if (!keys)
        return fail(error_kind::invalid_argument,
                    invalid_argument(inv.key(), "shortcuts", keys.error().message));
      auto it = regs_.find(detail::format_accelerator(*keys));
      if (it == regs_.end())
        return fail(error_kind::not_found, "hot key " + shown(text) + " is not registered");
      if (it->second.page_window != inv.from().window_label)
        return fail(error_kind::refused, "hot key " + shown(text) + " was not registered by this page");
      if (std::ranges::find(found, it) == found.end()) found.push_back(it);
    }
    for (auto it : found) remove(it);
    return nlohmann::json();
  }

 private:
  // A page's list of accelerator texts, bounded.
  static result<std::vector<std::string>> text_list_arg(const invocation& inv, std::string_view name) {
    const auto& args = inv.args();
    auto it = args.find(name);
    if (it == args.end() || it->is_null())
      return fail(error_kind::invalid_argument, invalid_argument(inv.key(), name, "missing"));
    if (!it->is_array())
      return fail(error_kind::invalid_argument,
                  invalid_argument(inv.key(), name, "expected a list of texts"));
    if (it->size() > max_shortcuts_per_call)
      return fail(error_kind::refused,
                  invalid_argument(inv.key(), name,
                                   "more than " + std::to_string(max_shortcuts_per_call) + " hot keys"));
    std::vector<std::string> out;
    for (const auto& v : *it) {
      if (!v.is_string())
        return fail(error_kind::invalid_argument,
                    invalid_argument(inv.key(), name, "expected a list of texts"));
      out.push_back(v.get<std::string>());
    }
    return out;
  }

  global_shortcut_options options_;
  detail::key_backend_makers backends_;
  std::optional<app> app_;
  std::shared_ptr<bool> running_;
  std::unique_ptr<detail::key_backend> global_;
  std::string no_global_;
  std::unique_ptr<detail::key_backend> local_;
  std::uint32_t last_id_ = 0;
  reg_map regs_;
};

using S = shortcut_service;
const detail::command<S> commands[] = {
    {"is_registered", S::page_command<&S::page_is_registered>},
    {"register", S::page_command<&S::page_register>},
    {"unregister", S::page_command<&S::page_unregister>},
};

bool shortcut_service::handle(invocation& inv) {
  return detail::dispatch<S>(*this, commands, inv);
}

}  // namespace

std::unique_ptr<global_shortcut_service> detail::make_global_shortcut_service(global_shortcut_options options,
                                                                              key_backend_makers backends) {
  return std::make_unique<shortcut_service>(std::move(options), std::move(backends));
}

std::unique_ptr<global_shortcut_service> global_shortcut_service::create(global_shortcut_options options) {
  return detail::make_global_shortcut_service(std::move(options),
                                              {platform::make_global_keys, platform::make_window_keys});
}

}  // namespace shell
