// What pages may hand to the desktop's default handler.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/app_state.hpp"
#include "families/builtin.hpp"
#include "platform/desktop.hpp"
#include "shell/opener.hpp"
#include "shell/url.hpp"
#include "web/link_budget.hpp"

namespace shell {

namespace {

constexpr std::size_t max_address_bytes = 8192;

// Link openings pages may cause: a few handlers running at a time, and about the pace of a person
// clicking links (a short burst, then two a second). Beyond either, an opening is refused.
constexpr int max_running_handlers = 4;
constexpr double openings_per_second = 2.0;
constexpr double opening_burst = 5.0;

// A query parameter's name as a mail program reads it: form-decoded ("+" a space, percent escapes
// decoded), spaces around it and letter case ignored.
std::string parameter_name(std::string_view pair) {
  auto pairs = form_urlencoded_pairs(pair);  // at most one: the pair holds no "&"
  if (pairs.empty()) return {};
  std::string name = std::move(pairs.front().first);
  auto first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  std::ranges::transform(name, name.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return name;
}

// Mail programs attach the files an "attach" or "attachment" parameter names: a page must not send
// the player's files away in a letter they did not write. Those go; every other parameter stays as
// written, pairs split at "&" and at ";", as readers of either form would split them.
std::string without_attachments(std::string_view query) {
  std::string out;
  bool first = true;
  char before = 0;  // the separator in front of the pair read now
  for (std::size_t start = 0;;) {
    auto end = std::min(query.find_first_of("&;", start), query.size());
    auto pair = query.substr(start, end - start);
    auto name = parameter_name(pair);
    if (name != "attach" && name != "attachment") {
      if (!first) out += before;
      out += pair;
      first = false;
    }
    if (end == query.size()) break;
    before = query[end];
    start = end + 1;
  }
  return out;
}

}  // namespace

detail::link_budget::link_budget() : tokens_(opening_burst), last_(std::chrono::steady_clock::now()) {}

result<void> detail::link_budget::take() {
  auto now = std::chrono::steady_clock::now();
  std::chrono::duration<double> since = now - last_;
  last_ = now;
  tokens_ = std::min(opening_burst, tokens_ + since.count() * openings_per_second);
  if (running_ >= max_running_handlers)
    return fail(error_kind::refused, "too many links are being opened: at most " +
                                         std::to_string(max_running_handlers) + " at a time");
  if (tokens_ < 1.0)
    return fail(error_kind::refused, "too many links opened in a short time; try again in a moment");
  tokens_ -= 1.0;
  ++running_;
  return {};
}

void detail::link_budget::done() {
  --running_;
}

result<void> open_with_default_handler(std::string_view address, std::function<void()> ended) {
  if (address.empty()) return fail(error_kind::invalid_argument, "no address to open");
  // The desktop's opener would read a leading "-" as one of its options.
  if (address.front() == '-')
    return fail(error_kind::invalid_argument, "not an address: " + std::string(address));
  if (address.find('\0') != std::string_view::npos)
    return fail(error_kind::invalid_argument, "the address holds a NUL byte");
  return platform::launch_default_handler(address, std::move(ended));
}

result<std::string> check_openable(std::string_view address) {
  if (address.empty()) return fail(error_kind::invalid_argument, "no address to open");
  if (address.size() > max_address_bytes)
    return fail(error_kind::invalid_argument, "the address is too long");
  if (std::any_of(address.begin(), address.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ' '; }))
    return fail(error_kind::invalid_argument, "the address holds spaces or control characters");
  auto u = url::parse(address);
  if (!u)
    return fail(error_kind::invalid_argument,
                "not an address this shell opens: a bare path or text without a scheme");
  if (u->scheme == "http" || u->scheme == "https") {
    if (u->host.empty()) return fail(error_kind::invalid_argument, "the address names no host");
    return u->text;
  }
  if (u->scheme == "mailto" || u->scheme == "tel") {
    if (u->path.empty()) return fail(error_kind::invalid_argument, "the address is empty after its scheme");
    if (!u->query) return u->text;
    // The query is the text between the first "?" and the fragment, as the parser wrote it.
    const auto& text = u->text;
    const auto begin = text.find('?') + 1;
    const auto length = u->query->size();
    if (begin == 0 || text.compare(begin, length, *u->query) != 0)
      return fail(error_kind::invalid_argument, "the address cannot be read");
    auto kept = without_attachments(*u->query);
    return text.substr(0, kept.empty() ? begin - 1 : begin) + kept + text.substr(begin + length);
  }
  return fail(error_kind::refused,
              "the scheme " + u->scheme + ": is not opened; only http, https, mailto and tel are");
}

result<void> open_page_address(const app& owner, std::string_view address) {
  auto& state = *detail::app_state_of(owner);
  SHELL_ASSERT_UI(state);
  // The handler's end holds the budget: it may come after the application has gone.
  auto budget = families_of(state).links();
  if (auto room = budget->take(); !room) return room;
  auto opened = open_with_default_handler(address, [budget] { budget->done(); });
  if (!opened) budget->done();
  return opened;
}

}  // namespace shell
