// What pages are told and which keys act as a browser's: locale names to language tags, the
// languages announced for a locale environment, the reload keys, and origin matching for sound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/global_shortcut.hpp"
#include "web/web_content.hpp"

namespace {

using shell::detail::bcp47_from_locale;
using shell::detail::browser_key;
using shell::detail::classify_browser_key;
using shell::detail::of_origin;
using shell::detail::preferred_languages;
using namespace shell::modifiers;

TEST(WebContent, LocaleNamesBecomeLanguageTags) {
  const std::pair<const char*, const char*> rows[] = {
      {"zh_CN.UTF-8", "zh-CN"},
      {"zh_TW.Big5", "zh-TW"},
      {"en_US", "en-US"},
      {"de", "de"},
      {"DE_at.utf8", "de-AT"},
      {"es_419.UTF-8", "es-419"},
      {"fil_PH.UTF-8", "fil-PH"},
      {"de_DE.UTF-8@euro", "de-DE"},  // a modifier that names no script is dropped
      {"sr_RS@latin", "sr-Latn-RS"},
      {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"},
      {"ca_ES.UTF-8@valencia", "ca-ES-valencia"},
      // No language: the caller falls back.
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
      {"x_US", ""},
      {"english_US", ""},
      {"en_USA", ""},
      {"en-US", ""},
      {"../../etc_xx", ""},
      {"zh_C1", ""},
  };
  for (auto [in, out] : rows) EXPECT_EQ(bcp47_from_locale(in), out) << in;
}

TEST(WebContent, LanguagesFollowTheMessagesLocale) {
  struct row {
    shell::detail::locale_environment env;
    std::vector<std::string> tags;
  };
  const row rows[] = {
      {{"", "", "zh_CN.UTF-8", ""}, {"zh-CN"}},
      // LC_ALL over LC_MESSAGES over LANG.
      {{"ja_JP.UTF-8", "fr_FR.UTF-8", "zh_CN.UTF-8", ""}, {"ja-JP"}},
      {{"", "fr_FR.UTF-8", "zh_CN.UTF-8", ""}, {"fr-FR"}},
      // C, POSIX or nothing at all: American English, and LANGUAGE is not read.
      {{"", "", "C", "de_DE:fr"}, {"en-US"}},
      {{"C.UTF-8", "", "zh_CN.UTF-8", ""}, {"en-US"}},
      {{"", "", "POSIX", ""}, {"en-US"}},
      {{"", "", "", ""}, {"en-US"}},
      {{"", "", "not a locale", ""}, {"en-US"}},
      // LANGUAGE comes first; repeats and names that are no locale are left out.
      {{"", "", "zh_CN.UTF-8", "zh_TW:en_GB:zh_CN:C:de"}, {"zh-TW", "en-GB", "zh-CN", "de"}},
      {{"", "", "en_US.UTF-8", "::"}, {"en-US"}},
  };
  for (auto& r : rows) EXPECT_EQ(preferred_languages(r.env), r.tags) << r.env.lang << " / " << r.env.language;
}

TEST(WebContent, ReloadKeys) {
  struct row {
    const char* key;
    unsigned mods;
    browser_key what;
  };
  const row rows[] = {
      {"f5", 0, browser_key::reload},
      {"r", control, browser_key::reload},
      {"f5", shift, browser_key::reload_bypassing_cache},
      {"f5", control, browser_key::reload_bypassing_cache},
      {"r", control | shift, browser_key::reload_bypassing_cache},
      {"r", 0, browser_key::none},  // typing an r
      {"r", shift, browser_key::none},
      {"r", control | alt, browser_key::none},
      {"f5", alt, browser_key::none},
      {"f5", super, browser_key::none},
      {"f6", 0, browser_key::none},
      {"equal", control, browser_key::none},  // zoom keys stay the page's
  };
  for (auto& r : rows) EXPECT_EQ(classify_browser_key(r.key, r.mods), r.what) << r.key << " " << r.mods;
}

TEST(WebContent, OriginsMatchWholly) {
  const char* site = "https://www.korvane.com";
  EXPECT_TRUE(of_origin("https://www.korvane.com/vlmr/client/game.php?is_client=1", site));
  EXPECT_TRUE(of_origin("https://WWW.korvane.com:443/", site));
  EXPECT_TRUE(of_origin("https://h.example:8443/a", "https://h.example:8443"));
  EXPECT_FALSE(of_origin("http://www.korvane.com/", site));
  EXPECT_FALSE(of_origin("https://www.korvane.com:8443/", site));
  EXPECT_FALSE(of_origin("https://www.korvane.com.evil.example/", site));
  EXPECT_FALSE(of_origin("https://evil.example/?https://www.korvane.com", site));
  EXPECT_FALSE(of_origin("https://korvane.com/", site));
  EXPECT_FALSE(of_origin("about:blank", site));
  EXPECT_FALSE(of_origin("not a url", site));
}

}  // namespace
