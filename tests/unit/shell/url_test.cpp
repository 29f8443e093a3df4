// The URL module: how an address is split, what its host becomes, and what it is written back as.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/url.hpp"

namespace {

struct url_case {
  const char* in;
  // Expected: nothing when refused; otherwise host, port (-1 for the default) and the serialization.
  bool parses;
  const char* host = "";
  int port = -1;
  const char* text = "";
};

TEST(Url, SplitsAndSerializesAsABrowserReads) {
  const url_case rows[] = {
      // Plain addresses; case of scheme and host does not matter, the default port is dropped.
      {"https://www.korvane.com/vlmr/client/login.php", true, "www.korvane.com", -1,
       "https://www.korvane.com/vlmr/client/login.php"},
      {"HTTPS://WWW.Korvane.COM/Path", true, "www.korvane.com", -1, "https://www.korvane.com/Path"},
      {"https://h.example:443/", true, "h.example", -1, "https://h.example/"},
      {"https://h.example:0443", true, "h.example", -1, "https://h.example/"},
      {"https://h.example:8443/a?b#c", true, "h.example", 8443, "https://h.example:8443/a?b#c"},
      {"vlmr://localhost/index.html", true, "localhost", -1, "vlmr://localhost/index.html"},
      {"mailto:a@b.example?subject=hi", true, "", -1, "mailto:a@b.example?subject=hi"},
      {"tel:+491234", true, "", -1, "tel:+491234"},
      // The two old parsers disagreed on these; a browser reads them as below.
      {"  https://h.example/\n", true, "h.example", -1, "https://h.example/"},  // trimmed
      {"https://h.ex\tample/", true, "h.example", -1, "https://h.example/"},    // tab dropped
      {"https:h.example/a", true, "h.example", -1, "https://h.example/a"},      // no slashes
      {"https:///h.example/a", true, "h.example", -1, "https://h.example/a"},   // three slashes
      {"https:\\\\h.example\\a\\b", true, "h.example", -1, "https://h.example/a/b"},
      {"https://h%2Eexample/", true, "h.example", -1, "https://h.example/"},  // host decoded
      {"https://0x7f.1/", true, "127.0.0.1", -1, "https://127.0.0.1/"},       // IPv4 forms
      {"https://2130706433/", true, "127.0.0.1", -1, "https://127.0.0.1/"},
      {"https://[::1]:8443/", true, "[::1]", 8443, "https://[::1]:8443/"},
      {"https://www.k%C3%B6rvane.com/", true, "www.xn--krvane-wxa.com", -1,
       "https://www.xn--krvane-wxa.com/"},
      {"https://", false},              // no host
      {"https://a<b.example/", false},  // forbidden host character
      {"https://h.example%2f.evil/", false},
      {"https://h.example%00/", false},
      // User-info never hides the host.
      {"https://h.example@evil.example/", true, "evil.example", -1, "https://h.example@evil.example/"},
      {"https://evil.example#@h.example/", true, "evil.example", -1, "https://evil.example/#@h.example/"},
      {"https://evil.example\\@h.example/", true, "evil.example", -1, "https://evil.example/@h.example/"},
      // Paths are normalised; their escapes stay.
      {"https://h.example/a/../b/./c", true, "h.example", -1, "https://h.example/b/c"},
      {"https://h.example/a b", true, "h.example", -1, "https://h.example/a%20b"},
      {"https://h.example/%zz", true, "h.example", -1, "https://h.example/%zz"},
      // Bad ports and no scheme.
      {"https://h.example:99999/", false},
      {"https://h.example:44x/", false},
      {"h.example/a", false},
      {"1http://h.example/", false},
      {"", false},
      // No host, and a path that would read as one once its dot segments go: refused, not a crash.
      {"hstp:/.//x", false},
      {"web+x:/a/..//b", false},
  };
  for (const auto& r : rows) {
    auto u = shell::url::parse(r.in);
    ASSERT_EQ(u.has_value(), r.parses) << r.in;
    if (!u) continue;
    EXPECT_EQ(u->host, r.host) << r.in;
    EXPECT_EQ(u->port, r.port) << r.in;
    EXPECT_EQ(u->text, r.text) << r.in;
  }
}

TEST(Url, KeepsComponentsApart) {
  auto u = shell::url::parse("https://me:secret@h.example/p/q?x=1&y=%41b#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username(), "me");
  EXPECT_EQ(u->password(), "secret");
  EXPECT_EQ(u->path, "/p/q");
  EXPECT_EQ(u->query, std::optional<std::string>("x=1&y=Ab"));  // unreserved escapes decoded
  EXPECT_EQ(u->fragment, std::optional<std::string>("frag"));
  EXPECT_EQ(u->effective_port(), 443);

  auto bare = shell::url::parse("https://h.example");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->path, "/");
  EXPECT_FALSE(bare->query);
  EXPECT_FALSE(bare->fragment);
}

}  // namespace
