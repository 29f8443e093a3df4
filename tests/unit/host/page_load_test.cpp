#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/encoding.hpp"
#include "config.hpp"
#include "page_load.hpp"

namespace {

struct page_case {
  const char* name;  // of the case in test names
  const char* url;
  bool client;
  std::optional<std::string> designation;  // of the query, when the page is a client page
};

class ClientPage : public ::testing::TestWithParam<page_case> {};

TEST_P(ClientPage, DetectsClientAndServer) {
  const auto& c = GetParam();
  auto url = shell::url::parse(c.url);
  ASSERT_TRUE(url) << c.url;
  EXPECT_EQ(vlmr::is_client_page(*url), c.client) << c.url;
  if (c.client) {
    EXPECT_EQ(vlmr::server_designation(url->query.value_or("")), c.designation) << c.url;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ClientPage,
    ::testing::Values(
        page_case{"GamePageWithoutServer", "https://h/vlmr/client/game.php?is_client=1", true, std::nullopt},
        page_case{"ServerAfterOtherFields", "https://h/g?a=1&is_client=1&domain=s12", true, "12"},
        page_case{"FlagInsideAnotherFieldCounts", "https://h/g?this_client=10", true, std::nullopt},
        page_case{"FlagOnlyInFragment", "https://h/g?x=1#is_client=1", false, std::nullopt},
        page_case{"FlagOnlyInPath", "https://h/is_client=1/g", false, std::nullopt},
        page_case{"NoQuery", "https://h/g", false, std::nullopt},
        page_case{"EncodedEqualsSign", "https://h/g?is_client%3D1", false, std::nullopt},
        page_case{"ServerOfOnlyLetterS", "https://h/g?is_client=1&domain=ss", true, ""},
        page_case{"LettersOtherThanSKept", "https://h/g?is_client=1&domain=S1s2", true, "S12"},
        page_case{"FirstServerWins", "https://h/g?is_client=1&domain=s3&domain=s4", true, "3"},
        page_case{"FieldNamesAreCaseSensitive", "https://h/g?is_client=1&Domain=s5", true, std::nullopt},
        page_case{"EncodedServer", "https://h/g?is_client=1&domain=s%37", true, "7"},
        page_case{"PlusIsSpaceAndEmptyFieldsSkipped", "https://h/g?is_client=1&&domain=s+8&", true, " 8"},
        page_case{"ServerWithoutValue", "https://h/g?is_client=1&domain", true, ""}),
    [](const ::testing::TestParamInfo<page_case>& info) { return std::string(info.param.name); });

TEST(ClientPage, OnlyTheGamesOwnSiteCounts) {
  const auto host = shell::url::parse(vlmr::site())->host;
  const std::pair<std::string, bool> rows[] = {
      {vlmr::site() + "/vlmr/client/game.php?is_client=1", true},
      {"https://" + host + ":443/g?is_client=1", true},
      {"http://" + host + "/g?is_client=1", false},
      {"https://" + host + ":8443/g?is_client=1", false},
      {"https://sub." + host + "/g?is_client=1", false},
      {"https://login.provider.example/cb?is_client=1&domain=s66", false},
  };
  for (const auto& [address, game] : rows) {
    auto url = shell::url::parse(address);
    ASSERT_TRUE(url) << address;
    EXPECT_EQ(vlmr::of_game_site(*url), game) << address;
  }
}

TEST(Title, ComposedByteForByte) {
  EXPECT_EQ(vlmr::compose_title("9", "T"),
            "\xE5\x8F\x8C\xE7\xBA\xBF"  // 双线
            "9"
            "\xE6\x9C\x8D - T - Korvane"  // 服
            "\xE6\xB8\xB8\xE6\x88\x8F"    // 游戏
            "   |   "
            "\xE5\xB0\x8F\xE6\x8F\x90\xE7\xA4\xBA\xEF\xBC\x9A"                    // 小提示：
            "1.F11\xE9\x94\xAE\xE8\xBF\x9B\xE5\x85\xA5\xE5\x85\xA8\xE5\xB1\x8F"   // 键进入全屏
            "/Esc\xE9\x94\xAE\xE5\x8F\x96\xE6\xB6\x88\xE5\x85\xA8\xE5\xB1\x8F. "  // 键取消全屏.
            "2.Alt + A \xE4\xB8\xBA\xE8\x80\x81\xE6\x9D\xBF\xE9\x94\xAE. "        // 为老板键.
            "3.\xE6\x8C\x89"
            "Ctrl+R\xE9\x94\xAE\xE5\x88\xB7\xE6\x96\xB0\xE6\xB8\xB8\xE6\x88\x8F.");  // 按…键刷新游戏.
  EXPECT_TRUE(vlmr::compose_title("", "Vellmora").starts_with("双线服 - Vellmora - "));
}

std::size_t characters(std::string_view utf8) {
  return std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; });
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// What follows the server's name in a title with an empty window title (pinned byte for byte above).
const std::string after_server = vlmr::compose_title("", "").substr(std::string("双线").size());
// The server's name that makes such a title exactly 4096 characters long.
const std::size_t fills = 4096 - characters(vlmr::compose_title("", ""));

struct title_case {
  const char* name;
  std::string designation;
  std::string current;
  std::string expected;  // the whole title, or only its start when `whole` is false
  bool whole = true;
};

class LongTitle : public ::testing::TestWithParam<title_case> {};

// The server's name comes from the site's address: the title stops at 4096 characters, as a page's
// own title does, and never inside a character.
TEST_P(LongTitle, CappedAtACharacterBoundary) {
  const auto& c = GetParam();
  auto title = vlmr::compose_title(c.designation, c.current);
  EXPECT_TRUE(shell::detail::valid_utf8(title));
  EXPECT_LE(characters(title), 4096u);
  if (c.whole) {
    EXPECT_EQ(title, c.expected);
  } else {
    EXPECT_EQ(characters(title), 4096u);
    EXPECT_TRUE(title.starts_with(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, LongTitle,
    ::testing::Values(
        title_case{"AsciiServer", repeat("x", 100000), "T", "双线" + repeat("x", 4094)},
        title_case{"ThreeByteServer", repeat("服", 5000), "T", "双线" + repeat("服", 4094)},
        title_case{"FourByteServer", repeat("\U0001F600", 5000), "T", "双线" + repeat("\U0001F600", 4094)},
        title_case{"CutFallsInsideACharacter", "a" + repeat("服", 5000), "T", "双线a" + repeat("服", 4093)},
        title_case{"LongWindowTitle", "1", repeat("é", 9000), "双线1服 - " + repeat("é", 100), false},
        title_case{"ExactlyAtTheCap", repeat("x", fills), "", "双线" + repeat("x", fills) + after_server},
        title_case{"OneOverTheCap", repeat("x", fills + 1), "",
                   "双线" + repeat("x", fills + 1) + after_server.substr(0, after_server.size() - 1)}),
    [](const ::testing::TestParamInfo<title_case>& info) { return std::string(info.param.name); });

// The player is told which of the game's keys act only in the game window and which other programs
// hold, in the order the title lists them, and how to get a game hidden by the boss key back when
// only the game window takes that key.
TEST(HotKeyNotice, NamesTheKeysTheDesktopDoesNotGive) {
  const std::string focus_only = " 只在游戏窗口处于前台时有效。";
  const std::string tray_hint = "用 Alt+A 隐藏游戏后，请点击托盘图标找回。";
  const struct {
    std::vector<std::string> focus_only, taken;
    std::optional<std::string> body;
  } cases[] = {
      {{"alt+a"}, {}, "Alt+A" + focus_only + tray_hint},
      {{"alt+a", "f11"}, {}, "F11、Alt+A" + focus_only + tray_hint},
      {{"escape", "f11"}, {}, "F11、Esc" + focus_only},
      {{}, {"alt+a"}, "Alt+A 已被其他程序占用。"},
      {{"f11"}, {"escape", "alt+a"}, "Esc、Alt+A 已被其他程序占用。F11" + focus_only},
      {{}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto notice = vlmr::hotkey_notice_for(c.focus_only, c.taken);
    ASSERT_EQ(notice.has_value(), c.body.has_value());
    if (!notice) continue;
    EXPECT_EQ(notice->title, "快捷键无法全局使用");
    EXPECT_EQ(notice->body, *c.body);
  }
}

}  // namespace
