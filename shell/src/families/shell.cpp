// The "shell" family: opening web, mail and telephone addresses with the desktop's default handler.

#include <string>

#include "service_scripts.hpp"
#include "shell/opener.hpp"
#include "shell/shell_service.hpp"

namespace shell {

namespace {

class shell_impl final : public shell_service {
 public:
  std::string_view page_script() const override { return detail::service_script("/shell.js"); }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    if (cmd == "open") {
      open(inv);
      return true;
    }
    // Program execution stays with the host: these are known so that a call gets a clear answer.
    if (cmd == "execute" || cmd == "spawn" || cmd == "stdin_write" || cmd == "kill") {
      inv.reject("shell " + cmd + " is not available: pages cannot run programs");
      return true;
    }
    return false;
  }

 private:
  static void open(invocation& inv) {
    auto path = inv.string_arg("path");
    if (!path) return inv.reject(path.error().message);
    const auto& args = inv.args();
    if (auto with = args.find("with"); with != args.end() && !with->is_null())
      return inv.reject(invalid_argument(inv.key(), "with", "opening with a named program is not allowed"));
    auto address = check_openable(*path);
    if (!address) return inv.reject(invalid_argument(inv.key(), "path", address.error().message));
    auto opened = open_page_address(*address);
    if (!opened) return inv.reject(opened.error().message);
    inv.resolve();
  }
};

}  // namespace

std::unique_ptr<shell_service> shell_service::create() {
  return std::make_unique<shell_impl>();
}

}  // namespace shell
