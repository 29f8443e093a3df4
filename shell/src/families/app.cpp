// The "app" family: facts about the application. Pages may not show or hide its windows, so
// there is no command for it.

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"

namespace shell::detail {

namespace {

class app_family final : public family {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(invocation& inv) override;
};

const command<app_family> commands[] = {
    {"name", [](app_family&, invocation& inv) -> reply { return inv.app().config().product_name; }},
    {"version", [](app_family&, invocation& inv) -> reply { return inv.app().config().version; }},
    {"shell_version", [](app_family&, invocation& inv) -> reply { return inv.app().shell_version(); }},
};

bool app_family::handle(invocation& inv) {
  return dispatch<app_family>(*this, commands, inv);
}

}  // namespace

family* app_family_instance() {
  static app_family instance;
  return &instance;
}

}  // namespace shell::detail
