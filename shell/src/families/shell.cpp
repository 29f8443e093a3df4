// The "shell" family: opening web, mail and telephone addresses with the desktop's default handler.

#include <algorithm>
#include <string>

#include "service_scripts.hpp"
#include "shell/opener.hpp"
#include "shell/shell_service.hpp"
#include "shell/url.hpp"

namespace shell {

namespace {

constexpr std::size_t max_address_bytes = 8192;

// What a page may hand to the desktop: addresses that open a browser, a mail program or a dialler.
// Everything else (files, shares, other programs' schemes) would let a remote page act on the
// player's machine.
result<void> check_openable(std::string_view address) {
  if (address.empty()) return fail("no address to open");
  if (address.size() > max_address_bytes) return fail("the address is too long");
  if (std::any_of(address.begin(), address.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ' '; }))
    return fail("the address holds spaces or control characters");
  auto u = url::parse(address);
  if (!u) return fail("not an address this shell opens: a bare path or text without a scheme");
  if (u->scheme == "http" || u->scheme == "https") {
    if (u->host.empty()) return fail("the address names no host");
    return {};
  }
  if (u->scheme == "mailto" || u->scheme == "tel") {
    if (u->path.empty()) return fail("the address is empty after its scheme");
    return {};
  }
  return fail("the scheme " + u->scheme + ": is not opened; only http, https, mailto and tel are");
}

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
    if (auto ok = check_openable(*path); !ok)
      return inv.reject(invalid_argument(inv.key(), "path", ok.error().message));
    auto opened = open_with_default_handler(*path);
    if (!opened) return inv.reject(opened.error().message);
    inv.resolve();
  }
};

}  // namespace

std::unique_ptr<shell_service> shell_service::create() {
  return std::make_unique<shell_impl>();
}

}  // namespace shell
