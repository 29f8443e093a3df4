#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/url_pattern.hpp"
#include "shell/bridge.hpp"
#include "shell/error.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

// The permission table compiled for checking: URL patterns and globs are validated and prepared
// once, when the table is built; a check is one map lookup and a few grant tests. Read-only after
// construction, so checks from any thread need no lock.
class permission_table {
 public:
  // Fails on a malformed grant (a remote grant without a URL pattern, an unsupported pattern, a
  // bad glob), so that a table that cannot mean what it says never runs.
  static result<std::unique_ptr<permission_table>> compile(const permission_data& data);

  struct verdict {
    bool allowed = false;
    std::size_t grants = 0;  // grants selected for an allowed family call; 0 for app commands
  };

  class judged;
  // Every verdict for one caller, decided at once: its address is parsed and matched against each
  // pattern a single time. The bridge judges each document once, when it commits; a call is then
  // a lookup. Keys without the "plugin:" prefix are application commands and skip the check.
  // Everything else is refused unless a grant of the allow table selects it and no grant of the
  // deny table does.
  judged judge(const caller& from) const;

  std::size_t size() const { return allow_.size(); }

 private:
  struct compiled_grant {
    origin_kind origin;
    std::shared_ptr<const url_pattern> pattern;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
  };
  using table = std::map<std::string, std::vector<compiled_grant>, std::less<>>;

  static result<table> compile_table(const std::map<std::string, std::vector<grant>>& data,
                                     std::map<std::string, std::shared_ptr<const url_pattern>>& patterns);
  static std::size_t select(const std::vector<compiled_grant>& grants, const caller& from,
                            const url* address);
  verdict decide(std::string_view key, const caller& from, const url* address) const;

  struct key_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  table allow_;
  table deny_;
  // Allow-table keys to their place in a judged caller's verdicts.
  std::unordered_map<std::string, std::size_t, key_hash, std::equal_to<>> index_;
};

// What one caller may call, as its table decided; a check is then a hash lookup.
class permission_table::judged {
 public:
  verdict check(std::string_view key) const;

 private:
  friend class permission_table;
  const permission_table* table_ = nullptr;
  std::vector<verdict> verdicts_;  // by the table's key index
};

}  // namespace shell::detail
