#include "shell/notification.hpp"
#include "shell/shell_service.hpp"

namespace shell {

namespace {

// The page-facing commands of these families arrive with the full page interface; until then the
// bridge answers each call with "Command ... not found".
class notification_impl final : public notification_service {};
class shell_impl final : public shell_service {};

}  // namespace

std::unique_ptr<notification_service> notification_service::create() {
  return std::make_unique<notification_impl>();
}
std::unique_ptr<shell_service> shell_service::create() {
  return std::make_unique<shell_impl>();
}

}  // namespace shell
