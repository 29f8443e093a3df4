// What pages may hand to the desktop's default handler.

#include <algorithm>
#include <chrono>
#include <string>

#include "shell/opener.hpp"
#include "shell/url.hpp"

namespace shell {

namespace {

constexpr std::size_t max_address_bytes = 8192;

// Link openings pages may cause: a few handlers running at a time, and about the pace of a person
// clicking links (a short burst, then two a second). Beyond either, an opening is refused.
constexpr int max_running_handlers = 4;
constexpr double openings_per_second = 2.0;
constexpr double opening_burst = 5.0;

// UI thread only, as are the handlers' ends.
class opening_budget {
 public:
  result<void> take() {
    auto now = std::chrono::steady_clock::now();
    std::chrono::duration<double> since = now - last_;
    last_ = now;
    tokens_ = std::min(opening_burst, tokens_ + since.count() * openings_per_second);
    if (running_ >= max_running_handlers)
      return fail("too many links are being opened: at most " + std::to_string(max_running_handlers) +
                  " at a time");
    if (tokens_ < 1.0) return fail("too many links opened in a short time; try again in a moment");
    tokens_ -= 1.0;
    ++running_;
    return {};
  }
  void ended() { --running_; }

 private:
  double tokens_ = opening_burst;
  int running_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

opening_budget& budget() {
  static opening_budget b;
  return b;
}

}  // namespace

result<std::string> check_openable(std::string_view address) {
  if (address.empty()) return fail("no address to open");
  if (address.size() > max_address_bytes) return fail("the address is too long");
  if (std::any_of(address.begin(), address.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ' '; }))
    return fail("the address holds spaces or control characters");
  auto u = url::parse(address);
  if (!u) return fail("not an address this shell opens: a bare path or text without a scheme");
  if (u->scheme == "http" || u->scheme == "https") {
    if (u->host.empty()) return fail("the address names no host");
    return u->text;
  }
  if (u->scheme == "mailto" || u->scheme == "tel") {
    if (u->path.empty()) return fail("the address is empty after its scheme");
    return u->text;
  }
  return fail("the scheme " + u->scheme + ": is not opened; only http, https, mailto and tel are");
}

result<void> open_page_address(std::string_view address) {
  if (auto room = budget().take(); !room) return room;
  auto opened = open_with_default_handler(address, [] { budget().ended(); });
  if (!opened) budget().ended();
  return opened;
}

}  // namespace shell
