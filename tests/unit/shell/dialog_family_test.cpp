// The dialog family's rules on a fake toolkit: pages' dialogs one at a time in the order asked,
// each answered with what the player chose, a bound on those waiting, dialogs of a page that goes
// dropped or closed, the texts and buttons a call makes, and the end of the service.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/call.hpp"
#include "core/app_state.hpp"
#include "families/dialog.hpp"

namespace {

namespace d = shell::detail;
using names = std::vector<std::string>;
using json = nlohmann::json;

// A dialog the fake toolkit has open.
struct open_dialog {
  d::dialog_toolkit::handle handle;
  std::string parent;
  std::optional<shell::message_dialog> message;  // none: a file chooser
  std::optional<d::file_options> file;
  bool save = false;
  std::function<void(bool)> message_done;
  std::function<void(shell::result<json>)> file_done;
};

struct toolkit_log {
  std::vector<open_dialog> open;           // in the order opened; answered ones leave
  std::vector<shell::message_dialog> ran;  // run_message's
  names closed;                            // "close <n>" / "close all"
  int opened = 0;
  bool ok = true;  // what run_message answers

  // The player answers the oldest open dialog.
  void answer(bool ok) {
    ASSERT_FALSE(open.empty());
    auto dlg = std::move(open.front());
    open.erase(open.begin());
    ASSERT_TRUE(dlg.message_done);
    dlg.message_done(ok);
  }
  void choose(json paths) {
    ASSERT_FALSE(open.empty());
    auto dlg = std::move(open.front());
    open.erase(open.begin());
    ASSERT_TRUE(dlg.file_done);
    dlg.file_done(std::move(paths));
  }
};

class fake_toolkit final : public d::dialog_toolkit {
 public:
  explicit fake_toolkit(std::shared_ptr<toolkit_log> log) : log_(std::move(log)) {}

  bool run_message(const shell::message_dialog& dlg) override {
    log_->ran.push_back(dlg);
    return log_->ok;
  }
  handle open_message(const shell::message_dialog& dlg, std::string_view parent,
                      std::function<void(bool)> done) override {
    auto h = static_cast<handle>(++log_->opened);
    log_->open.push_back({h, std::string(parent), dlg, std::nullopt, false, std::move(done), {}});
    return h;
  }
  handle open_file_chooser(const d::file_options& o, bool save, std::string_view parent,
                           std::function<void(shell::result<json>)> done) override {
    auto h = static_cast<handle>(++log_->opened);
    log_->open.push_back({h, std::string(parent), std::nullopt, o, save, {}, std::move(done)});
    return h;
  }
  // As the close box would: the callback hears a dismissal.
  void close(handle h) override {
    log_->closed.push_back("close " + std::to_string(h));
    for (auto it = log_->open.begin(); it != log_->open.end(); ++it) {
      if (it->handle != h) continue;
      auto dlg = std::move(*it);
      log_->open.erase(it);
      if (dlg.message_done) dlg.message_done(false);
      if (dlg.file_done) dlg.file_done(json());
      return;
    }
  }
  void close_all() override {
    log_->closed.push_back("close all");
    auto all = std::move(log_->open);
    log_->open.clear();
    for (auto& dlg : all) {
      if (dlg.message_done) dlg.message_done(false);
      if (dlg.file_done) dlg.file_done(json());
    }
  }

 private:
  std::shared_ptr<toolkit_log> log_;
};

shell::message_dialog titled(std::string message) {
  shell::message_dialog dlg;
  dlg.title = "T";
  dlg.message = std::move(message);
  return dlg;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    state->ui_thread = std::this_thread::get_id();
    state->ctx.config.product_name = "Vellmora";
    service = d::make_dialog_service([log = log](const shell::app&) -> std::unique_ptr<d::dialog_toolkit> {
      return std::make_unique<fake_toolkit>(log);
    });
    ASSERT_TRUE(service->start(a));
  }

  // A page command as the bridge routes it; its answer is added to `answers` under `tag`.
  void call(const std::string& command, json args, const std::string& tag = "", std::string window = "main",
            std::uint64_t document = 1) {
    auto c = std::make_shared<d::call_state>();
    c->app = state;
    c->key = "plugin:dialog|" + command;
    c->command = command;
    c->args = std::move(args);
    c->from = {window, window, "https://www.korvane.com/vlmr/client/main.php", false, false};
    c->document = document;
    c->respond = [this, tag](bool ok, std::string text) {
      answers.push_back(tag + (tag.empty() ? "" : ": ") + (ok ? "ok " : "error ") + text);
    };
    shell::invocation inv(c);
    ASSERT_TRUE(service->handle(inv));
  }

  names answers;  // first: what goes after it may answer as it goes
  std::shared_ptr<d::app_state> state = std::make_shared<d::app_state>();
  shell::app a = d::app_of(state);
  std::shared_ptr<toolkit_log> log = std::make_shared<toolkit_log>();
  std::unique_ptr<shell::dialog_service> service;
};

TEST_F(Dialogs, PagesDialogsShowOneAtATimeInTheOrderAsked) {
  call("confirm", {{"message", "Leave?"}}, "a");
  call("message", {{"message", "Saved"}}, "b", "side", 2);
  call("open", {{"options", {{"multiple", true}}}}, "c");
  call("ask", {{"message", "Sure?"}}, "d");
  ASSERT_EQ(log->open.size(), 1u);
  EXPECT_EQ(log->open[0].message->message, "Leave?");
  EXPECT_EQ(log->open[0].parent, "main");  // above the calling window

  log->answer(true);
  EXPECT_EQ(answers, names{"a: ok true"});
  ASSERT_EQ(log->open.size(), 1u);
  EXPECT_EQ(log->open[0].parent, "side");
  log->answer(true);
  ASSERT_EQ(log->open.size(), 1u);
  ASSERT_TRUE(log->open[0].file);
  EXPECT_TRUE(log->open[0].file->multiple);
  EXPECT_FALSE(log->open[0].save);
  log->choose(json::array({"/home/p/a.png", "/home/p/b.png"}));
  log->answer(false);
  EXPECT_EQ(answers,
            (names{"a: ok true", "b: ok null", R"(c: ok ["/home/p/a.png","/home/p/b.png"])", "d: ok false"}));
  EXPECT_TRUE(log->open.empty());
}

TEST_F(Dialogs, BeyondSixteenWaitingTheyAreRefused) {
  for (int i = 0; i < 18; ++i) call("message", {{"message", "n" + std::to_string(i)}}, std::to_string(i));
  // One shown, sixteen waiting, the last refused at once.
  EXPECT_EQ(log->opened, 1);
  EXPECT_EQ(answers, names{"17: error too many dialogs are waiting to be shown"});
  log->answer(true);
  call("message", {{"message", "again"}}, "again");  // room again
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], "0: ok null");
}

// A page that goes loses its dialogs: those waiting never show, the one shown closes, and the next
// page's dialog comes up.
TEST_F(Dialogs, DialogsOfAPageThatGoesAreDroppedOrClosed) {
  call("confirm", {{"message", "one"}}, "one", "main", 1);
  call("confirm", {{"message", "two"}}, "two", "main", 1);
  call("confirm", {{"message", "other"}}, "other", "side", 5);
  call("confirm", {{"message", "three"}}, "three", "main", 1);
  state->documents.end({"main", 1});
  EXPECT_EQ(log->closed, names{"close 1"});
  ASSERT_EQ(log->open.size(), 1u);
  EXPECT_EQ(log->open[0].message->message, "other");
  log->answer(true);
  EXPECT_EQ(log->opened, 2);  // "two" and "three" never showed
  EXPECT_TRUE(log->open.empty());
  // Each of the gone page's calls was answered, with a dismissal or a drop.
  EXPECT_EQ(answers.size(), 4u);
  EXPECT_NE(std::ranges::find(answers, "other: ok true"), answers.end());
  EXPECT_NE(std::ranges::find(answers, "one: ok false"), answers.end());
}

TEST_F(Dialogs, TextsAndButtonsOfEachCall) {
  struct row {
    const char* command;
    json args;
    std::string title, message;
    std::optional<std::string> ok, cancel;
    shell::message_kind kind = shell::message_kind::info;
  };
  const std::vector<row> rows = {
      {"ask", {{"message", "m"}}, "Vellmora", "m", "Yes", "No"},
      {"confirm",
       {{"message", "m"}, {"title", "T"}, {"kind", "warning"}},
       "T",
       "m",
       "Ok",
       "Cancel",
       shell::message_kind::warning},
      {"confirm",
       {{"message", "m"}, {"okButtonLabel", "Go"}, {"cancelButtonLabel", "Stay"}},
       "Vellmora",
       "m",
       "Go",
       "Stay"},
      {"message",
       {{"message", "m"}, {"kind", "error"}},
       "Vellmora",
       "m",
       std::nullopt,
       std::nullopt,
       shell::message_kind::error},
      // The page's own alert and confirm boxes say who asks, in the shell's words.
      {"message",
       {{"message", "hi"}, {"box", true}, {"title", "ignored"}},
       "https://www.korvane.com says",
       "hi",
       "OK",
       std::nullopt},
      {"confirm", {{"message", "hi"}, {"box", true}}, "https://www.korvane.com says", "hi", "OK", "Cancel"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.args.dump());
    call(r.command, r.args);
    ASSERT_EQ(log->open.size(), 1u);
    const auto& m = *log->open[0].message;
    EXPECT_EQ(m.title, r.title);
    EXPECT_EQ(m.message, r.message);
    EXPECT_EQ(m.ok_label, r.ok);
    EXPECT_EQ(m.cancel_label, r.cancel);
    EXPECT_EQ(m.kind, r.kind);
    log->answer(true);
  }
}

TEST_F(Dialogs, BadArgumentsAreRefusedBeforeAnythingShows) {
  struct row {
    const char* command;
    json args;
    std::string error;  // the start of the answer's text
  };
  const std::vector<row> rows = {
      {"message", json::object(), "invalid args `message`"},
      {"message", {{"message", 3}}, "invalid args `message`"},
      {"message",
       {{"message", std::string("a\0b", 3)}},
       "invalid args `message` for command "
       "`plugin:dialog|message`: contains a NUL character"},
      {"message", {{"message", std::string(64 * 1024 + 1, 'x')}}, "invalid args `message`"},
      {"confirm", {{"message", "m"}, {"kind", "fatal"}}, "invalid args `kind`"},
      {"open", {{"options", "x"}}, "invalid args `options`"},
      {"open", {{"options", {{"multiple", "yes"}}}}, "invalid args `options`"},
      {"save",
       {{"options", {{"filters", {{{"name", "Images"}, {"extensions", {"png", "a/b"}}}}}}}},
       "invalid args `options` for command `plugin:dialog|save`: a filter extension must be"},
      {"open", {{"options", {{"filters", {{{"name", "Images"}}}}}}}, "invalid args `options`"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.args.dump().substr(0, 80));
    answers.clear();
    call(r.command, r.args);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with("error " + r.error)) << answers[0];
  }
  EXPECT_EQ(log->opened, 0);
}

// A page's own boxes come from a budget per window: past it they answer at once, showing nothing.
TEST_F(Dialogs, PageBoxesPastTheirBudgetShowNothing) {
  for (int i = 0; i < 5; ++i) {
    call("message", {{"message", "m"}, {"box", true}});
    log->answer(true);
  }
  answers.clear();
  call("message", {{"message", "m"}, {"box", true}});
  call("confirm", {{"message", "m"}, {"box", true}});
  EXPECT_EQ(answers, (names{"ok null", "ok false"}));
  EXPECT_TRUE(log->open.empty());
  call("message", {{"message", "m"}, {"box", true}}, "", "side", 2);  // another window has its own
  EXPECT_EQ(log->open.size(), 1u);
}

TEST_F(Dialogs, TheApplicationsDialogsAndTheEnd) {
  log->ok = false;
  EXPECT_FALSE(service->blocking_show(titled("run")));
  ASSERT_EQ(log->ran.size(), 1u);
  EXPECT_EQ(log->ran[0].message, "run");
  std::vector<bool> heard;
  service->show(titled("shown"), [&](bool ok) { heard.push_back(ok); });
  call("confirm", {{"message", "page"}}, "page");  // the application's dialog does not hold pages back
  call("confirm", {{"message", "waiting"}}, "waiting");
  ASSERT_EQ(log->open.size(), 2u);
  EXPECT_EQ(log->open[0].parent, "");  // the application's has no parent

  service->stop();
  // Every open dialog is dismissed, the waiting one dropped, and nothing more opens.
  EXPECT_EQ(log->closed, names{"close all"});
  EXPECT_EQ(heard, std::vector<bool>{false});
  EXPECT_EQ(log->opened, 2);
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_NE(std::ranges::find(answers, "page: ok false"), answers.end());
  answers.clear();
  call("confirm", {{"message", "late"}});
  EXPECT_EQ(answers, names{"error the dialog service is not running"});
  EXPECT_FALSE(service->blocking_show(titled("late")));
  EXPECT_EQ(log->ran.size(), 1u);
}

}  // namespace
