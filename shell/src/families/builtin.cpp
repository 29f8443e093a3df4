#include "families/builtin.hpp"

#include <algorithm>
#include <mutex>

#include "core/app_state.hpp"
#include "web/link_budget.hpp"

namespace shell::detail {

builtin_families::builtin_families(document_table& documents)
    : event_(documents),
      image_(documents, numbers_),
      menu_(documents, numbers_, image_),
      tray_(menu_.pages()),
      resources_(image_, menu_.pages()),
      links_(std::make_shared<link_budget>()) {
  family* all[] = {&app_, &window_, &path_, &event_, &image_, &menu_, &tray_, &resources_, &webview_};
  static_assert(std::size(all) == std::tuple_size_v<decltype(by_name_)>);
  std::ranges::transform(all, by_name_.begin(), [](family* f) { return std::pair{f->name(), f}; });
  std::ranges::sort(by_name_, {}, &std::pair<std::string_view, family*>::first);
}

builtin_families::~builtin_families() = default;

family* builtin_families::find(std::string_view name) const {
  auto it = std::ranges::lower_bound(by_name_, name, {}, &std::pair<std::string_view, family*>::first);
  return it != by_name_.end() && it->first == name ? it->second : nullptr;
}

builtin_families& families_of(app_state& s) {
  std::call_once(s.families_made, [&s] { s.families = std::make_shared<builtin_families>(s.documents); });
  return *s.families;
}

}  // namespace shell::detail
