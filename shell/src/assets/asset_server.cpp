/*
 * Answers page requests from the files built into the application. A request URI is first reduced
 * to a stored path or refused, then looked up in a map filled once by the constructor. The first
 * request for a file produces its bytes, by copying or by Brotli decompression, and later ones
 * share them through a shared_ptr. One mutex covers lookup and decoding, so requests may come from
 * several threads.
 */
#include "assets/asset_server.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/assets.hpp"
#include "shell/assets.hpp"

namespace shell::detail {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

struct mime_entry {
  std::string_view extension;
  std::string_view type;
};

constexpr mime_entry mime_table[] = {
    {"html", "text/html"},        {"htm", "text/html"},       {"css", "text/css"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"}, {"json", "application/json"},
    {"map", "application/json"},  {"svg", "image/svg+xml"},   {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
    {"webp", "image/webp"},       {"avif", "image/avif"},     {"ico", "image/x-icon"},
    {"wasm", "application/wasm"}, {"woff", "font/woff"},      {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},        {"txt", "text/plain"},
    {"xml", "application/xml"},   {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},         {"mp4", "video/mp4"},       {"webm", "video/webm"},
};

// Bytes a stored path never contains: anything that would need escaping or could alias another path.
bool allowed_path_byte(unsigned char c) {
  // Also refuses every byte from 0x7f up, so a non-ASCII name in raw UTF-8 does not pass.
  if (c < 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '%':
    case '\\':
      return false;
    default:
      return true;
  }
}

std::shared_ptr<const std::vector<std::uint8_t>> text_body(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  // Cuts to the last segment first, so that a dot in a directory is not taken for an extension:
  // "/v1.2/readme" has none.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A name that only starts with a dot, such as ".html", counts as having no extension. For
  // "a.min.js" the last dot decides and gives "js".
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string_view extension = name.substr(dot + 1);
  // The returned view points into the static table, not into path, so it outlives the caller's
  // string.
  for (const auto& e : mime_table)
    if (equals_ignoring_case(e.extension, extension)) return e.type;
  return "application/octet-stream";
}

std::optional<std::string> asset_path_from_uri(std::string_view scheme, std::string_view uri) {
  const std::string prefix = std::string(scheme) + "://" + std::string(asset_host);
  if (scheme.empty() || !uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  // Only the path may follow the host: no port, no user info before it (caught by the prefix).
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // Without "?" or "#" the search gives npos and the whole rest is the path. "/?x=1" becomes "/"
  // and so names the index page.
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));

  if (path == "/") return std::string("/index.html");
  if (!std::all_of(path.begin(), path.end(),
                   [](char c) { return allowed_path_byte(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // Every segment after the leading "/" must be a real name.
  std::string_view segments = path.substr(1);
  // For "/a/b.js" the segments are "a", then "b.js", where no slash is left and the loop ends.
  // "/docs/" is refused, because an empty segment follows its last slash.
  while (true) {
    auto end = segments.find('/');
    std::string_view segment = segments.substr(0, end);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (end == std::string_view::npos) break;
    segments.remove_prefix(end + 1);
  }
  return std::string(path);
}

asset_server::asset_server(std::string scheme, const std::map<std::string, asset>& assets)
    : scheme_(std::move(scheme)) {
  // Each entry starts undecoded and not corrupt; get moves it to one of those two states on its
  // first request.
  for (const auto& [path, stored] : assets) entries_.emplace(path, entry{stored, nullptr, false});
}

asset_response asset_server::get(std::string_view uri) {
  static const auto not_found = text_body("Not Found");
  static const auto broken = text_body("Internal Error");

  auto path = asset_path_from_uri(scheme_, uri);
  if (!path) return {.body = not_found};

  // Held while decompressing as well, so two first requests for one file decode it once and the
  // second waits. A large file therefore delays requests for others.
  std::lock_guard lock(mutex_);
  auto it = entries_.find(*path);
  if (it == entries_.end()) return {.body = not_found};
  entry& e = it->second;
  // An empty brotli field means the file is stored plain. An empty plain file still gets a
  // non-null, empty body and answers 200.
  if (!e.decoded && !e.corrupt && e.stored.brotli.empty()) {
    e.decoded =
        std::make_shared<const std::vector<std::uint8_t>>(e.stored.plain.begin(), e.stored.plain.end());
  } else if (!e.decoded && !e.corrupt) {
    // A failure is remembered in corrupt, so a damaged file is not decompressed again on each
    // request.
    if (auto bytes = platform::brotli_decompress(e.stored.brotli))
      e.decoded = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    else
      e.corrupt = true;
  }
  if (e.corrupt) return {.status = 500, .reason = "Internal Server Error", .body = broken};
  // The response holds its own reference to the bytes, so it stays valid after the lock is
  // released.
  return {.status = 200, .reason = "OK", .mime = mime_type_for(*path), .body = e.decoded};
}

}  // namespace shell::detail
