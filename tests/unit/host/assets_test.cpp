// The built-in file server: Brotli decoding, MIME types, which request URIs reach a file, and the
// start page as the build compressed and embedded it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets.hpp"
#include "assets/asset_server.hpp"
#include "config.hpp"
#include "icon.hpp"
#include "shell/assets.hpp"

namespace {

using shell::detail::asset_path_from_uri;
using shell::detail::asset_server;
namespace platform = shell::platform;
using shell::detail::mime_type_for;

// The game's asset scheme, as the host configures it: the addresses below are the ones pages see.
const std::string scheme = vlmr::app_config().names.asset_scheme;

// "Ombrevale, Ombrevale, Ombrevale!" as made by `brotli -q 11`.
const std::vector<std::uint8_t> greeting_br = {
    0xa1, 0xf8, 0x00, 0xc0, 0xef, 0x48, 0x9d, 0xfa, 0xdc, 0xa1, 0x6b, 0x90, 0x27, 0xb1, 0x36, 0x1d,
    0xc2, 0xc2, 0x66, 0x27, 0xcb, 0xc2, 0xe4, 0x4a, 0x91, 0xa1, 0x22, 0x80, 0xe9, 0xed, 0x22, 0x00};
const std::string greeting = "Ombrevale, Ombrevale, Ombrevale!";

std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::filesystem::path repo_root() {
  return VLMR_SOURCE_DIR;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Brotli, DecodesCompleteStreams) {
  auto out = platform::brotli_decompress(greeting_br);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(text(*out), greeting);

  auto empty = platform::brotli_decompress(std::vector<std::uint8_t>{0xa1, 0x01});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());
}

TEST(Brotli, RejectsDamagedStreams) {
  const std::vector<std::uint8_t> truncated(greeting_br.begin(), greeting_br.end() - 1);
  auto trailing = greeting_br;
  trailing.push_back(0x00);
  auto garbled = greeting_br;
  garbled[0] = 0xff;
  garbled[1] = 0xff;
  const std::vector<std::uint8_t> nothing;
  const std::pair<const char*, const std::vector<std::uint8_t>*> damaged[] = {
      {"nothing", &nothing}, {"truncated", &truncated}, {"trailing bytes", &trailing}, {"garbled", &garbled}};
  for (const auto& [name, input] : damaged) EXPECT_FALSE(platform::brotli_decompress(*input)) << name;
  // Output beyond the limit is refused rather than grown without bound.
  EXPECT_FALSE(platform::brotli_decompress(greeting_br, greeting.size() - 1));
  EXPECT_TRUE(platform::brotli_decompress(greeting_br, greeting.size()));
}

TEST(Mime, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/styles.css", "text/css"},
      {"/main.js", "text/javascript"},
      {"/lib/mod.mjs", "text/javascript"},
      {"/assets/javascript.svg", "image/svg+xml"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/data.json", "application/json"},
      {"/app.wasm", "application/wasm"},
      {"/font.woff2", "font/woff2"},
      {"/README", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/archive.tar.unknown", "application/octet-stream"},
      {"/dir.css/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(RequestPath, AcceptsOnlyPlainPathsOnTheAssetOrigin) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"vlmr://localhost/index.html", "/index.html"},
      {"vlmr://localhost/", "/index.html"},
      {"vlmr://localhost/assets/javascript.svg", "/assets/javascript.svg"},
      {"vlmr://localhost/main.js?v=2#top", "/main.js"},
      {"vlmr://localhost/index.html#", "/index.html"},
      // Another origin, or extra authority parts.
      {"vlmr://localhost", std::nullopt},
      {"vlmr://other/index.html", std::nullopt},
      {"vlmr://LOCALHOST/index.html", std::nullopt},
      {"vlmr://localhost.evil/index.html", std::nullopt},
      {"vlmr://localhost:8080/index.html", std::nullopt},
      {"vlmr://user@localhost/index.html", std::nullopt},
      {"VLMR://localhost/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
      {"", std::nullopt},
      // Paths that could alias or climb out.
      {"vlmr://localhost/../index.html", std::nullopt},
      {"vlmr://localhost/assets/../main.js", std::nullopt},
      {"vlmr://localhost/./index.html", std::nullopt},
      {"vlmr://localhost/assets/", std::nullopt},
      {"vlmr://localhost//index.html", std::nullopt},
      {"vlmr://localhost/assets//javascript.svg", std::nullopt},
      {"vlmr://localhost/%2e%2e/index.html", std::nullopt},
      {"vlmr://localhost/assets%2fjavascript.svg", std::nullopt},
      {"vlmr://localhost/index%2Ehtml", std::nullopt},
      {"vlmr://localhost/assets\\javascript.svg", std::nullopt},
      {"vlmr://localhost/..\\index.html", std::nullopt},
      {std::string("vlmr://localhost/index.html\0.png", 32), std::nullopt},
      {"vlmr://localhost/index.html\n", std::nullopt},
      {"vlmr://localhost/caf\xc3\xa9.html", std::nullopt},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(asset_path_from_uri(scheme, uri), expected) << uri;
}

TEST(AssetOrigin, UrlHelper) {
  EXPECT_EQ(shell::asset_url(scheme, "/index.html"), "vlmr://localhost/index.html");
  EXPECT_EQ(shell::asset_url(scheme, "assets/javascript.svg"), "vlmr://localhost/assets/javascript.svg");
}

// The start page as built: every file of src/ comes back byte for byte with its MIME type.
TEST(BuiltinPages, ServedDecompressedWithTheirTypes) {
  asset_server server(scheme, vlmr::builtin_assets());
  const std::pair<const char*, const char*> files[] = {
      {"/index.html", "text/html"},
      {"/styles.css", "text/css"},
      {"/main.js", "text/javascript"},
      {"/assets/javascript.svg", "image/svg+xml"},
      {"/assets/ombrevale.svg", "image/svg+xml"},
  };
  EXPECT_EQ(vlmr::builtin_assets().size(), std::size(files));
  for (const auto& [path, type] : files) {
    auto r = server.get(shell::asset_url(scheme, path));
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.mime, type) << path;
    ASSERT_TRUE(r.body);
    EXPECT_EQ(text(*r.body), read_file(repo_root() / "src" / std::string(path).substr(1))) << path;
    // Stored compressed: the embedded stream is not the file itself.
    EXPECT_NE(vlmr::builtin_assets().at(path).brotli.size(), r.body->size()) << path;
  }
  auto root = server.get("vlmr://localhost/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, server.get("vlmr://localhost/index.html").body) << "decoded once, then shared";

  for (const char* uri : {"vlmr://localhost/missing.html", "vlmr://localhost/assets",
                          "vlmr://localhost/../main.js", "vlmr://other/index.html"}) {
    auto r = server.get(uri);
    EXPECT_EQ(r.status, 404) << uri;
    ASSERT_TRUE(r.body) << uri;
  }
}

TEST(BuiltinPages, CorruptStoredFileAnswers500EveryTime) {
  const std::uint8_t broken[] = {0xff, 0xff, 0xff};
  asset_server server(scheme,
                      {{"/index.html", shell::asset{broken}}, {"/ok.txt", shell::asset{greeting_br}}});
  for (int i = 0; i < 2; ++i) {
    auto r = server.get("vlmr://localhost/index.html");
    EXPECT_EQ(r.status, 500);
    ASSERT_TRUE(r.body);
  }
  auto ok = server.get("vlmr://localhost/ok.txt");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(text(*ok.body), greeting);
}

TEST(BuiltinPages, FileStoredAsItIsIsServedUnchanged) {
  // What a build without a Brotli decoder stores.
  const std::string page = "<p>plain</p>";
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(page.data()), page.size()};
  asset_server server(scheme, {{"/index.html", shell::asset{.brotli = {}, .plain = bytes}}});
  auto r = server.get("vlmr://localhost/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.mime, "text/html");
  ASSERT_TRUE(r.body);
  EXPECT_EQ(text(*r.body), page);
}

TEST(WindowIcon, IsTheEmblemAt32Pixels) {
  auto icon = vlmr::default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  // Transparent corners around an opaque shield.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
  auto committed = read_file(repo_root() / "host/icons/32x32.rgba");
  EXPECT_EQ(icon.rgba, std::vector<std::uint8_t>(committed.begin(), committed.end()));
}

}  // namespace
