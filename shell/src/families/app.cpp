// The "app" family: facts about the application. Pages may not show or hide its windows, so
// there is no command for it.

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/builtin.hpp"

namespace shell::detail {

namespace {

const command<app_family> commands[] = {
    {"name", [](app_family&, invocation& inv) -> reply { return inv.app().config().product_name; }},
    {"version", [](app_family&, invocation& inv) -> reply { return inv.app().config().version; }},
    {"shell_version", [](app_family&, invocation& inv) -> reply { return inv.app().shell_version(); }},
};

}  // namespace

bool app_family::handle(invocation& inv) {
  return dispatch<app_family>(*this, commands, inv);
}

}  // namespace shell::detail
