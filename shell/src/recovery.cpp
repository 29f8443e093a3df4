/*
 * Builds the addresses and HTML of the shell's status pages, and works out how long to wait before
 * a retry or after a crash. The page's retry link and the check for it both get their address from
 * one function, so a click on the link is recognised by plain comparison. The two timers are
 * separate state machines: one lengthens its wait on each call, the other judges the times at
 * which runs ended and can answer that there should be no restart.
 */
#include "recovery.hpp"

#include <algorithm>
#include <array>

namespace shell::detail {

namespace {

using namespace std::chrono_literals;

constexpr auto max_retry_interval = std::chrono::milliseconds(2min);
constexpr auto crash_window = 1min;
// The end being recorded counts too, so the third within crash_window gives up.
constexpr std::size_t crashes_in_window = 3;
// Measured from one end to the next, as on_end sees only ends.
constexpr auto stable_run = 5min;
// Indexed by streak_ - 1; the last entry serves every longer streak.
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
  // Reached only by a value outside the enumerators, which then reads as a general failure.
  return "failed";
}

std::string prefix(std::string_view scheme) {
  return std::string(scheme) + "://" + std::string(status_host) + "/";
}

// Works in one pass, so the "&" of an entity it adds is not escaped again. Both quote characters
// are replaced, which lets the result stand inside an attribute value as well as in text.
std::string html_escape(std::string_view in) {
  std::string out;
  for (char c : in) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string status_address(std::string_view scheme, status_kind kind) {
  return prefix(scheme) + std::string(kind_name(kind));
}

std::string retry_address(std::string_view scheme) {
  return prefix(scheme) + "retry";
}

// Looks at the scheme alone, whatever host or path follows. Only `uri` is folded to lower case, so
// `status_scheme` must already be lower case. The size test comes first because std::equal would
// otherwise read past the end of a short `uri`.
bool is_status_address(std::string_view status_scheme, std::string_view uri) {
  const auto scheme = std::string(status_scheme) + ":";
  return uri.size() >= scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), uri.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
}

// Exact match, letter case included: a trailing slash or a query makes it a different address.
bool is_retry_address(std::string_view scheme, std::string_view uri) {
  return uri == retry_address(scheme);
}

// Texts, address and detail all pass through html_escape, since any of them may hold markup
// characters. Without `retry_in` the data-retry-ms attribute is left out altogether, rather than
// written as 0.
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
  // The page needs nothing from anywhere: no scripts, no requests.
  return "<!DOCTYPE html><html lang=\"" + html_escape(t.language) +
         "\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
         "'unsafe-inline'\"><title>" +
         html_escape(*title) +
         "</title><style>body{font-family:sans-serif;background:#1e1f24;color:#eee;display:flex;"
         "align-items:center;justify-content:center;min-height:100vh;margin:0}main{max-width:32em;padding:"
         "1em;"
         "text-align:center}p.detail{color:#999;font-size:.8em;word-break:break-all}a.retry{display:inline-"
         "block;margin-top:1em;padding:.5em 2em;border-radius:4px;background:#3b6fd8;color:#fff;"
         "text-decoration:none}a.retry:focus,a.retry:hover{background:#5585e6}</style></"
         "head><body><main" +
         (retry_in ? " data-retry-ms=\"" + std::to_string(retry_in->count()) + "\"" : std::string()) +
         "><h1>" + html_escape(*title) + "</h1><p>" + html_escape(*body) +
         "</p><p><a class=\"retry\" id=\"retry\" href=\"" + html_escape(retry_address(scheme)) + "\">" +
         html_escape(t.retry) + "</a></p><p class=\"detail\">" + html_escape(detail) + "<br>" +
         html_escape(address) + "</p></main></body></html>";
}

// Doubles from 3 s: with tries_ at 0 the calls give 3, 6, 12, 24, 48 and 96 s, then 192 s cut to
// the 2 min cap. Holding tries_ at 6 keeps the shift small however long the retries go on.
std::chrono::milliseconds retry_schedule::next() {
  auto interval = std::chrono::milliseconds(3s) * (1 << std::min(tries_, 6));
  if (tries_ < 6) ++tries_;
  return std::min(interval, max_retry_interval);
}

// Ends at 0, 10 and 20 s give 0 ms, 3 s and then none. Ends at 0, 40 and 80 s give 0 ms, 3 s and
// 15 s, because the first has left the one-minute window by the third.
std::optional<std::chrono::milliseconds> crash_backoff::on_end(clock::time_point now) {
  if (streak_ > 0 && now - last_ > stable_run) {
    streak_ = 0;
    recent_.clear();
  }
  // Old entries go before the new one is added, so the count below covers just the window; one
  // exactly a minute old still counts.
  std::erase_if(recent_, [now](auto t) { return now - t > crash_window; });
  recent_.push_back(now);
  last_ = now;
  ++streak_;
  if (recent_.size() >= crashes_in_window) return std::nullopt;
  return crash_delays[std::min<std::size_t>(streak_ - 1, crash_delays.size() - 1)];
}

}  // namespace shell::detail
