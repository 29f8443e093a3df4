/*
 * Builds the addresses and HTML of the status page and computes the waits before a page is loaded
 * again. An address joins the scheme, the fixed host and a word for the kind; the HTML comes from
 * filling the embedded template with escaped texts. The two timing classes share nothing with the
 * page code or with each other: one counts tries until it is reset, the other remembers when the
 * page's process ended. Neither starts a timer or reads a clock, so the caller passes in the time
 * and acts on the wait returned.
 */
#include "web/recovery.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "shell/embedded.hpp"

extern const shell::embedded_file shell_status_page[];

namespace shell::detail {

namespace {

using namespace std::chrono_literals;

constexpr auto max_retry_interval = std::chrono::milliseconds(2min);
constexpr auto crash_window = 1min;
constexpr std::size_t crashes_in_window = 3;
constexpr auto stable_run = 5min;
// Indexed by the number of ends in a row less one; the last entry repeats for longer streaks.
constexpr std::array<std::chrono::milliseconds, 4> crash_delays{0ms, 3s, 15s, 1min};

std::string_view kind_name(status_kind kind) {
  switch (kind) {
    case status_kind::unreachable:
      return "unreachable";
    case status_kind::certificate:
      return "certificate";
    case status_kind::failed:
      return "failed";
    case status_kind::crashed:
      return "crashed";
  }
  // Reached only by a value outside the enumerators, which then reads as a plain failure.
  return "failed";
}

std::string prefix(std::string_view scheme) {
  return std::string(scheme) + "://" + std::string(status_host) + "/";
}

std::string_view status_page_template() {
  return {reinterpret_cast<const char*>(shell_status_page[0].data), shell_status_page[0].size};
}

// The value goes into the page unchanged, so whoever fills this in must escape it first.
struct placeholder {
  std::string_view name;
  std::string value;  // as the page shows it, escaped
};

// One pass over the page: what a value holds is never read as a placeholder. A name the page
// does not know stays as written.
std::string fill(std::string_view page, std::initializer_list<placeholder> values) {
  // Each turn copies the text before a "{{", then the value, and cuts both from the front of the
  // page, so the search never sees inserted text. A "{{" with no "}}" after it ends the loop, and
  // the rest is copied as it stands.
  std::string out;
  for (auto open = page.find("{{"); open != std::string_view::npos; open = page.find("{{")) {
    auto close = page.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    auto name = page.substr(open + 2, close - open - 2);
    auto known = std::ranges::find(values, name, &placeholder::name);
    out += page.substr(0, open);
    out += known != values.end() ? std::string_view(known->value) : page.substr(open, close + 2 - open);
    page.remove_prefix(close + 2);
  }
  out += page;
  return out;
}

}  // namespace

std::string status_address(std::string_view scheme, status_kind kind) {
  return prefix(scheme) + std::string(kind_name(kind));
}

std::string retry_address(std::string_view scheme) {
  return prefix(scheme) + "retry";
}

// Compares the scheme and its colon only, so any host or path under it matches, the retry address
// included. Only the URI's letters are lowered: the scheme must be passed in lower case.
bool is_status_address(std::string_view status_scheme, std::string_view uri) {
  const auto scheme = std::string(status_scheme) + ":";
  return uri.size() >= scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), uri.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
}

bool is_retry_address(std::string_view scheme, std::string_view uri) {
  return uri == retry_address(scheme);
}

std::string status_page_html(std::string_view scheme, const shell_texts& t, status_kind kind,
                             std::string_view address, std::string_view detail,
                             std::optional<std::chrono::milliseconds> retry_in) {
  const std::string* title = &t.failed_title;
  const std::string* body = &t.failed_body;
  switch (kind) {
    case status_kind::unreachable:
      title = &t.unreachable_title;
      body = &t.unreachable_body;
      break;
    case status_kind::certificate:
      title = &t.certificate_title;
      body = &t.certificate_body;
      break;
    case status_kind::crashed:
      title = &t.crashed_title;
      body = &t.crashed_body;
      break;
    case status_kind::failed:
      break;
  }
  // The page (status/status.html) needs nothing from anywhere: no scripts, no requests.
  return fill(status_page_template(),
              {
                  {"language", escape_markup(t.language)},
                  {"title", escape_markup(*title)},
                  {"body", escape_markup(*body)},
                  {"retry_address", escape_markup(retry_address(scheme))},
                  {"retry", escape_markup(t.retry)},
                  {"detail", escape_markup(detail)},
                  {"address", escape_markup(address)},
                  // Our own number, so nothing to escape; none when the player must ask.
                  {"retry_in",
                   retry_in ? " data-retry-ms=\"" + std::to_string(retry_in->count()) + "\"" : std::string()},
              });
}

std::chrono::milliseconds retry_schedule::next() {
  // Gives 3, 6, 12, 24, 48 and 96 s, then 192 s cut to 120 s. The count stops at 6, which keeps
  // the shift small however long the page stays away.
  auto interval = std::chrono::milliseconds(3s) * (1 << std::min(tries_, 6));
  if (tries_ < 6) ++tries_;
  return std::min(interval, max_retry_interval);
}

std::optional<std::chrono::milliseconds> crash_backoff::on_end(clock::time_point now) {
  // Must come before this end is recorded, since it measures the gap from the previous one.
  if (streak_ > 0 && now - last_ > stable_run) {
    streak_ = 0;
    recent_.clear();
  }
  std::erase_if(recent_, [now](auto t) { return now - t > crash_window; });
  recent_.push_back(now);
  last_ = now;
  ++streak_;
  // The list already holds this end. Ends at 0, 10 and 20 s give no wait, a 3 s wait, then none at
  // all, as the third fills the window. Ends spaced wider than the window never fill it and move
  // along the delays instead.
  if (recent_.size() >= crashes_in_window) return std::nullopt;
  return crash_delays[std::min<std::size_t>(streak_ - 1, crash_delays.size() - 1)];
}

std::string escape_markup(std::string_view text) {
  // With the NUL cut off here, the loop below never meets a zero byte.
  text = text.substr(0, text.find('\0'));
  std::string out;
  out.reserve(text.size());
  auto reference = [&out](unsigned code) {
    constexpr char digits[] = "0123456789abcdef";
    out += "&#x";
    // No leading zero: 0x08 becomes "&#x8;" and 0x1b becomes "&#x1b;".
    if (code >= 0x10) out += digits[code >> 4];
    out += digits[code & 0xf];
    out += ';';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      default:
        break;
    }
    // C0 controls but tab and line breaks, DEL, and the C1 controls but NEL (U+0085).
    if ((c >= 0x01 && c <= 0x08) || c == 0x0b || c == 0x0c || (c >= 0x0e && c <= 0x1f) || c == 0x7f) {
      reference(c);
      continue;
    }
    // U+0080 to U+009F are two bytes in UTF-8, 0xC2 and then a byte equal to the code point, so C2
    // 9B becomes "&#x9b;". The extra step skips that second byte; other pairs are copied byte by
    // byte.
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f && next != 0x85) {
        reference(next);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace shell::detail
