// The "shell" family: opening web, mail and telephone addresses with the desktop's default handler.
// Running programs stays with the host: the permission table grants pages no such command.

#include <string>

#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "platform/bridge.hpp"
#include "shell/opener.hpp"
#include "shell/shell_service.hpp"
#include "web/service_scripts.hpp"

namespace shell {

namespace {

class shell_impl final : public shell_service {
 public:
  std::string_view page_script() const override { return detail::service_script("/shell.js"); }
  bool handle(invocation& inv) override;
};

detail::reply open_address(shell_impl&, invocation& inv) {
  auto path = inv.string_arg("path");
  if (!path) return std::move(path).error();
  const auto& args = inv.args();
  if (auto with = args.find("with"); with != args.end() && !with->is_null())
    return fail(error_kind::refused,
                invalid_argument(inv.key(), "with", "opening with a named program is not allowed"));
  auto address = check_openable(*path);
  if (!address)
    return fail(error_kind::invalid_argument, invalid_argument(inv.key(), "path", address.error().message));
  // A mail or phone program starts only at the player's hand, as in Chromium: from a click or key
  // in the calling document, not from a timer.
  if (!address->starts_with("http:") && !address->starts_with("https:") &&
      !platform::take_top_gesture(*detail::app_state_of(inv.app()), inv.from().window_label, inv.document()))
    return fail(error_kind::refused, "opening " + address->substr(0, address->find(':')) +
                                         ": addresses needs a click or key press of the player in the page");
  return open_page_address(inv.app(), *address);
}

const detail::command<shell_impl> commands[] = {
    {"open", open_address},
};

bool shell_impl::handle(invocation& inv) {
  return detail::dispatch<shell_impl>(*this, commands, inv);
}

}  // namespace

std::unique_ptr<shell_service> shell_service::create() {
  return std::make_unique<shell_impl>();
}

}  // namespace shell
