// The notification family's rules on a fake bus: what a page sends and how it is answered, which
// notifications a page sees and may close, what the server's closed and action events change, the
// cap on notifications showing, and the end of the service.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/call.hpp"
#include "core/app_state.hpp"
#include "families/notification.hpp"

namespace {

namespace d = shell::detail;
using names = std::vector<std::string>;
using json = nlohmann::json;

struct bus_log {
  std::string app_name, desktop_entry;
  d::notification_bus::events on;
  std::vector<d::notification_text> sent;
  std::vector<std::function<void(shell::result<std::uint32_t>)>> waiting;  // sends not answered
  std::vector<std::uint32_t> closed;
  int made = 0;
  bool stopped = false;
  std::uint32_t next_id = 100;

  // The server answers the oldest send waiting, with an id or an error.
  void answer(shell::result<std::uint32_t> id) {
    ASSERT_FALSE(waiting.empty());
    auto done = std::move(waiting.front());
    waiting.erase(waiting.begin());
    done(std::move(id));
  }
  void answer() { answer(next_id++); }
  void answer_all() {
    while (!waiting.empty()) answer();
  }
};

class fake_bus final : public d::notification_bus {
 public:
  explicit fake_bus(std::shared_ptr<bus_log> log) : log_(std::move(log)) {}
  void send(const d::notification_text& n, std::function<void(shell::result<std::uint32_t>)> done) override {
    if (log_->stopped) return done(shell::fail("stopped"));
    log_->sent.push_back(n);
    log_->waiting.push_back(std::move(done));
  }
  void close(std::uint32_t id) override { log_->closed.push_back(id); }
  void stop() override { log_->stopped = true; }

 private:
  std::shared_ptr<bus_log> log_;
};

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    state->ui_thread = std::this_thread::get_id();
    state->ctx.config.product_name = "Vellmora";
    state->ctx.config.identifier = "vlmr.korvane.com";
    service = d::make_notification_service(
        [log = log](std::string app_name, std::string entry,
                    d::notification_bus::events on) -> std::unique_ptr<d::notification_bus> {
          ++log->made;
          log->app_name = std::move(app_name);
          log->desktop_entry = std::move(entry);
          log->on = std::move(on);
          return std::make_unique<fake_bus>(log);
        });
    ASSERT_TRUE(service->start(a));
  }

  // A page command of document `document` of window main; its answer is added to `answers`.
  void call(const std::string& command, json args, std::uint64_t document = 1) {
    auto c = std::make_shared<d::call_state>();
    c->app = state;
    c->key = "plugin:notification|" + command;
    c->command = command;
    c->args = std::move(args);
    c->from = {"main", "main", "https://www.korvane.com/vlmr/client/main.php", false, false};
    c->document = document;
    c->respond = [this](bool ok, std::string text) { answers.push_back((ok ? "ok " : "error ") + text); };
    shell::invocation inv(c);
    ASSERT_TRUE(service->handle(inv));
  }

  // The ids a document lists as showing.
  std::string active(std::uint64_t document = 1) {
    answers.clear();
    call("get_active", json::object(), document);
    if (answers.size() != 1) return "<no answer>";
    auto list = json::parse(answers[0].substr(3));
    std::string ids;
    for (const auto& n : list) ids += (ids.empty() ? "" : " ") + std::to_string(n.at("id").get<int>());
    return ids;
  }

  names answers;  // first: what goes after it may answer as it goes
  std::shared_ptr<d::app_state> state = std::make_shared<d::app_state>();
  shell::app a = d::app_of(state);
  std::shared_ptr<bus_log> log = std::make_shared<bus_log>();
  std::unique_ptr<shell::notification_service> service;
};

TEST_F(Notifications, ASendIsAnsweredWithTheServersId) {
  EXPECT_EQ(log->made, 0);  // the bus is made on first use
  call("notify", {{"options", {{"title", "Boss"}, {"body", "<b>here</b>"}, {"icon", "dialog-warning"}}}});
  ASSERT_EQ(log->made, 1);
  EXPECT_EQ(log->app_name, "Vellmora");
  EXPECT_EQ(log->desktop_entry, "vlmr.korvane.com");
  ASSERT_EQ(log->sent.size(), 1u);
  EXPECT_EQ(log->sent[0].title, "Boss");
  EXPECT_EQ(log->sent[0].body, "<b>here</b>");
  EXPECT_EQ(log->sent[0].icon, "dialog-warning");
  EXPECT_TRUE(answers.empty());  // until the server answers
  log->answer(7);
  EXPECT_EQ(answers, names{"ok 7"});

  answers.clear();
  call("show", {{"title", "Again"}});  // the options may be the arguments themselves
  log->answer(shell::fail("the server went away"));
  EXPECT_EQ(answers, names{"error the server went away"});
  EXPECT_EQ(active(), "7");  // a failed send shows nothing
  EXPECT_EQ(log->made, 1);

  // The application's own: the product's icon, and no page lists it.
  service->notify_player("Vellmora", "is hidden");
  ASSERT_EQ(log->sent.size(), 3u);
  EXPECT_EQ(log->sent[2].icon, "vlmr.korvane.com");
  log->answer(8);
  EXPECT_EQ(active(), "7");
}

TEST_F(Notifications, WhatAPageMaySend) {
  struct row {
    json options;
    std::string error;  // empty: sent
  };
  const std::vector<row> rows = {
      {{{"title", "t"}}, ""},
      {{{"title", std::string(1024, 't')}, {"body", std::string(16 * 1024, 'b')}}, ""},
      {json::object(), "a notification needs a title"},
      {{{"title", 3}}, "`title` must be text"},
      {{{"title", std::string(1025, 't')}}, "`title` is longer than 1024 bytes"},
      {{{"title", "t"}, {"body", std::string(16 * 1024 + 1, 'b')}}, "`body` is longer than 16384 bytes"},
      {{{"title", std::string("a\0b", 3)}}, "`title` holds a NUL character"},
      // An icon path or address would have the server read files for the page.
      {{{"title", "t"}, {"icon", "/etc/passwd"}}, "`icon` must be an icon name, not a path or address"},
      {{{"title", "t"}, {"icon", "file:icon"}}, "`icon` must be an icon name, not a path or address"},
      {{{"title", "t"}, {"schedule", {{"at", 1}}}},
       "scheduled notifications are not available on this desktop"},
      {"title", "the notification options must be an object"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.options.dump().substr(0, 80));
    answers.clear();
    const auto before = log->sent.size();
    call("notify", {{"options", r.options}});
    if (r.error.empty()) {
      EXPECT_EQ(log->sent.size(), before + 1);
      log->answer_all();
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_TRUE(answers[0].starts_with("ok ")) << answers[0];
    } else {
      EXPECT_EQ(log->sent.size(), before);
      EXPECT_EQ(answers, names{"error " + r.error});
    }
  }
}

// Each page sees and closes only its own notifications; the server's closed event takes one off
// the list, and its events for another program's notifications change nothing.
TEST_F(Notifications, APageSeesAndClosesItsOwnOnly) {
  call("notify", {{"title", "a"}}, 1);
  call("notify", {{"title", "b"}}, 1);
  call("notify", {{"title", "c"}}, 2);  // another document of the window: a reload
  log->answer(10);
  log->answer(11);
  log->answer(12);
  EXPECT_EQ(active(1), "10 11");
  EXPECT_EQ(active(2), "12");

  call("remove_active", {{"notifications", {10, {{"id", 12}}, 999}}}, 1);
  EXPECT_EQ(log->closed, std::vector<std::uint32_t>{10});  // not 12, not another program's 999
  EXPECT_EQ(active(1), "11");
  log->on.closed(11);
  log->on.closed(555);
  log->on.action(555, "default");
  EXPECT_EQ(active(1), "");
  EXPECT_EQ(active(2), "12");
  call("cancel", json::object(), 2);  // none named: all its own
  EXPECT_EQ(log->closed, (std::vector<std::uint32_t>{10, 12}));
  EXPECT_EQ(active(2), "");

  answers.clear();
  call("remove_active", {{"notifications", {-1}}});
  call("remove_active", {{"notifications", 3}});
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) EXPECT_TRUE(answer.starts_with("error invalid args `notifications`"));
}

// Sends not yet answered count against the cap like those showing; a batch is all or none.
TEST_F(Notifications, AtMostTwoHundredFiftySixShowAndABatchIsAllOrNone) {
  json batch = json::array();
  for (int i = 0; i < 32; ++i) batch.push_back({{"title", "n" + std::to_string(i)}});
  for (int i = 0; i < 8; ++i) call("batch", {{"notifications", batch}});
  EXPECT_EQ(log->sent.size(), 256u);
  call("notify", {{"title", "one more"}});
  EXPECT_EQ(answers, names{"error too many notifications are showing: the limit is 256"});
  log->answer_all();
  EXPECT_EQ(answers.size(), 9u);
  answers.clear();
  log->on.closed(100);
  log->on.closed(101);
  call("batch", {{"notifications", json::array({{{"title", "x"}}, {{"title", "y"}}, {{"title", "z"}}})}});
  EXPECT_EQ(answers, names{"error too many notifications are showing: the limit is 256"});
  EXPECT_EQ(log->sent.size(), 256u);

  // One failure fails the batch.
  log->on.closed(102);
  answers.clear();
  call("batch", {{"notifications", json::array({{{"title", "x"}}, {{"title", "y"}}, {{"title", "z"}}})}});
  log->answer();
  log->answer(shell::fail("refused by the server"));
  log->answer();
  EXPECT_EQ(answers, names{"error refused by the server"});

  answers.clear();
  call("batch", {{"notifications", json::array({{{"title", "ok"}}, {{"body", "no title"}}})}});
  batch.push_back({{"title", "33rd"}});
  call("batch", {{"notifications", batch}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].starts_with("error invalid args `notifications`")) << answers[0];
  EXPECT_EQ(answers[1],
            "error invalid args `notifications` for command `plugin:notification|batch`: "
            "more than 32 notifications");
}

// Listeners die with the page that made them; a document's events go to its listeners only. (No
// page is shown here, so what reaches a page is seen end to end; what is seen here is who is
// told.)
TEST_F(Notifications, ListenersBelongToTheirDocument) {
  struct row {
    json args;
    std::string answer;
  };
  const std::vector<row> rows = {
      {{{"event", "actionPerformed"}, {"handler", "__CHANNEL__:1"}}, "ok null"},
      {{{"event", "notification"}, {"handler", "__CHANNEL__:2"}}, "ok null"},
      {{{"event", "clicked"}, {"handler", "__CHANNEL__:3"}}, "error invalid args `event`"},
      {{{"event", "notification"}}, "error invalid args `handler`"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.dump());
    answers.clear();
    call("register_listener", r.args);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with(r.answer)) << answers[0];
  }
  EXPECT_EQ(state->documents.count({"main", 1}, d::page_thing::notification_listener), 2u);
  state->documents.end({"main", 1});
  EXPECT_EQ(state->documents.count({"main", 1}, d::page_thing::notification_listener), 0u);
  // An ended document makes none.
  answers.clear();
  call("register_listener", rows[0].args);
  EXPECT_TRUE(answers[0].starts_with("error ")) << answers[0];
}

TEST_F(Notifications, StoppedNothingMoreIsSent) {
  call("notify", {{"title", "before"}});
  service->stop();
  EXPECT_TRUE(log->stopped);
  log->answer(3);  // an answer already on its way still lands
  answers.clear();
  call("notify", {{"title", "after"}});
  EXPECT_EQ(answers, names{"error stopped"});

  // A service stopped before its first send makes its bus stopped.
  auto other = std::make_shared<bus_log>();
  service = d::make_notification_service([other](std::string, std::string, d::notification_bus::events) {
    ++other->made;
    return std::unique_ptr<d::notification_bus>(std::make_unique<fake_bus>(other));
  });
  ASSERT_TRUE(service->start(a));
  service->stop();
  answers.clear();
  call("notify", {{"title", "after"}});
  EXPECT_EQ(other->made, 1);
  EXPECT_EQ(answers, names{"error stopped"});
}

}  // namespace
