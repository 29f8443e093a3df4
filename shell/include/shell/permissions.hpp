#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class origin_kind { local, remote };

// One way in which a command may be called.
struct grant {
  origin_kind origin = origin_kind::local;
  std::string url_pattern;                   // remote grants only
  std::vector<std::string> window_patterns;  // globs over the calling window's label
  std::vector<std::string> webview_patterns;
};

// The permission table as data: command key -> grants, plus a deny table of the same shape.
struct permission_data {
  std::map<std::string, std::vector<grant>> allow;
  std::map<std::string, std::vector<grant>> deny;
};

}  // namespace shell
