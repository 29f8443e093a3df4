// The hot-key service's rules on fake key backends: where each key is bound (system-wide, in the
// focused window, nowhere), what the application and pages hear of refusals, one press per hold,
// switching keys on and off, and pages' keys, which are all or nothing and die with their page.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/call.hpp"
#include "core/app_state.hpp"
#include "families/global_shortcut.hpp"
#include "keys/accelerator.hpp"
#include "shell/global_shortcut.hpp"

namespace {

namespace d = shell::detail;
using names = std::vector<std::string>;

// What one fake backend is told to do and what it was asked. Shared with the test, so that it
// outlives the backend the service drops.
struct keys_script {
  std::map<std::string, bool> refuse;  // key name -> taken by another program
  bool answers_later = false;          // bind answers when the test says, as the portal does
  bool session_bound = false;
  names bound, unbound;
  std::vector<std::pair<std::vector<d::key_failure>, d::bind_done>> waiting;
  d::key_sink* sink = nullptr;
  bool dropped = false;

  void answer_waiting() {
    auto w = std::move(waiting);
    waiting.clear();
    for (auto& [failures, done] : w) done(std::move(failures));
  }
};

class fake_keys final : public d::key_backend {
 public:
  fake_keys(std::shared_ptr<keys_script> s, d::key_sink& sink) : s_(std::move(s)) { s_->sink = &sink; }
  ~fake_keys() override {
    s_->dropped = true;
    s_->sink = nullptr;
  }

  void bind(std::vector<d::key_binding> keys, d::bind_done done) override {
    std::vector<d::key_failure> failures;
    for (const auto& k : keys) {
      auto r = s_->refuse.find(k.name);
      if (r == s_->refuse.end())
        s_->bound.push_back(k.name);
      else
        failures.push_back({k.name, k.text + " refused", r->second});
    }
    if (s_->answers_later)
      s_->waiting.emplace_back(std::move(failures), std::move(done));
    else
      done(std::move(failures));
  }
  void unbind(const std::string& name) override { s_->unbound.push_back(name); }
  bool session_bound() const override { return s_->session_bound; }

 private:
  std::shared_ptr<keys_script> s_;
};

class HotKeys : public ::testing::Test {
 protected:
  void SetUp() override { state->ui_thread = std::this_thread::get_id(); }

  shell::result<void> start(std::vector<shell::hot_key> keys) {
    shell::global_shortcut_options o;
    o.keys = std::move(keys);
    o.handler = [this](shell::app&, const shell::shortcut& s, shell::shortcut_state st) {
      heard.push_back(d::format_accelerator(s) + (st == shell::shortcut_state::pressed ? " down" : " up"));
    };
    o.on_late_failure = [this](shell::app&, const shell::error& e) { late.push_back(e.message); };
    d::key_backend_makers makers;
    makers.global = [this](shell::app&, d::key_sink& sink) -> shell::result<std::unique_ptr<d::key_backend>> {
      if (no_global) return shell::fail(*no_global);
      return std::make_unique<fake_keys>(global, sink);
    };
    makers.window = [this](shell::app&, d::key_sink& sink) -> std::unique_ptr<d::key_backend> {
      return std::make_unique<fake_keys>(window, sink);
    };
    service = d::make_global_shortcut_service(std::move(o), std::move(makers));
    return service->start(a);
  }

  // A page command of the family as the bridge routes it; its answer lands in `answers`.
  void call(const std::string& command, nlohmann::json args, std::uint64_t document = 1) {
    auto c = std::make_shared<d::call_state>();
    c->app = state;
    c->key = "plugin:global-shortcut|" + command;
    c->command = command;
    c->args = std::move(args);
    c->from = {"main", "main", "https://www.korvane.com/vlmr/client/main.php", false, false};
    c->document = document;
    c->respond = [this](bool ok, std::string text) { answers.push_back((ok ? "ok " : "error ") + text); };
    shell::invocation inv(c);
    auto handled = service->handle(inv);
    ASSERT_TRUE(handled);
  }

  names heard, late, answers;  // first: what goes after it may answer as it goes
  std::shared_ptr<d::app_state> state = std::make_shared<d::app_state>();
  shell::app a = d::app_of(state);
  std::shared_ptr<keys_script> global = std::make_shared<keys_script>();
  std::shared_ptr<keys_script> window = std::make_shared<keys_script>();
  std::optional<std::string> no_global;  // the system-wide backend's error, when it has none
  std::unique_ptr<shell::global_shortcut_service> service;
};

// The application's keys at start: each is bound system-wide, or in the focused window when the
// desktop refuses it, and start() says which were refused.
TEST_F(HotKeys, ApplicationKeysGoWhereTheDesktopLetsThem) {
  struct row {
    const char* name;
    std::map<std::string, bool> refuse;
    std::optional<std::string> no_global;
    names keys;
    std::string error;  // of start(); empty: none
    names global, window, focus_only, taken;
  };
  const std::vector<row> rows = {
      {"AllGiven", {}, {}, {"F11", "Escape"}, "", {"f11", "escape"}, {}, {}, {}},
      {"OneRefused",
       {{"alt+a", false}},
       {},
       {"F11", "Alt+A"},
       "Alt+A refused",
       {"f11"},
       {"alt+a"},
       {"Alt+A"},
       {}},
      {"OneTaken", {{"f11", true}}, {}, {"F11", "Escape"}, "F11 refused", {"escape"}, {"f11"}, {}, {"F11"}},
      // Two refusals with one message are said once.
      {"NoSystemWideKeys",
       {},
       "no X11 display",
       {"F11", "Escape"},
       "hot keys \"F11\", \"Escape\" cannot be global: no X11 display",
       {},
       {"f11", "escape"},
       {"Escape", "F11"},  // by key name
       {}},
      // A bad or repeated key is refused alone; the others stay.
      {"Unparsable", {}, {}, {"F11", "Ctrl+Nokey"}, "unknown key \"Nokey\"", {"f11"}, {}, {}, {}},
      {"GivenTwice", {}, {}, {"F11", "f11"}, "hot key \"f11\" is given twice", {"f11"}, {}, {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    global = std::make_shared<keys_script>();
    window = std::make_shared<keys_script>();
    global->refuse = r.refuse;
    no_global = r.no_global;
    std::vector<shell::hot_key> keys;
    for (const auto& k : r.keys) keys.push_back({k, ""});
    auto started = start(keys);
    if (r.error.empty()) {
      EXPECT_TRUE(started) << started.error().message;
    } else {
      ASSERT_FALSE(started);
      EXPECT_NE(started.error().message.find(r.error), std::string::npos) << started.error().message;
    }
    EXPECT_EQ(global->bound, r.global);
    EXPECT_EQ(window->bound, r.window);
    EXPECT_EQ(service->focus_only_keys(), r.focus_only);
    EXPECT_EQ(service->taken_keys(), r.taken);
    for (const auto& k : r.global) EXPECT_TRUE(service->is_registered(*shell::parse_accelerator(k))) << k;
  }
}

// The portal answers after start(): its refusals go to on_late_failure and the key moves to the
// focused window.
TEST_F(HotKeys, LateRefusalsAreReportedAndFallBackToTheWindow) {
  global->answers_later = true;
  global->refuse = {{"alt+a", false}};
  ASSERT_TRUE(start({{"F11", ""}, {"Alt+A", ""}}));
  EXPECT_TRUE(window->bound.empty());
  EXPECT_TRUE(late.empty());
  global->answer_waiting();
  EXPECT_EQ(late, names{"Alt+A refused"});
  EXPECT_EQ(window->bound, names{"alt+a"});
  EXPECT_EQ(service->focus_only_keys(), names{"Alt+A"});
}

TEST_F(HotKeys, AHeldKeyIsOnePressAndOneRelease) {
  ASSERT_TRUE(start({{"F11", ""}, {"Alt+A", ""}}));
  auto& sink = *global->sink;
  sink.key_up("f11");  // a release with no press
  for (int i = 0; i < 3; ++i) sink.key_down("f11");
  sink.key_down("alt+a");
  sink.key_up("f11");
  sink.key_up("f11");
  sink.key_down("ctrl+q");  // not ours
  sink.key_up("alt+a");
  sink.key_down("f11");
  EXPECT_EQ(heard, (names{"f11 down", "alt+a down", "f11 up", "alt+a up", "f11 down"}));
}

// A switched key is bound nowhere until switched on; on, it is system-wide where the backend binds
// keys one by one, else in the focused window.
TEST_F(HotKeys, SwitchedKeysBindOnlyWhileOn) {
  struct row {
    const char* name;
    bool session_bound;
    bool refused;
    names global, window;
    bool error;
  };
  const std::vector<row> rows = {
      {"SystemWide", false, false, {"alt+a"}, {}, false},
      {"RefusedActsInTheWindow", false, true, {}, {"alt+a"}, true},
      {"SessionBoundStaysInTheWindow", true, false, {}, {"alt+a"}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    global = std::make_shared<keys_script>();
    window = std::make_shared<keys_script>();
    global->session_bound = r.session_bound;
    if (r.refused) global->refuse = {{"alt+a", false}};
    ASSERT_TRUE(start({{"Alt+A", "", true}}));
    EXPECT_TRUE(global->bound.empty());
    EXPECT_TRUE(window->bound.empty());
    EXPECT_TRUE(service->focus_only_keys().empty());

    auto on = service->set_active("alt+A", true);
    EXPECT_EQ(!on, r.error);
    EXPECT_EQ(global->bound, r.global);
    EXPECT_EQ(window->bound, r.window);
    EXPECT_EQ(service->focus_only_keys(), r.refused ? names{"Alt+A"} : names{});
    EXPECT_TRUE(service->set_active("Alt+A", true));  // already on: nothing more
    EXPECT_EQ(global->bound.size() + window->bound.size(), 1u);

    EXPECT_TRUE(service->set_active("Alt+A", false));
    EXPECT_EQ(global->unbound, r.global);
    EXPECT_EQ(window->unbound, r.window);
  }
  // Only the application's switched keys switch.
  ASSERT_TRUE(start({{"F11", ""}}));
  auto plain = service->set_active("F11", false);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, shell::error_kind::invalid_argument);
  EXPECT_EQ(service->set_active("F12", true).error().kind, shell::error_kind::invalid_argument);
}

TEST_F(HotKeys, SwitchingOffWhileHeldReleasesTheKey) {
  ASSERT_TRUE(start({{"Alt+A", "", true}}));
  ASSERT_TRUE(service->set_active("Alt+A", true));
  global->sink->key_down("alt+a");
  ASSERT_TRUE(service->set_active("Alt+A", false));
  global->sink->key_up("alt+a");  // the release goes to whoever has the key now
  EXPECT_EQ(heard, (names{"alt+a down", "alt+a up"}));
}

// A switch the portal answers after it was switched off again lets the key go.
TEST_F(HotKeys, ALateBindOfAKeySwitchedOffIsLetGo) {
  global->answers_later = true;
  ASSERT_TRUE(start({{"Alt+A", "", true}}));
  ASSERT_TRUE(service->set_active("Alt+A", true));
  ASSERT_TRUE(service->set_active("Alt+A", false));
  const auto before = global->unbound.size();
  global->answer_waiting();
  EXPECT_EQ(global->unbound.size(), before + 1);
  EXPECT_EQ(global->unbound.back(), "alt+a");
  EXPECT_TRUE(window->bound.empty());
}

TEST_F(HotKeys, RegisterAndUnregisterAtRunTime) {
  global->refuse = {{"alt+b", false}};
  ASSERT_TRUE(start({{"F11", ""}}));
  std::vector<std::string> got;
  auto handler = [&](shell::app&, const shell::shortcut& s, shell::shortcut_state) { got.push_back(s.key); };
  EXPECT_TRUE(service->register_shortcut("Ctrl+K", handler));
  auto twice = service->register_shortcut("control+k", handler);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "hot key \"control+k\" is already registered");
  EXPECT_EQ(service->register_shortcut("Ctrl+J", nullptr).error().kind, shell::error_kind::invalid_argument);
  // Refused system-wide: an error, and the key acts in the focused window.
  EXPECT_FALSE(service->register_shortcut("Alt+B", handler));
  EXPECT_EQ(window->bound, names{"alt+b"});
  global->sink->key_down("control+k");
  window->sink->key_down("alt+b");
  EXPECT_EQ(got, (names{"k", "b"}));

  EXPECT_TRUE(service->unregister_shortcut("Ctrl+K"));
  EXPECT_TRUE(service->unregister_shortcut("Alt+B"));
  EXPECT_EQ(global->unbound, names{"control+k"});
  EXPECT_EQ(window->unbound, names{"alt+b"});
  EXPECT_FALSE(service->is_registered(*shell::parse_accelerator("Ctrl+K")));
  EXPECT_EQ(service->unregister_shortcut("Ctrl+K").error().kind, shell::error_kind::not_found);
  global->sink->key_down("control+k");
  EXPECT_EQ(got.size(), 2u);

  // Stopped: both backends are dropped (letting go of every key) and nothing more registers.
  service->stop();
  EXPECT_TRUE(global->dropped);
  EXPECT_TRUE(window->dropped);
  EXPECT_EQ(service->register_shortcut("Ctrl+L", handler).error().kind, shell::error_kind::unavailable);
}

// A page's keys: answered once the desktop has answered for all of them, all or nothing, and let
// go when the page goes.
TEST_F(HotKeys, PageKeysAreAllOrNothing) {
  global->answers_later = true;
  global->refuse = {{"control+shift+y", false}};
  ASSERT_TRUE(start({}));
  call("register", {{"shortcuts", {"Ctrl+Shift+Z", "Ctrl+Shift+Y"}}, {"handler", "__CHANNEL__:4"}});
  EXPECT_TRUE(answers.empty());  // the desktop has not answered
  global->answer_waiting();
  EXPECT_EQ(answers, names{"error Ctrl+Shift+Y refused"});
  // The key the desktop gave is let go with the refused one.
  EXPECT_FALSE(service->is_registered(*shell::parse_accelerator("Ctrl+Shift+Z")));
  EXPECT_EQ(global->unbound, (names{"control+shift+z", "control+shift+y"}));

  answers.clear();
  call("register", {{"shortcuts", {"Ctrl+Shift+X"}}, {"handler", "__CHANNEL__:3"}});
  global->answer_waiting();
  EXPECT_EQ(answers, names{"ok null"});
  EXPECT_TRUE(service->is_registered(*shell::parse_accelerator("Ctrl+Shift+X")));
  // The document went: its key goes with it.
  state->documents.end({"main", 1});
  EXPECT_FALSE(service->is_registered(*shell::parse_accelerator("Ctrl+Shift+X")));
  EXPECT_EQ(global->unbound.back(), "control+shift+x");
}

TEST_F(HotKeys, PageCommandsRefuseWhatAPageMayNotTake) {
  ASSERT_TRUE(start({{"F11", ""}}));
  struct row {
    const char* command;
    nlohmann::json args;
    std::string answer;  // its start
  };
  nlohmann::json many = nlohmann::json::array();
  for (int i = 1; i <= 33; ++i) many.push_back("Ctrl+Alt+F" + std::to_string(i % 24 + 1));
  const std::vector<row> rows = {
      {"register", {{"shortcuts", {"Ctrl+C"}}, {"handler", "__CHANNEL__:1"}}, "error "},
      {"register", {{"shortcuts", {"A"}}, {"handler", "__CHANNEL__:1"}}, "error "},
      {"register", {{"shortcuts", many}, {"handler", "__CHANNEL__:1"}}, "error invalid args `shortcuts`"},
      {"register", {{"shortcuts", {"Ctrl+Shift+Q"}}}, "error invalid args `handler`"},
      {"register",
       {{"shortcuts", {"Ctrl+Shift+Q", "ctrl+shift+q"}}, {"handler", "__CHANNEL__:1"}},
       "error hot key \"ctrl+shift+q\" is given twice"},
      {"register", {{"shortcuts", "Ctrl+Shift+Q"}, {"handler", "__CHANNEL__:1"}}, "error invalid args"},
      // The application's keys are not the pages'.
      {"register",
       {{"shortcuts", {"F11"}}, {"handler", "__CHANNEL__:1"}},
       "error hot key \"F11\" is already"},
      {"unregister", {{"shortcuts", {"F11"}}}, "error hot key \"F11\" was not registered by this page"},
      {"unregister", {{"shortcuts", {"Ctrl+Shift+Q"}}}, "error hot key \"Ctrl+Shift+Q\" is not registered"},
      {"is_registered", {{"shortcut", "F11"}}, "ok true"},
      {"is_registered", {{"shortcut", "Ctrl+Nokey"}}, "error invalid args `shortcut`"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.args.dump());
    answers.clear();
    call(r.command, r.args);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with(r.answer)) << answers[0];
  }
  EXPECT_EQ(global->bound, names{"f11"});  // nothing a page asked for reached the desktop
}

// A press for a page that has gone (a unit test has no page at all) lets its key go, and a call
// still waiting for the desktop when the service stops is answered.
TEST_F(HotKeys, KeysOfGonePagesAreLetGo) {
  ASSERT_TRUE(start({}));
  call("register", {{"shortcuts", {"Ctrl+Shift+X"}}, {"handler", "__CHANNEL__:3"}});
  ASSERT_EQ(answers, names{"ok null"});
  global->sink->key_down("control+shift+x");
  EXPECT_EQ(global->unbound, names{"control+shift+x"});
  EXPECT_FALSE(service->is_registered(*shell::parse_accelerator("Ctrl+Shift+X")));

  global->answers_later = true;
  answers.clear();
  call("register", {{"shortcuts", {"Ctrl+Shift+W"}}, {"handler", "__CHANNEL__:4"}});
  service->stop();
  global->answer_waiting();  // what a backend still held
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].starts_with("error ")) << answers[0];
  answers.clear();
  call("is_registered", {{"shortcut", "F11"}});
  EXPECT_EQ(answers, names{"error the hot-key service is not running"});
}

}  // namespace
