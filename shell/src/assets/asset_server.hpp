#pragma once

// Serves the built-in files: maps a request URI to a stored file, decompresses it once and keeps
// the result. Portable: no toolkit types, so every backend answers requests the same way.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.hpp"
#include "shell/config.hpp"
#include "shell/error.hpp"

namespace shell::detail {

// MIME type by file extension (letter case ignored); application/octet-stream when unknown.
std::string_view mime_type_for(std::string_view path);

// The stored path a request URI names, or nothing when the URI is not one the server answers:
// a scheme other than `scheme` (the application's asset scheme), another host, user info or a
// port; a path with "." or ".." segments, empty segments, percent signs, backslashes or control
// bytes. The query and fragment are ignored; "/" names "/index.html".
std::optional<std::string> asset_path_from_uri(std::string_view scheme, std::string_view uri);

struct asset_response {
  int status = 404;  // 200; 404 for unknown or refused paths; 500 when a stored file is corrupt
  std::string_view reason = "Not Found";
  std::string_view mime = "text/plain";
  std::shared_ptr<const std::vector<std::uint8_t>> body;  // never null
};

class asset_server {
 public:
  // Serves `assets` under `scheme`, the application's asset scheme.
  asset_server(std::string scheme, const std::map<std::string, asset>& assets);

  // Answers a request for `uri`. Any thread.
  asset_response get(std::string_view uri);

 private:
  struct entry {
    asset stored;
    std::shared_ptr<const std::vector<std::uint8_t>> decoded;  // filled on first request
    bool corrupt = false;
  };
  const std::string scheme_;
  std::mutex mutex_;
  std::map<std::string, entry, std::less<>> entries_;
};

}  // namespace shell::detail
