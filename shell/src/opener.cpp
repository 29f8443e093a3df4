// What pages may hand to the desktop's default handler.

#include <algorithm>
#include <string>

#include "shell/opener.hpp"
#include "shell/url.hpp"

namespace shell {

namespace {

constexpr std::size_t max_address_bytes = 8192;

}  // namespace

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

}  // namespace shell
