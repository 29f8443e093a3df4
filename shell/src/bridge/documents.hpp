#pragma once

// What pages make belongs to the document that made it. The table counts each document's things
// against caps of its own and releases all of them when the document goes (navigation, reload,
// renderer crash, window closed). The application's own tray icon, menus and hot keys are never
// in it. Any thread; releases run on the thread that ends the document (the UI thread).

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/bridge.hpp"
#include "shell/error.hpp"

namespace shell::detail {

struct app_state;

// A window's document as the bridge counts them. Numbers are unique over the whole process, so a
// window opened again under an old label never meets an old document's things.
struct document_ref {
  std::string window;
  std::uint64_t number = 0;  // 0: no document
  auto operator<=>(const document_ref&) const = default;
};

enum class page_thing {
  tray_icon,
  menu,
  menu_item,
  image,
  event_listener,
  notification_listener,
  hot_key,
  dialog,  // shown or waiting to be
};
inline constexpr std::size_t page_thing_kinds = 8;

using thing_caps = std::array<std::size_t, page_thing_kinds>;

inline document_ref owner_of(const invocation& inv) {
  return {inv.from().window_label, inv.document()};
}

// What one document may hold of each kind.
thing_caps default_thing_caps();
// "tray icons", "menu items"... for messages.
std::string_view plural_name(page_thing kind);

class document_table {
 public:
  using release_fn = std::function<void()>;
  using token = std::uint64_t;

  explicit document_table(thing_caps caps = default_thing_caps()) : caps_(caps) {}

  // Room for `n` more of `kind` in `owner`, checked before anything is made. The error names the
  // cap.
  result<void> room(const document_ref& owner, page_thing kind, std::size_t n = 1) const;
  // Registers one thing `owner` made; `release` undoes it when the document goes. Refused when the
  // document has ended (a worker that finishes late) or holds its cap of `kind`; then nothing was
  // registered and the caller undoes what it made.
  result<token> add(const document_ref& owner, page_thing kind, release_fn release);
  // The thing was released by its own family: dropped without running its release. False when the
  // token names nothing (already released with its document).
  bool forget(token t);
  std::size_t count(const document_ref& owner, page_thing kind) const;
  bool ended(const document_ref& owner) const;
  // Ends `owner`: later adds for it are refused, and every release runs, newest first, with no
  // lock held (a release may call back into the table).
  void end(const document_ref& owner);
  // A fresh document number, never given before by this table, so that a window opened again
  // under an old label never meets an old document's things. Any thread.
  std::uint64_t next_number() { return next_document_.fetch_add(1); }

 private:
  struct entry {
    document_ref owner;
    page_thing kind;
    release_fn release;
  };

  bool ended_locked(const document_ref& owner) const;
  std::size_t count_locked(const document_ref& owner, page_thing kind) const;
  result<void> room_locked(const document_ref& owner, page_thing kind, std::size_t n) const;

  thing_caps caps_;
  mutable std::mutex mutex_;
  std::map<token, entry> entries_;
  std::map<document_ref, std::array<std::size_t, page_thing_kinds>> counts_;
  std::map<std::string, std::uint64_t, std::less<>> ended_through_;  // per window: the last ended number
  token next_ = 1;
  std::atomic<std::uint64_t> next_document_{1};
};

// The bridge's one call when a window's document goes, whatever the reason: everything the
// document made is released. UI thread.
void document_ended(app_state& s, const std::string& window, std::uint64_t document);

}  // namespace shell::detail
