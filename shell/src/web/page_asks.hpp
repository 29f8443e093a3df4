#pragma once

// What pages ask of the player's attention: JavaScript dialogs, printing, full screen and the
// pointer. The rules are portable; the backend shows what they allow.
//
// The engine's own dialog requests name no frame, so every frame runs two scripts: one in the
// page's world that announces each dialog just before the engine is asked, and one in an isolated
// world, which page code cannot reach, that adds the frame's own address and origin and reports to
// the host. A request is then matched to the report that came right before it; one that no report
// announced reached the engine some other way and is refused. A print is only reported: the host
// prints the page for a document it lets print, and refuses the engine's own print requests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/documents.hpp"

namespace shell::detail {

enum class ask_kind { alert, confirm, prompt, print, fullscreen, pointer };

// One report of a frame's isolated-world script: "<kind>\n<href>\n<origin>\n<detail>". For a
// dialog the detail is "1" or "0" (the top frame or not) and the start of its message; for full
// screen "own" (an element of this document) or "frame" (a frame element, whose page asked).
struct frame_report {
  ask_kind kind = ask_kind::alert;
  std::string href;
  std::string origin;  // serialized, "null" for an opaque one
  bool top = false;
  std::string detail;
};
std::optional<frame_report> parse_frame_report(std::string_view text);

// Characters of a dialog's message a report carries: enough to tell dialogs apart.
inline constexpr std::size_t reported_message_chars = 256;

struct script_names;
// The frames' scripts, named after the application's word: the page-world announcer, and the
// watcher for the isolated world `frames_world(names)`, which posts to the handler of that name.
std::string frames_world(const script_names& names);
std::string frame_guard_script(const script_names& names);
std::string frame_watch_script(const script_names& names);

// The name a dialog or notice gives the document that asked: its origin; for an opaque one (a
// sandboxed or data: frame) the origin of its address when that is a web address; empty when
// nothing names it.
std::string asker_name(std::string_view origin, std::string_view href);

// `format` with its first "{}" replaced by `name`.
std::string with_name(std::string_view format, std::string_view name);

// A page's text cut to at most `max_bytes` of whole UTF-8 characters, with "…" when cut.
std::string bounded_text(std::string_view text, std::size_t max_bytes);

// Reports waiting for the engine request they announce. UI thread.
class announcements {
 public:
  using clock = std::chrono::steady_clock;
  // A report older than this announced nothing that came: the request follows within a message.
  static constexpr std::chrono::seconds fresh{2};
  static constexpr std::size_t kept = 16;

  void add(frame_report r, clock::time_point now);
  // The report of a request of `kind` with `message` that the engine makes now. Only the latest
  // report can be it; every report is dropped either way.
  std::optional<frame_report> take(ask_kind kind, std::string_view message, clock::time_point now);
  void clear() { items_.clear(); }

 private:
  std::deque<std::pair<clock::time_point, frame_report>> items_;
};

// How many dialogs a page may show: a few at once, then one more a minute. Past it an alert is
// dismissed, a confirm answered false and a prompt null, with nothing shown. A page's frames share
// its budget; a new document starts whole. UI thread.
class dialog_budget {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::size_t burst = 5;
  static constexpr std::chrono::seconds refill{60};

  // Takes one dialog of `page` (a window's top document); false when its budget is spent.
  bool take(const document_ref& page, clock::time_point now);

 private:
  struct bucket {
    std::uint64_t document = 0;
    std::size_t left = 0;
    clock::time_point since;  // when `left` was last counted
  };
  std::map<std::string, bucket, std::less<>> windows_;
};

// Printing for pages: one print dialog at a time, and a few a minute. UI thread.
class print_gate {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::size_t per_minute = 3;

  enum class verdict { open, busy, too_many };
  // Whether a print dialog may open now; `open` counts it as open until done().
  verdict ask(clock::time_point now);
  void done() { open_ = false; }
  bool is_open() const { return open_; }

 private:
  bool open_ = false;
  std::deque<clock::time_point> recent_;
};

// What the backend does with a full-screen report: the notice names the document whose own
// element took the screen; a frame element's report names its page only when no report of the
// document inside came (that page made the frame full screen itself).
struct fullscreen_naming {
  std::optional<std::string> own;    // first document reporting its own element
  std::optional<std::string> frame;  // the deepest document reporting a frame element
  void reset() { *this = {}; }
  void add(const frame_report& r);
  // The name to show once the reports are in; none while nothing named it.
  std::optional<std::string> name() const { return own ? own : frame; }
};

}  // namespace shell::detail
