/*
 * Turns permission data into prepared grants and decides from them what a caller may call. compile
 * builds the allow and deny tables through one shared pattern map, then numbers the allow keys.
 * judge runs decide for those keys and stores each verdict under its number, where judged::check
 * finds it. A judged value points back at its table for that lookup, so the table must outlive it.
 */
#include "bridge/permission_table.hpp"

#include <optional>

#include "bridge/glob.hpp"

namespace shell::detail {

// Equal pattern texts get the same url_pattern object in both tables, because compile passes one
// map to both runs; select relies on this when it compares pointers. The first bad grant ends the
// run with an error naming its key.
result<permission_table::table> permission_table::compile_table(
    const std::map<std::string, std::vector<grant>>& data,
    std::map<std::string, std::shared_ptr<const url_pattern>>& patterns) {
  table out;
  for (const auto& [key, grants] : data) {
    std::vector<compiled_grant> compiled;
    compiled.reserve(grants.size());
    for (const auto& g : grants) {
      compiled_grant c{g.origin, nullptr, g.window_patterns, g.webview_patterns};
      if (g.origin == origin_kind::remote) {
        if (g.url_pattern.empty()) return fail("permission " + key + ": a remote grant needs a URL pattern");
        auto& slot = patterns[g.url_pattern];
        if (!slot) {
          auto p = url_pattern::compile(g.url_pattern);
          if (!p) return fail("permission " + key + ": " + p.error().message);
          slot = std::make_shared<const url_pattern>(std::move(*p));
        }
        c.pattern = slot;
      } else if (!g.url_pattern.empty()) {
        return fail("permission " + key + ": a local grant takes no URL pattern");
      }
      for (const auto* list : {&g.window_patterns, &g.webview_patterns})
        for (const auto& glob : *list)
          if (!glob_valid(glob)) return fail("permission " + key + ": bad label pattern \"" + glob + "\"");
      compiled.push_back(std::move(c));
    }
    out.emplace(key, std::move(compiled));
  }
  return out;
}

result<std::unique_ptr<permission_table>> permission_table::compile(const permission_data& data) {
  std::map<std::string, std::shared_ptr<const url_pattern>> patterns;
  auto allow = compile_table(data.allow, patterns);
  if (!allow) return std::unexpected(allow.error());
  auto deny = compile_table(data.deny, patterns);
  if (!deny) return std::unexpected(deny.error());
  auto t = std::unique_ptr<permission_table>(new permission_table());
  t->allow_ = std::move(*allow);
  t->deny_ = std::move(*deny);
  t->index_.reserve(t->allow_.size());
  // The size is read before the insertion, so three keys get 0, 1 and 2, exactly the places judge
  // makes room for.
  for (const auto& [key, grants] : t->allow_) t->index_.emplace(key, t->index_.size());
  return t;
}

std::size_t permission_table::select(const std::vector<compiled_grant>& grants, const caller& from,
                                     const url* address) {
  std::size_t selected = 0;
  // Grants of one table share their pattern; match the caller's address against each once.
  const url_pattern* last_pattern = nullptr;
  bool last_match = false;
  for (const auto& g : grants) {
    if (g.origin == origin_kind::local) {
      if (!from.local || from.opaque) continue;
    } else {
      // An opaque origin (a sandboxed document, data: URLs) is never the site, whatever its URL says.
      if (from.local || from.opaque || !address) continue;
      // Grants with patterns A, A, B cost two matches: the second A reuses last_match. The first
      // remote grant is always matched, as a compiled remote grant never holds a null pattern.
      if (g.pattern.get() != last_pattern) {
        last_pattern = g.pattern.get();
        last_match = last_pattern->matches(*address);
      }
      if (!last_match) continue;
    }
    // One fitting label in either list is enough, and a grant counts once however many fit. With
    // both lists empty it selects nobody.
    bool target = false;
    for (const auto& w : g.webviews) target = target || glob_match(w, from.webview_label);
    for (const auto& w : g.windows) target = target || glob_match(w, from.window_label);
    if (target) ++selected;
  }
  return selected;
}

permission_table::verdict permission_table::decide(std::string_view key, const caller& from,
                                                   const url* address) const {
  // One selected deny grant refuses the key, however many allow grants would select it.
  if (auto d = deny_.find(key); d != deny_.end() && select(d->second, from, address) > 0) return {};
  auto a = allow_.find(key);
  if (a == allow_.end()) return {};
  std::size_t n = select(a->second, from, address);
  return {n > 0, n};
}

permission_table::judged permission_table::judge(const caller& from) const {
  judged out;
  out.table_ = this;
  out.verdicts_.resize(index_.size());
  std::optional<url> address;
  // An address that does not parse stays empty, and select then skips the remote grants.
  if (!from.local) address = url::parse(from.url);
  for (const auto& [key, at] : index_) out.verdicts_[at] = decide(key, from, address ? &*address : nullptr);
  return out;
}

permission_table::verdict permission_table::judged::check(std::string_view key) const {
  if (!key.starts_with("plugin:")) return {true, 0};
  if (!table_) return {};
  auto it = table_->index_.find(key);
  // A key that stands only in the deny table has no index and is refused here like an unknown one.
  return it == table_->index_.end() ? verdict{} : verdicts_[it->second];
}

}  // namespace shell::detail
