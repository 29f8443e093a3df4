/*
 * Checks how a page's request for a dialog, a print or the full screen is tied to the origin
 * behind it, and how often such requests get through. Text sent from a frame is parsed into a
 * report, reports wait until a request of the same kind and message takes one, and the origin and
 * address in it yield the name to show. The dialog budget and the print gate are driven with times
 * passed in by hand, so nothing here sleeps. The last tests cover the name for full screen and the
 * two frame scripts.
 */
#include "web/page_asks.hpp"

#include <gtest/gtest.h>

#include "bridge/page_scripts.hpp"

namespace shell::detail {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using clock = std::chrono::steady_clock;

TEST(FrameReport, ParsesWhatTheWatcherSends) {
  struct row {
    std::string text;
    bool ok;
    ask_kind kind;
    bool top;
    std::string detail;
  };
  // The first three line breaks end the kind, the address and the origin; the rest depends on the
  // kind. Dialogs and prints begin it with 1 or 0 for the top frame, so "1hello" gives top and
  // "hello", and later line breaks stay in the message. Full screen takes a word such as "own"
  // instead, and pointer takes nothing.
  const row rows[] = {
      {"alert\nhttps://a.test/x\nhttps://a.test\n1hello", true, ask_kind::alert, true, "hello"},
      {"prompt\nhttps://a.test/\nnull\n0two\nlines", true, ask_kind::prompt, false, "two\nlines"},
      // The engine's message ends at a NUL, and so does what is matched with it.
      {"confirm\nhttps://a.test/\nhttps://a.test\n0ab\0cd"s, true, ask_kind::confirm, false, "ab"},
      {"print\nhttps://a.test/\nhttps://a.test\n1", true, ask_kind::print, true, ""},
      {"fullscreen\nhttps://a.test/\nhttps://a.test\nown", true, ask_kind::fullscreen, false, "own"},
      {"pointer\nhttps://a.test/\nhttps://a.test\n", true, ask_kind::pointer, false, ""},
      {"alert\nhttps://a.test/\nhttps://a.test\nhello", false, {}, false, ""},  // no frame flag
      {"fullscreen\nhttps://a.test/\nhttps://a.test\nall", false, {}, false, ""},
      {"call\nhttps://a.test/\nhttps://a.test\n1x", false, {}, false, ""},
      {"alert\nhttps://a.test/", false, {}, false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = parse_frame_report(r.text);
    // A mismatch ends the whole test here, so the fields below are read just for rows that expect
    // a report.
    ASSERT_EQ(got.has_value(), r.ok);
    if (!got) continue;
    EXPECT_EQ(got->kind, r.kind);
    EXPECT_EQ(got->top, r.top);
    EXPECT_EQ(got->detail, r.detail);
  }
}

TEST(AskerName, IsTheOriginOrTheAddressOfAnOpaqueOne) {
  struct row {
    std::string origin, href, name;
  };
  // Names come out in one form: the host in lower case and https's default port 443 dropped, while
  // 8443 stays. An origin of "null" or "" falls back to the address, and a data: or about: address
  // has no origin to give, so the name is empty.
  const row rows[] = {
      {"https://evil.test", "https://evil.test/ad?x=1", "https://evil.test"},
      {"https://evil.test:8443", "https://evil.test:8443/", "https://evil.test:8443"},
      {"https://EVIL.test:443", "https://evil.test/", "https://evil.test"},
      // A sandboxed frame: its address names it.
      {"null", "https://evil.test/boxed.html", "https://evil.test"},
      {"null", "data:text/html,<script>alert(1)</script>", ""},
      {"null", "about:srcdoc", ""},
      {"vlmr://localhost", "vlmr://localhost/index.html", "vlmr://localhost"},
      {"", "https://www.korvane.com/vlmr/client/login.php", "https://www.korvane.com"},
  };
  for (const auto& r : rows) EXPECT_EQ(asker_name(r.origin, r.href), r.name) << r.origin << " " << r.href;
  EXPECT_EQ(with_name("{} 显示", "https://a.test"), "https://a.test 显示");
  EXPECT_EQ(bounded_text("ab", 2), "ab");
  // The limit counts bytes: 显 takes three in UTF-8, so the text has four and is over 3. The cut
  // moves back to just after the a, and the ellipsis comes on top of the limit.
  EXPECT_EQ(bounded_text("a显", 3), "a…");  // never half a character
}

TEST(Announcements, OnlyTheLatestFreshMatchingReportNamesARequest) {
  const auto t = clock::now();
  auto report = [](ask_kind k, std::string origin, std::string detail) {
    return frame_report{k, origin + "/x", origin, false, std::move(detail)};
  };
  // Must stay longer than reported_message_chars, or the row with a long message's start would
  // compare the message with itself.
  const std::string long_message(600, 'm');
  struct row {
    const char* what;
    std::vector<frame_report> reports;
    std::chrono::milliseconds age;
    ask_kind kind;
    std::string message;
    std::optional<std::string> origin;
  };
  // A report as long as reported_message_chars matches by the start of the message, because it may
  // have been cut there. A shorter one must match in full, so "mm" does not name a message of 600
  // characters.
  const row rows[] = {
      {"the report just before",
       {report(ask_kind::alert, "https://a.test", "hi")},
       0ms,
       ask_kind::alert,
       "hi",
       "https://a.test"},
      {"the latest of several",
       {report(ask_kind::alert, "https://game.test", "hi"), report(ask_kind::alert, "https://ad.test", "hi")},
       0ms,
       ask_kind::alert,
       "hi",
       "https://ad.test"},
      // A report whose request never came names no later one.
      {"an older report",
       {report(ask_kind::alert, "https://game.test", "hi"),
        report(ask_kind::confirm, "https://ad.test", "x")},
       0ms,
       ask_kind::alert,
       "hi",
       std::nullopt},
      {"another kind",
       {report(ask_kind::confirm, "https://a.test", "hi")},
       0ms,
       ask_kind::alert,
       "hi",
       std::nullopt},
      {"another text",
       {report(ask_kind::alert, "https://a.test", "hi")},
       0ms,
       ask_kind::alert,
       "hi!",
       std::nullopt},
      {"too old",
       {report(ask_kind::alert, "https://a.test", "hi")},
       2500ms,
       ask_kind::alert,
       "hi",
       std::nullopt},
      {"none", {}, 0ms, ask_kind::alert, "hi", std::nullopt},
      {"a long message's start",
       {report(ask_kind::prompt, "https://a.test", long_message.substr(0, reported_message_chars))},
       0ms,
       ask_kind::prompt,
       long_message,
       "https://a.test"},
      {"a short report of a longer message",
       {report(ask_kind::prompt, "https://a.test", "mm")},
       0ms,
       ask_kind::prompt,
       long_message,
       std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    announcements a;
    // The reports of a row share one time, so the order of adding alone decides which is the
    // latest.
    for (const auto& rep : r.reports) a.add(rep, t);
    auto got = a.take(r.kind, r.message, t + r.age);
    EXPECT_EQ(got ? std::optional(got->origin) : std::nullopt, r.origin);
    // Taken or not, the reports are gone: nothing names a later request.
    EXPECT_FALSE(a.take(r.kind, r.message, t + r.age));
  }
}

TEST(DialogBudget, AFewAtOnceThenOneAMinuteAndWholeForTheNextDocument) {
  dialog_budget b;
  const auto t = clock::now();
  const document_ref page{"main", 7};
  for (std::size_t i = 0; i < dialog_budget::burst; ++i) EXPECT_TRUE(b.take(page, t + 1s)) << i;
  EXPECT_FALSE(b.take(page, t + 2s));
  EXPECT_FALSE(b.take(page, t + 60s));  // a minute after the last one taken from a full budget
  // The minute runs from the burst at 1 s; the refusals at 2 s and 60 s did not restart it. One
  // dialog is earned by now, and taking it leaves nothing for 62 s.
  EXPECT_TRUE(b.take(page, t + 61s));
  EXPECT_FALSE(b.take(page, t + 62s));
  // Another window's page has a budget of its own; the window's next document a whole one.
  EXPECT_TRUE(b.take({"other", 7}, t + 62s));
  for (std::size_t i = 0; i < dialog_budget::burst; ++i) EXPECT_TRUE(b.take({"main", 8}, t + 62s)) << i;
  EXPECT_FALSE(b.take({"main", 8}, t + 62s));
  // A long quiet time fills it up again, never beyond a few.
  for (std::size_t i = 0; i < dialog_budget::burst; ++i) EXPECT_TRUE(b.take({"main", 8}, t + 3600s)) << i;
  // At one a minute, the 3538 seconds since the last burst would earn 58; the refusal right after
  // burst takes shows the cap.
  EXPECT_FALSE(b.take({"main", 8}, t + 3600s));
}

// Each open verdict holds the gate until done() is called. The openings at 0, 2 and 3 s fill the
// minute; the busy answer at 1 s did not count, or the ask at 3 s would have been refused.
TEST(PrintGate, OneAtATimeAndAFewAMinute) {
  print_gate g;
  const auto t = clock::now();
  EXPECT_EQ(g.ask(t), print_gate::verdict::open);
  EXPECT_EQ(g.ask(t + 1s), print_gate::verdict::busy);
  g.done();
  EXPECT_EQ(g.ask(t + 2s), print_gate::verdict::open);
  g.done();
  EXPECT_EQ(g.ask(t + 3s), print_gate::verdict::open);
  g.done();
  EXPECT_EQ(g.ask(t + 4s), print_gate::verdict::too_many);
  // The refusal at 4 s neither held the gate nor counted: with it, 2, 3 and 4 s would still fill
  // the minute.
  EXPECT_EQ(g.ask(t + 60s), print_gate::verdict::open);  // the first has left the minute
}

// An "own" report outranks "frame" ones, and the first "own" stays when another follows. With
// "frame" reports alone the latest gives the name.
TEST(FullscreenNaming, TheDocumentWhoseOwnElementTookTheScreen) {
  auto fs = [](std::string origin, std::string detail) {
    return frame_report{ask_kind::fullscreen, origin + "/", origin, false, std::move(detail)};
  };
  fullscreen_naming n;
  EXPECT_FALSE(n.name());
  // The page's element is the frame; the frame's own document asked.
  n.add(fs("https://game.test", "frame"));
  EXPECT_EQ(n.name(), "https://game.test");
  n.add(fs("https://ad.test", "own"));
  n.add(fs("https://game.test", "own"));
  EXPECT_EQ(n.name(), "https://ad.test");
  n.reset();
  n.add(fs("https://game.test", "frame"));
  n.add(fs("https://ad.test", "frame"));
  EXPECT_EQ(n.name(), "https://ad.test");
}

TEST(FrameScripts, AreNamedAfterTheApplication) {
  const script_names names("vlmr");
  EXPECT_EQ(frames_world(names), "vlmr_frames");
  auto watch = frame_watch_script(names);
  // The message handler bears the same name as the frames world, so the two have to change
  // together.
  EXPECT_NE(watch.find("messageHandlers.vlmr_frames"), std::string::npos);
  EXPECT_NE(watch.find("'vlmr:ask'"), std::string::npos);
  EXPECT_EQ(watch.find("__"), std::string::npos);
  auto guard = frame_guard_script(names);
  EXPECT_NE(guard.find("'vlmr:ask'"), std::string::npos);
  EXPECT_EQ(guard.find("__"), std::string::npos);
}

}  // namespace
}  // namespace shell::detail
