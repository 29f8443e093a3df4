// Base64 and the UTF-8 check of the bridge, against GLib's, which they replace in the families.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bridge/encoding.hpp"

namespace {

namespace d = shell::detail;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

std::string glib_encode(const std::vector<std::uint8_t>& b) {
  gchar* t = g_base64_encode(b.data(), b.size());
  std::string out(t);
  g_free(t);
  return out;
}

TEST(Base64, AgreesWithGLibEitherWay) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 70; ++n) {
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    SCOPED_TRACE(n);
    auto text = d::base64_encode(b);
    EXPECT_EQ(text, glib_encode(b));
    auto back = d::base64_decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, b);
  }
  EXPECT_EQ(d::base64_encode(bytes_of("foobar")), "Zm9vYmFy");
  EXPECT_EQ(d::base64_decode("Zm9vYg=="), bytes_of("foob"));
  EXPECT_EQ(d::base64_decode("Zm9vYmE="), bytes_of("fooba"));
  // Leftover bits of a non-canonical ending are dropped, as GLib drops them.
  EXPECT_EQ(d::base64_decode("Zm9="), bytes_of("fo"));
}

TEST(Base64, RefusesWhatIsNotBase64Text) {
  for (std::string_view bad : {"Zm9", "Zm9vY===", "====", "Zm=v", "Zm9v\nYmFy", "Zm9-", "Zm9_", "Zm 9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(d::base64_decode(bad));
  }
  EXPECT_EQ(d::base64_decode(""), std::vector<std::uint8_t>{});
}

TEST(Utf8, AgreesWithGLib) {
  const std::vector<std::string> cases = {
      "",
      "plain",
      "caf\xc3\xa9",
      "\xe6\xa0\x87",
      "\xf0\x9f\x8e\xae",
      "\xef\xbf\xbf",
      "\xef\xb7\x90",
      "\xf4\x8f\xbf\xbf",  // U+10FFFF
      "\xed\x9f\xbf",      // U+D7FF
      "\xee\x80\x80",      // U+E000
      "\xc3",              // cut short
      "\xe6\xa0",          // cut short
      "\x80",              // a continuation byte first
      "\xc0\xaf",          // overlong "/"
      "\xc1\xbf",          // overlong
      "\xe0\x80\xaf",      // overlong
      "\xe0\x9f\xbf",      // overlong U+07FF
      "\xf0\x8f\xbf\xbf",  // overlong U+FFFF
      "\xed\xa0\x80",      // a surrogate
      "\xed\xbf\xbf",      // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xf5\x80\x80\x80",
      "\xff",
      "\xfe",
      "a\xc3(b",
      "\xe6\xa0\x87\xe6\xa0",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_EQ(d::valid_utf8(c), static_cast<bool>(g_utf8_validate(c.data(), gssize(c.size()), nullptr)));
  }
  // Every one- and two-byte sequence, and three-byte ones around the edges.
  std::string s(2, '\0');
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      s[0] = char(a);
      s[1] = char(b);
      ASSERT_EQ(d::valid_utf8(s), static_cast<bool>(g_utf8_validate(s.data(), 2, nullptr))) << a << " " << b;
    }
  }
  std::string t(3, '\0');
  for (int a : {0xe0, 0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf4}) {
    for (int b = 0x70; b < 0xd0; ++b) {
      for (int c : {0x3f, 0x80, 0xbf, 0xc0}) {
        t[0] = char(a);
        t[1] = char(b);
        t[2] = char(c);
        ASSERT_EQ(d::valid_utf8(t), static_cast<bool>(g_utf8_validate(t.data(), 3, nullptr)))
            << a << " " << b << " " << c;
      }
    }
  }
}

}  // namespace
