/*
 * Checks what is read from a page's address and what is written to the window title. Each row of
 * the table is parsed as a URL and becomes a named test: first whether the query marks a client
 * page, then, only if it does, which server it names. The title is compared with exact UTF-8
 * bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "page_load.hpp"

namespace {

struct page_case {
  const char* name;  // of the case in test names
  const char* url;
  bool client;
  // No value means the query has no server field; an empty string means the field is there but
  // nothing is left of it.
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

// The flag is searched for as plain text in the undecoded query, so "this_client=10" counts and
// "is_client%3D1" does not. The server's value is decoded first and then loses every lowercase s:
// "s%37" gives "7" and "S1s2" gives "S12".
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

TEST(Title, ComposedByteForByte) {
  // Some literals are split for the compiler's sake: a hex escape takes in all hex digits after
  // it, so "\xBF" directly followed by 9, or "\x89" by the C of Ctrl, would be read as one longer
  // escape.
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
  // Without a server the number is simply left out; the words around it stay.
  EXPECT_TRUE(vlmr::compose_title("", "Vellmora").starts_with("双线服 - Vellmora - "));
}

}  // namespace
