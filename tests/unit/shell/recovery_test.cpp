#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "web/recovery.hpp"

namespace {

// The game's status scheme, as the host configures it: the addresses below are the ones pages see.
const std::string scheme = vlmr::app_config().names.status_scheme;

using namespace std::chrono_literals;
using shell::detail::crash_backoff;
using ms = std::chrono::milliseconds;

struct crash_case {
  const char* what;
  std::vector<std::chrono::seconds> ends;  // since the first
  std::vector<std::optional<ms>> waits;    // what each end answers
};

class CrashBackoff : public ::testing::TestWithParam<crash_case> {};

TEST_P(CrashBackoff, WaitsLongerThenStops) {
  const auto& c = GetParam();
  crash_backoff backoff;
  const auto start = crash_backoff::clock::now();
  for (std::size_t i = 0; i < c.ends.size(); ++i)
    EXPECT_EQ(backoff.on_end(start + c.ends[i]), c.waits[i]) << c.what << ", end " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CrashBackoff,
    ::testing::Values(
        // A page that ends its process on every load: twice more, then the player decides.
        crash_case{"every load", {0s, 1s, 5s, 6s}, {ms(0), ms(3s), std::nullopt, std::nullopt}},
        // Ends far enough apart never stop the reloads, but the waits grow.
        crash_case{"spread", {0s, 40s, 100s, 170s, 240s}, {ms(0), ms(3s), ms(15s), ms(1min), ms(1min)}},
        // A page that ran for five minutes starts afresh.
        crash_case{"stable", {0s, 2s, 400s, 401s}, {ms(0), ms(3s), ms(0), ms(3s)}}));

TEST(RetrySchedule, GrowsToTwoMinutesAndStartsAgainAfterReset) {
  shell::detail::retry_schedule s;
  std::vector<ms> got;
  for (int i = 0; i < 8; ++i) got.push_back(s.next());
  EXPECT_EQ(got, (std::vector<ms>{3s, 6s, 12s, 24s, 48s, 96s, 120s, 120s}));
  s.reset();
  EXPECT_EQ(s.next(), ms(3s));
}

TEST(StatusPage, ShowsAddressAndDetailAsTextOnly) {
  shell::shell_texts texts;
  texts.language = "zh-CN";
  texts.unreachable_title = "无法连接";
  auto html = shell::detail::status_page_html(scheme, texts, shell::detail::status_kind::unreachable,
                                              "https://h/?a=\"><script>x()</script>", "<b>refused</b>");
  EXPECT_NE(html.find("lang=\"zh-CN\""), std::string::npos);
  EXPECT_NE(html.find("<title>无法连接</title>"), std::string::npos);
  EXPECT_NE(html.find("href=\"vlmr-status://local/retry\""), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
}

TEST(StatusPage, IsOneLineWithEachPlaceholderFilledOnce) {
  shell::shell_texts texts;
  texts.failed_title = "{{body}}";
  auto html = shell::detail::status_page_html(scheme, texts, shell::detail::status_kind::failed,
                                              "https://h/{{title}}", "{{address}}");
  // Served as the one line the page's file is joined into.
  EXPECT_EQ(html.find('\n'), std::string::npos);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">")) << html;
  EXPECT_TRUE(html.ends_with("</main></body></html>")) << html;
  // What the texts hold is shown as written, never filled in again; every placeholder of the page is.
  EXPECT_NE(html.find("<title>{{body}}</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p class=\"detail\">{{address}}<br>https://h/{{title}}</p>"), std::string::npos)
      << html;
  std::size_t placeholders = 0;
  for (auto at = html.find("{{"); at != std::string::npos; at = html.find("{{", at + 2)) ++placeholders;
  EXPECT_EQ(placeholders, 4u) << html;  // the title twice, the detail and the address
}

TEST(StatusPage, AddressesOfItsOwnScheme) {
  using namespace shell::detail;
  EXPECT_TRUE(is_status_address(scheme, status_address(scheme, status_kind::crashed)));
  EXPECT_TRUE(is_status_address(scheme, "VLMR-STATUS://local/retry"));
  EXPECT_TRUE(is_retry_address(scheme, retry_address(scheme)));
  EXPECT_FALSE(is_retry_address(scheme, "vlmr-status://local/retry?x"));
  EXPECT_FALSE(is_status_address(scheme, "vlmr-statusx://local/"));
  EXPECT_FALSE(is_status_address(scheme, "https://www.korvane.com/vlmr-status://local/retry"));
}

}  // namespace

// The page's text is escaped as GLib's markup escaping does it, whose output notification servers
// and the status page were made for.
TEST(StatusPage, EscapesTextAsGlibMarkupEscaping) {
  const std::vector<std::string> texts = {
      "",
      "plain text, 中文",
      "<b>&amp;\"'</b>",
      "tab\tline\nreturn\r",
      std::string("\x01\x08\x0b\x0c\x0e\x1f\x7f"),
      "\u0080\u0084\u0085\u0086\u009f\u00a0\u00ff",
      std::string("ends\0here", 9),
  };
  for (const auto& text : texts) {
    gchar* glib = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    EXPECT_EQ(shell::detail::escape_markup(text), std::string(glib)) << text;
    g_free(glib);
  }
}
