#include "web/page_asks.hpp"

#include <algorithm>

#include "bridge/page_scripts.hpp"
#include "shell/embedded.hpp"
#include "shell/url.hpp"

extern const shell::embedded_file shell_frame_scripts[];
extern const std::size_t shell_frame_scripts_count;

namespace shell::detail {

namespace {

std::string frame_script(std::string_view path, const script_names& names) {
  std::string script;
  for (std::size_t i = 0; i < shell_frame_scripts_count; ++i)
    if (path == shell_frame_scripts[i].path)
      script.assign(reinterpret_cast<const char*>(shell_frame_scripts[i].data), shell_frame_scripts[i].size);
  for (auto [from, to] : {std::pair<std::string_view, std::string>{"__HANDLER__", frames_world(names)},
                          {"__REPORTED_CHARS__", std::to_string(reported_message_chars)}})
    for (auto at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size()))
      script.replace(at, from.size(), to);
  return names.apply(std::move(script));
}

std::optional<ask_kind> kind_named(std::string_view name) {
  constexpr std::pair<std::string_view, ask_kind> kinds[] = {
      {"alert", ask_kind::alert}, {"confirm", ask_kind::confirm},       {"prompt", ask_kind::prompt},
      {"print", ask_kind::print}, {"fullscreen", ask_kind::fullscreen}, {"pointer", ask_kind::pointer},
  };
  for (auto [n, k] : kinds)
    if (n == name) return k;
  return std::nullopt;
}

bool is_dialog(ask_kind k) {
  return k == ask_kind::alert || k == ask_kind::confirm || k == ask_kind::prompt;
}

// "scheme://host[:port]" of an address with a host, the port only when it is not the scheme's own.
std::optional<std::string> web_origin(std::string_view href) {
  auto u = url::parse(href);
  if (!u || u->host.empty()) return std::nullopt;
  std::string out = u->scheme + "://" + u->host;
  if (u->port != -1) out += ":" + std::to_string(u->port);  // -1 stands for the scheme's own too
  return out;
}

}  // namespace

std::string frames_world(const script_names& names) {
  // Also the handler's name, which the watcher reads as a property: letters and "_" only.
  std::string out = names.name + "_frames";
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

std::string frame_guard_script(const script_names& names) {
  return frame_script("/frame_guard.js", names);
}

std::string frame_watch_script(const script_names& names) {
  return frame_script("/frame_watch.js", names);
}

std::optional<frame_report> parse_frame_report(std::string_view text) {
  auto parts = parse_world_message(text);
  if (!parts) return std::nullopt;
  auto kind = kind_named(parts->kind);
  if (!kind) return std::nullopt;
  frame_report r{*kind, std::string(parts->href), std::string(parts->origin), false, {}};
  std::string_view detail = parts->body;
  if (is_dialog(*kind) || *kind == ask_kind::print) {
    if (detail.empty() || (detail[0] != '0' && detail[0] != '1')) return std::nullopt;
    r.top = detail[0] == '1';
    detail.remove_prefix(1);
  } else if (*kind == ask_kind::fullscreen && detail != "own" && detail != "frame") {
    return std::nullopt;
  }
  // The engine hands a dialog's message over as a C string: it ends at a NUL.
  r.detail = detail.substr(0, detail.find('\0'));
  return r;
}

std::string asker_name(std::string_view origin, std::string_view href) {
  // A serialized tuple origin is "scheme://host[:port]" already; an opaque one reads "null".
  if (!origin.empty() && origin != "null")
    if (auto o = web_origin(origin)) return *o;
  return web_origin(href).value_or("");
}

std::string with_name(std::string_view format, std::string_view name) {
  std::string out(format);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

std::string bounded_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

void announcements::add(frame_report r, clock::time_point now) {
  if (items_.size() >= kept) items_.pop_front();
  items_.emplace_back(now, std::move(r));
}

std::optional<frame_report> announcements::take(ask_kind kind, std::string_view message,
                                                clock::time_point now) {
  if (items_.empty()) return std::nullopt;
  auto [at, latest] = std::move(items_.back());
  items_.clear();
  if (latest.kind != kind || now - at > fresh) return std::nullopt;
  // The report carries the message's start; the engine, the whole message.
  if (!message.starts_with(latest.detail)) return std::nullopt;
  if (latest.detail.size() < message.size() && latest.detail.size() + 1 < reported_message_chars) {
    // A report shorter than its limit holds the whole message, unless it was cut at a character
    // the report could not carry; either way the rest must not be new text.
    return std::nullopt;
  }
  return latest;
}

bool dialog_budget::take(const document_ref& page, clock::time_point now) {
  auto& b = windows_[page.window];
  if (b.document != page.number) b = {page.number, burst, now};
  if (b.left < burst) {
    auto earned = (now - b.since) / refill;
    if (earned > 0) {
      b.left = std::min<std::size_t>(burst, b.left + static_cast<std::size_t>(earned));
      b.since =
          b.left == burst ? now : b.since + std::chrono::duration_cast<clock::duration>(refill * earned);
    }
  } else {
    b.since = now;
  }
  if (b.left == 0) return false;
  --b.left;
  return true;
}

print_gate::verdict print_gate::ask(clock::time_point now) {
  if (open_) return verdict::busy;
  while (!recent_.empty() && now - recent_.front() >= std::chrono::minutes(1)) recent_.pop_front();
  if (recent_.size() >= per_minute) return verdict::too_many;
  recent_.push_back(now);
  open_ = true;
  return verdict::open;
}

void fullscreen_naming::add(const frame_report& r) {
  if (r.kind != ask_kind::fullscreen) return;
  auto name = asker_name(r.origin, r.href);
  if (r.detail == "own") {
    if (!own) own = std::move(name);
  } else {
    frame = std::move(name);
  }
}

}  // namespace shell::detail
