// The installed WebView2 Runtime's version, as its folder names it, and the oldest one the client takes.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>

#include "win32/webview2_runtime.hpp"

namespace shell::win32 {
// Versions in failures as people write them.
void PrintTo(const runtime_version& version, std::ostream* out) {
  *out << to_string(version);
}
}  // namespace shell::win32

namespace {

using shell::win32::oldest_runtime;
using shell::win32::parse_runtime_version;
using shell::win32::runtime_version;
using shell::win32::version_of_runtime_folder;

// A row holding `nullopt` is a text the parser must refuse. What passes is exactly four runs of
// digits joined by single dots, each fitting 32 bits: 4294967295 is taken and 4294967296 is not.
// Leading zeros do not matter, so "0131" gives 131, but a sign, a trailing space or dot, an empty
// part or a letter refuses the whole text.
TEST(WebView2RuntimeVersion, ParsesFourNumbersAndNothingElse) {
  struct example {
    std::string_view text;
    std::optional<runtime_version> version;
  };
  const example examples[] = {
      {"131.0.2903.146", runtime_version{{131, 0, 2903, 146}}},
      {"86.0.616.0", oldest_runtime},
      {"4294967295.0.0.1", runtime_version{{4294967295u, 0, 0, 1}}},
      {"0131.0.2903.146", runtime_version{{131, 0, 2903, 146}}},
      {"4294967296.0.0.1", std::nullopt},  // beyond 32 bits
      {"131.0.2903", std::nullopt},
      {"131.0.2903.146.1", std::nullopt},
      {"131..2903.146", std::nullopt},
      {".131.0.2903", std::nullopt},
      {"131.0.2903.146.", std::nullopt},
      {"131.0.2903.146 ", std::nullopt},
      {"+131.0.2903.146", std::nullopt},
      {"-1.0.0.0", std::nullopt},
      {"131.0.2903.14a", std::nullopt},
      {"Application", std::nullopt},
      {"", std::nullopt},
  };
  // Both sides are optionals, so a refused text equals only `nullopt`, never a version of zeros.
  for (const auto& [text, version] : examples) EXPECT_EQ(parse_runtime_version(text), version) << text;
}

TEST(WebView2RuntimeVersion, ComparesPartByPartAsNumbers) {
  struct example {
    std::string_view older, newer;
  };
  const example examples[] = {
      {"85.0.564.70", "86.0.616.0"},       {"86.0.616.0", "86.0.616.1"},
      {"86.0.999.0", "86.1.0.0"},          {"86.0.616.0", "86.0.1000.0"},  // not as text: "1000" < "616"
      {"99.9.9999.9999", "100.0.0.0"},                                     // nor by length of the whole
      {"131.0.2903.99", "131.0.2903.146"},
  };
  // An empty optional orders below any version, so a newer text that failed to parse would fail
  // both checks. Each pair is tried in both directions to exercise `<` and `>` alike.
  for (const auto& [older, newer] : examples) {
    EXPECT_LT(parse_runtime_version(older), parse_runtime_version(newer)) << older << " < " << newer;
    EXPECT_GT(parse_runtime_version(newer), parse_runtime_version(older)) << newer << " > " << older;
  }
  EXPECT_EQ(parse_runtime_version("86.0.616.0"), oldest_runtime);
  EXPECT_LT(*parse_runtime_version("85.0.564.70"), oldest_runtime);
  EXPECT_EQ(shell::win32::to_string(oldest_runtime), "86.0.616.0");
}

// Only the last component counts, after either kind of slash and with one trailing separator
// ignored. A version higher up the path is not picked up: "C:\131.0.2903.146\Application" gives
// none, since "Application" is no version.
TEST(WebView2RuntimeVersion, IsTheFolderNamesLastComponent) {
  struct example {
    std::string_view folder;
    std::optional<runtime_version> version;
  };
  const example examples[] = {
      {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146",
       runtime_version{{131, 0, 2903, 146}}},
      {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146\\",
       runtime_version{{131, 0, 2903, 146}}},
      {"C:/Users/a/AppData/Local/Microsoft/EdgeWebView/Application/120.0.2210.91",
       runtime_version{{120, 0, 2210, 91}}},
      {"131.0.2903.146", runtime_version{{131, 0, 2903, 146}}},
      {"C:\\131.0.2903.146\\Application", std::nullopt},
      {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [folder, version] : examples)
    EXPECT_EQ(version_of_runtime_folder(folder), version) << folder;
}

}  // namespace
