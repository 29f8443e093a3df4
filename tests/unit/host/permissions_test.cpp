// The permission table: its data, the URL pattern and label glob matchers, and the check's steps.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/glob.hpp"
#include "bridge/permission_table.hpp"
#include "bridge/url_pattern.hpp"
#include "permissions.hpp"

namespace {

using shell::caller;
using shell::origin_kind;
using shell::detail::glob_match;
using shell::detail::permission_table;
using shell::detail::url_pattern;

const std::string site = "https://www.korvane.com";

// What `from` may call of `key`, judged as the bridge judges a document.
permission_table::verdict verdict_of(const permission_table& t, std::string_view key, const caller& from) {
  return t.judge(from).check(key);
}

std::unique_ptr<permission_table> compiled(const shell::permission_data& data) {
  auto t = permission_table::compile(data);
  EXPECT_TRUE(t) << (t ? "" : t.error().message);
  return t ? std::move(*t) : nullptr;
}

caller remote(std::string url, std::string window = "main") {
  return {window, window, std::move(url), false, false};
}
caller local(std::string window = "main") {
  return {window, window, "vlmr://localhost/index.html", true, false};
}

TEST(CommandPermissions, HoldsTheGrantedKeysWithTheirGrants) {
  auto data = vlmr::command_permissions(site);
  EXPECT_TRUE(data.deny.empty());

  for (const auto& [key, grants] : data.allow) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    ASSERT_EQ(grants.size() % 2, 0u) << key;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const auto& g = grants[i];
      // Each pair is a local grant followed by a remote one, for window "main" only.
      EXPECT_EQ(g.origin, i % 2 == 0 ? origin_kind::local : origin_kind::remote) << key;
      EXPECT_EQ(g.url_pattern, i % 2 == 0 ? "" : "https://www.korvane.com/*") << key;
      EXPECT_EQ(g.window_patterns, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(g.webview_patterns.empty()) << key;
    }
  }
  for (auto key : {"plugin:app|name", "plugin:app|version", "plugin:app|shell_version", "plugin:dialog|ask",
                   "plugin:global-shortcut|register", "plugin:shell|open", "plugin:window|set_title",
                   "plugin:window|internal_toggle_maximize", "plugin:webview|internal_toggle_devtools",
                   "plugin:positioner|move_window"})
    EXPECT_TRUE(data.allow.contains(key)) << key;
  for (auto key : {"plugin:window|set_size", "plugin:window|close", "plugin:window|start_dragging",
                   "plugin:shell|execute", "plugin:shell|spawn", "plugin:global-shortcut|unregister_all",
                   "plugin:notification|remove_listener", "plugin:app|show", "plugin:webview|create_webview"})
    EXPECT_FALSE(data.allow.contains(key)) << key;
}

TEST(CommandPermissions, PatternFollowsTheSiteHost) {
  EXPECT_EQ(
      vlmr::command_permissions("https://Play.Example.org/").allow.at("plugin:dialog|ask")[1].url_pattern,
      "https://play.example.org/*");
  EXPECT_EQ(
      vlmr::command_permissions("https://play.example.org:8443").allow.at("plugin:dialog|ask")[1].url_pattern,
      "https://play.example.org:8443/*");
}

TEST(UrlPattern, MatchesTheSiteOnly) {
  auto pattern = url_pattern::compile("https://www.korvane.com/*");
  ASSERT_TRUE(pattern);
  struct row {
    const char* url;
    bool match;
  };
  const row rows[] = {
      // Any path, query and fragment of the site.
      {"https://www.korvane.com/", true},
      {"https://www.korvane.com", true},
      {"https://www.korvane.com/vlmr/client/login.php", true},
      {"https://www.korvane.com/vlmr/client/main.php?is_client=1&domain=s12", true},
      {"https://www.korvane.com/a?b#c", true},
      {"https://www.korvane.com/#", true},
      // Letter case of scheme and host does not matter; whitespace a browser strips neither.
      {"HTTPS://WWW.Korvane.COM/Path", true},
      {"  https://www.korvane.com/\n", true},
      {"https://www.kor\tvane.com/", true},
      {"https:www.korvane.com/", true},
      {"https:///www.korvane.com/", true},
      // Default port only.
      {"https://www.korvane.com:443/", true},
      {"https://www.korvane.com:0443/", true},
      {"https://www.korvane.com:/", true},
      {"https://www.korvane.com:8443/", false},
      {"https://www.korvane.com:80/", false},
      {"https://www.korvane.com:99999/", false},
      {"https://www.korvane.com:44x/", false},
      // Other schemes.
      {"http://www.korvane.com/", false},
      {"wss://www.korvane.com/", false},
      {"ftp://www.korvane.com/", false},
      {"file:///www.korvane.com/", false},
      {"vlmr://localhost/index.html", false},
      {"blob:https://www.korvane.com/0c6f", false},
      {"about:blank", false},
      {"data:text/html,https://www.korvane.com/", false},
      // Other hosts, sub-domains and look-alikes.
      {"https://korvane.com/", false},
      {"https://a.www.korvane.com/", false},
      {"https://www.korvane.com.evil.example/", false},
      {"https://evilwww.korvane.com/", false},
      {"https://evil.example/www.korvane.com", false},
      {"https://www.korvane.co/", false},
      // User-info tricks: only the real host counts.
      {"https://www.korvane.com@evil.example/", false},
      {"https://www.korvane.com:443@evil.example/", false},
      {"https://evil.example@www.korvane.com/", true},
      {"https://evil.example\\@www.korvane.com/", false},
      {"https://evil.example#@www.korvane.com/", false},
      {"https://evil.example?@www.korvane.com/", false},
      {"https://evil.example/@www.korvane.com/", false},
      // Percent-encoded hosts decode to the host a browser would use; a trailing dot is another host.
      {"https://www.korvane%2Ecom/", true},
      {"https://www%2ekorvane.com/", true},
      {"https://www.korvane.com./", false},
      {"https://www.korvane.com%2e/", false},
      {"https://www.korvane.com%00/", false},
      {"https://www.korvane.com%2f.evil.example/", false},
      {"https://www.k%C3%B6rvane.com/", false},
      {"https://www.k\xce\xbfrvane.com/", false},
      // Not URLs at all.
      {"", false},
      {"www.korvane.com", false},
      {"https://", false},
      {"https://[::1]/", false},
  };
  for (const auto& r : rows) EXPECT_EQ(pattern->matches(r.url), r.match) << r.url;
}

TEST(UrlPattern, PreparesComponentsOnce) {
  struct row {
    const char* pattern;
    const char* url;
    bool match;
  };
  const row rows[] = {
      // An empty or "/" path, and an empty query or fragment, mean "any".
      {"https://h.example", "https://h.example/a/b?c#d", true},
      {"https://h.example/", "https://h.example/a/b?c#d", true},
      {"https://h.example/?#", "https://h.example/a?c#d", true},
      // Written components must match.
      {"https://h.example/game/*", "https://h.example/game/x", true},
      {"https://h.example/game/*", "https://h.example/other", false},
      {"https://h.example/*?lang=en", "https://h.example/a?lang=en", true},
      {"https://h.example/*?lang=en", "https://h.example/a?lang=de", false},
      {"https://h.example/*#top", "https://h.example/a#bottom", false},
      // An explicit port replaces the default one; a default port written out is the default.
      {"https://h.example:8443/*", "https://h.example:8443/", true},
      {"https://h.example:8443/*", "https://h.example/", false},
      {"https://h.example:443/*", "https://h.example/", true},
      {"https://h.example:*/*", "https://h.example:1234/", true},
      // Host wildcards stay inside the host.
      {"https://*.h.example/*", "https://a.h.example/", true},
      {"https://*.h.example/*", "https://h.example/", false},
      {"https://*.h.example/*", "https://evil.example/.h.example", false},
      // User name and password are free unless written.
      {"https://me@h.example/*", "https://me@h.example/", true},
      {"https://me@h.example/*", "https://you@h.example/", false},
      {"https://me@h.example/*", "https://h.example/", false},
  };
  for (const auto& r : rows) {
    auto p = url_pattern::compile(r.pattern);
    ASSERT_TRUE(p) << r.pattern << ": " << p.error().message;
    EXPECT_EQ(p->matches(r.url), r.match) << r.pattern << " vs " << r.url;
  }
}

TEST(UrlPattern, RefusesSyntaxItDoesNotImplement) {
  for (auto bad :
       {"", "www.korvane.com/*", "https:/h.example/*", "https://h.example/:id", "https://h.example/(.*)",
        "https://h.example/{a,b}", "https://h.example/a+", "https://h.example:x/*", "https:///*",
        "https://h\xc3\xa9.example/*", "https://h.example/*?a=(b)"})
    EXPECT_FALSE(url_pattern::compile(bad)) << bad;
}

TEST(Glob, MatchesWholeLabels) {
  struct row {
    const char* pattern;
    const char* label;
    bool match;
  };
  const row rows[] = {
      {"main", "main", true},    {"main", "Main", false},    {"main", "main2", false},
      {"main", "mai", false},    {"main", "", false},        {"", "", true},
      {"*", "", true},           {"*", "anything", true},    {"ma*", "main", true},
      {"*in", "main", true},     {"m*n", "mn", true},        {"m*n", "main", true},
      {"m*n", "mains", false},   {"m?in", "main", true},     {"m?in", "min", false},
      {"[mn]ain", "nain", true}, {"[!m]ain", "main", false}, {"[!m]ain", "rain", true},
      {"[a-c]x", "bx", true},    {"[a-c]x", "dx", false},    {"\\*", "*", true},
      {"\\*", "main", false},    {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false},
      {"[main", "[main", true},  {"*.*", "a.b", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(glob_match(r.pattern, r.label), r.match) << r.pattern << " vs " << r.label;
}

TEST(PermissionCheck, FollowsTheSteps) {
  auto table = compiled(vlmr::command_permissions(site));
  ASSERT_TRUE(table);
  const caller game = remote("https://www.korvane.com/vlmr/client/main.php?is_client=1&domain=s12#x");
  struct row {
    const char* key;
    caller from;
    bool allowed;
  };
  const row rows[] = {
      // Application commands skip the check, whoever calls and wherever.
      {"greet", remote("http://evil.example/", "other"), true},
      {"greet", caller{}, true},
      {"Plugin:dialog|ask", caller{}, true},  // not a family key, so the application's to answer
      // Granted keys: the game's pages and our own pages in window "main".
      {"plugin:dialog|ask", game, true},
      {"plugin:dialog|ask", remote("https://www.korvane.com/"), true},
      {"plugin:dialog|ask", local(), true},
      {"plugin:window|set_title", game, true},
      // The same key from anywhere else.
      {"plugin:dialog|ask", remote("https://www.korvane.com/", "other"), false},
      {"plugin:dialog|ask", local("other"), false},
      {"plugin:dialog|ask", remote("http://www.korvane.com/"), false},
      {"plugin:dialog|ask", remote("https://www.korvane.com:8443/"), false},
      {"plugin:dialog|ask", remote("https://sub.www.korvane.com/"), false},
      {"plugin:dialog|ask", remote("https://korvane.com/"), false},
      {"plugin:dialog|ask", caller{"main", "main", "https://www.korvane.com/", false, true}, false},
      {"plugin:dialog|ask", caller{"main", "main", "https://www.korvane.com/", true, true}, false},
      {"plugin:dialog|ask", remote(""), false},
      // Keys the table leaves out, and near-spellings of granted ones.
      {"plugin:window|set_size", game, false},
      {"plugin:window|close", game, false},
      {"plugin:shell|execute", game, false},
      {"plugin:global-shortcut|unregister_all", local(), false},
      {"plugin:dialog|Ask", game, false},
      {"plugin:Dialog|ask", game, false},
      {"plugin:dialog|ask ", game, false},
      {"plugin:dialog|ask\n", game, false},
      {"plugin:dialog| ask", game, false},
      {"plugin:dialog:ask", game, false},
      {"plugin:dialog|", game, false},
      {"plugin:", game, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(verdict_of(*table, r.key, r.from).allowed, r.allowed)
        << r.key << " from " << r.from.url << " in " << r.from.window_label;
  // The NUL byte is part of the key, not its end.
  EXPECT_FALSE(verdict_of(*table, std::string("plugin:dialog|ask\0x", 19), game).allowed);
}

TEST(PermissionCheck, LocalPagesGetEveryKey) {
  auto data = vlmr::command_permissions(site);
  auto table = compiled(data);
  ASSERT_TRUE(table);
  for (const auto& [key, grants] : data.allow) {
    EXPECT_TRUE(verdict_of(*table, key, local()).allowed) << key;
    EXPECT_TRUE(verdict_of(*table, key, remote("https://www.korvane.com/x")).allowed) << key;
    EXPECT_FALSE(verdict_of(*table, key, remote("https://other.example/x")).allowed) << key;
  }
}

TEST(PermissionCheck, RepeatedGrantsChangeNoDecision) {
  auto data = vlmr::command_permissions(site);
  auto once = data;
  for (auto& [key, grants] : once.allow) grants.resize(2);
  auto full = compiled(data);
  auto single = compiled(once);
  ASSERT_TRUE(full && single);
  const std::vector<caller> callers = {
      local(),
      local("other"),
      remote("https://www.korvane.com/a?b"),
      remote("https://www.korvane.com/", "x"),
      remote("http://www.korvane.com/"),
      remote("https://evil.example/"),
      caller{},
  };
  for (const auto& [key, grants] : data.allow)
    for (const auto& c : callers)
      EXPECT_EQ(verdict_of(*full, key, c).allowed, verdict_of(*single, key, c).allowed) << key;
}

TEST(PermissionCheck, DenyTableRefusesWhatItSelects) {
  shell::permission_data data;
  const shell::grant anywhere_local{origin_kind::local, "", {"*"}, {}};
  const shell::grant site_remote{origin_kind::remote, "https://h.example/*", {"*"}, {}};
  data.allow["plugin:x|y"] = {anywhere_local, site_remote};
  data.deny["plugin:x|y"] = {shell::grant{origin_kind::remote, "https://h.example/private/*", {"main"}, {}}};
  auto table = compiled(data);
  ASSERT_TRUE(table);
  EXPECT_TRUE(verdict_of(*table, "plugin:x|y", remote("https://h.example/public")).allowed);
  EXPECT_FALSE(verdict_of(*table, "plugin:x|y", remote("https://h.example/private/a")).allowed);
  EXPECT_TRUE(verdict_of(*table, "plugin:x|y", remote("https://h.example/private/a", "side")).allowed);
  EXPECT_TRUE(verdict_of(*table, "plugin:x|y", local()).allowed);
  // Webview patterns select too.
  data.allow["plugin:x|z"] = {shell::grant{origin_kind::local, "", {}, {"main"}}};
  table = compiled(data);
  EXPECT_TRUE(verdict_of(*table, "plugin:x|z", local()).allowed);
  EXPECT_FALSE(verdict_of(*table, "plugin:x|z", local("other")).allowed);
}

TEST(PermissionCheck, MalformedTablesDoNotCompile) {
  auto with = [](shell::grant g) {
    shell::permission_data data;
    data.allow["plugin:x|y"] = {std::move(g)};
    return data;
  };
  EXPECT_FALSE(permission_table::compile(with({origin_kind::remote, "", {"main"}, {}})));
  EXPECT_FALSE(permission_table::compile(with({origin_kind::remote, "https://h.example/:id", {"main"}, {}})));
  EXPECT_FALSE(permission_table::compile(with({origin_kind::local, "https://h.example/*", {"main"}, {}})));
  EXPECT_FALSE(permission_table::compile(with({origin_kind::local, "", {"[main"}, {}})));
  EXPECT_FALSE(permission_table::compile(with({origin_kind::local, "", {"main\\"}, {}})));
}

}  // namespace
