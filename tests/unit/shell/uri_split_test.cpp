// The URI parser under the URL module splits and writes back exactly as GLib's GUri does with the
// flags the permission check was written against: GUri is the reference here, on a table of what
// the check depends on and on the public URL test inputs.

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/url.hpp"
#include "web/uri_split.hpp"

namespace {

using shell::detail::uri_split;

constexpr auto reference_flags =
    static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_SCHEME_NORMALIZE);

std::optional<std::string> text_of(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// GUri's reading of the text. GLib stops at a NUL, so the texts compared hold none.
std::optional<uri_split> reference_split(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), reference_flags, nullptr);
  if (!uri) return std::nullopt;
  uri_split out;
  out.scheme = g_uri_get_scheme(uri);
  out.userinfo = text_of(g_uri_get_userinfo(uri)).value_or("");
  const char* host = g_uri_get_host(uri);
  out.has_host = host != nullptr;
  out.host = host ? host : "";
  out.port = g_uri_get_port(uri);
  out.path = g_uri_get_path(uri);
  out.query = text_of(g_uri_get_query(uri));
  out.fragment = text_of(g_uri_get_fragment(uri));
  g_uri_unref(uri);
  return out;
}

std::string show(const std::optional<uri_split>& s) {
  if (!s) return "(refused)";
  auto opt = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("none"); };
  return "scheme \"" + s->scheme + "\" userinfo \"" + s->userinfo + "\" host " +
         (s->has_host ? "\"" + s->host + "\"" : std::string("none")) + " port " + std::to_string(s->port) +
         " path \"" + s->path + "\" query " + opt(s->query) + " fragment " + opt(s->fragment);
}

void expect_same_split(const std::string& text) {
  auto ours = shell::detail::split_uri(text);
  auto theirs = reference_split(text);
  EXPECT_EQ(show(ours), show(theirs)) << "for " << text;
}

// Hosts with "@", backslashes, case and escapes, IPv4 and IPv6 forms and zones, IDN, ports, odd
// and empty schemes, dot segments, stray escapes and bytes that are not visible ASCII.
const char* const table[] = {
    "https://www.korvane.com/vlmr/client/login.php?is_client=1&domain=s12",
    "HTTPS://WWW.Korvane.COM/Path",
    "https://h.example@evil.example/",
    "https://a@b@evil.example/",
    "https://user:pa%20ss@h/",
    "http://%41%3a@h/",
    "http://@h/",
    "http://h@/",
    "http://ü@h/",
    "https://evil.example#@h.example/",
    "https://evil.example\\@h.example/",
    "https://h\\x/",
    "https://h%2Eexample/",
    "http://a%41.com/",
    "http://h%3A80/",
    "http://a%2Fb/",
    "http://a%20b/",
    "http://a%00b/",
    "http://a%80b/",
    "http://%zz/",
    "http://%C3%28.com/",
    "http://1.2.3.4/",
    "http://01.2.3.4/",
    "http://256.1.1.1/",
    "http://0x7f.1/",
    "http://%31.2.3.4/",
    "http://[::1]:80/",
    "http://[::1]:/",
    "http://[::1]",
    "http://[::FFFF:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:8]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[1::2::3]/",
    "http://[::1]x/",
    "http://[::1]]/",
    "http://[[::1]/",
    "http://[::1/",
    "http://[v1.x]/",
    "http://[fe80::1%25eth0]/",
    "http://[fe80::1%eth0]/",
    "http://[fe80::1%]/",
    "http://[fe80::1%25]/",
    "x://[::1%25%65th0]/",
    "x://a:b@[::1]:8/p",
    "http://www.k%C3%B6rvane.com/",
    "http://ÉX.com/a/../b",
    "http://%E4%B8%AD.cn/",
    "http://xn--55qx5d.cn/",
    "http://Straße.de/",
    "http://Ａ.com/",
    "http://\xef\xbb\xbf"
    "a/",
    "http://a\xc2\xad"
    "b/",
    "http://h:/x",
    "http://h:0/",
    "http://h:00080/",
    "http://h:65535/",
    "http://h:65536/",
    "http://h:99999/",
    "http://h:8a/",
    "http://h:+80/",
    "http://h:80:90/",
    "x://h:999999999999999999999/",
    "x://:80/",
    "x://h:/",
    "http://h;x/y",
    "http://u;p@h/",
    "http://h;x@y/",
    "http:",
    "https:",
    "ws:",
    "wss://h:443",
    "ftp://h",
    "foo://h",
    "x:",
    ":x",
    "1a://x",
    "a+b.c-d://x/",
    "HtTp://h/",
    "http:///x",
    "file:///a",
    "file://h/C:/x",
    "file:C:/x",
    "mailto:a@b",
    "mailto:../a",
    "javascript:alert(1)",
    "data:text/html,<b>",
    "x:/a/./b/../c",
    "x:a/../b",
    "x:/.//y",
    "http://a.b:8/../../c",
    "http://h/a/%2e%2E/b",
    "http://h/a/%2F../b",
    "x://h/%41%7A%2d%5F%7e%3a",
    "HTTP://H/%7e%2f %zz",
    "http://h/%",
    "http://h/%4",
    "http://h/%4g",
    "http://h/%c3%a9%e4",
    "http://h/\xe4\xff",
    "http://h/é",
    "http://h/ a?b c#d e",
    "http://h/\x01\x7f",
    "http://h/%00",
    "http://h?q#f#g",
    "http://h/?a#b?c",
    "http://h/?%41",
    "http://h/#%41",
    "x://h#",
    "x://h?",
    "x://h?#",
};

TEST(UriSplit, AgreesWithGlibOnWhatThePermissionCheckDependsOn) {
  for (const char* text : table) expect_same_split(text);
}

TEST(UriSplit, AgreesWithGlibOnThePublicUrlTestInputs) {
  std::ifstream file(VLMR_SOURCE_DIR "/tests/unit/data/url_inputs.json");
  ASSERT_TRUE(file) << "the URL test inputs are missing";
  auto data = nlohmann::json::parse(file);
  std::size_t compared = 0;
  for (const auto& input : data.at("inputs")) {
    auto text = input.get<std::string>();
    if (text.find('\0') != std::string::npos) continue;
    expect_same_split(text);
    ++compared;
  }
  EXPECT_GT(compared, 600u);
}

// What the URL module writes back is what GLib would write for the same parts.
TEST(UriSplit, WritesBackAsGlibDoes) {
  std::vector<std::string> texts(std::begin(table), std::end(table));
  std::ifstream file(VLMR_SOURCE_DIR "/tests/unit/data/url_inputs.json");
  ASSERT_TRUE(file);
  const auto data = nlohmann::json::parse(file);
  for (const auto& input : data.at("inputs")) texts.push_back(input.get<std::string>());
  std::size_t written = 0;
  for (const auto& text : texts) {
    auto u = shell::url::parse(text);
    if (!u) continue;
    std::string host = u->host;
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const bool authority = !host.empty() || !u->userinfo.empty() || u->scheme == "file";
    if (!authority && u->path.starts_with("//")) continue;  // GLib asserts on these
    if (authority && !u->path.empty() && u->path.front() != '/') continue;
    gchar* joined =
        g_uri_join(reference_flags, u->scheme.c_str(), u->userinfo.empty() ? nullptr : u->userinfo.c_str(),
                   authority ? host.c_str() : nullptr, u->port, u->path.c_str(),
                   u->query ? u->query->c_str() : nullptr, u->fragment ? u->fragment->c_str() : nullptr);
    ASSERT_NE(joined, nullptr) << text;
    EXPECT_EQ(u->text, joined) << "for " << text;
    g_free(joined);
    ++written;
  }
  EXPECT_GT(written, 60u);
}

// What GLib would assert on is refused, not written.
TEST(UriSplit, RefusesWhatCannotBeWrittenBack) {
  for (const char* text : {"hstp:/.//x", "http://h;x/y", "x://h;a"})
    EXPECT_FALSE(shell::url::parse(text)) << text;
}

}  // namespace
