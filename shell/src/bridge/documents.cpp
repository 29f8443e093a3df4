/*
 * Keeps the account of what each page document has made, so that it can be limited and undone. An
 * entry is added under a token, leaves through forget when its own family releases it, or is taken
 * by end when the document goes. Entries, counts and the ended marks change together under one
 * mutex; the helpers ending in _locked expect the caller to hold it.
 */
#include "bridge/documents.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/app_state.hpp"

namespace shell::detail {

thing_caps default_thing_caps() {
  thing_caps caps{};
  // Starts with all caps at zero, so a kind that gets no line here could not be made by a page at
  // all.
  caps[std::size_t(page_thing::tray_icon)] = 8;
  caps[std::size_t(page_thing::menu)] = 64;
  caps[std::size_t(page_thing::menu_item)] = 512;
  caps[std::size_t(page_thing::image)] = 256;
  caps[std::size_t(page_thing::event_listener)] = 1024;
  caps[std::size_t(page_thing::notification_listener)] = 64;
  caps[std::size_t(page_thing::hot_key)] = 64;
  // One shown and the sixteen the dialog family lets wait.
  caps[std::size_t(page_thing::dialog)] = 17;
  return caps;
}

std::string_view plural_name(page_thing kind) {
  switch (kind) {
    case page_thing::tray_icon:
      return "tray icons";
    case page_thing::menu:
      return "menus";
    case page_thing::menu_item:
      return "menu items";
    case page_thing::image:
      return "images";
    case page_thing::event_listener:
      return "event listeners";
    case page_thing::notification_listener:
      return "notification listeners";
    case page_thing::hot_key:
      return "hot keys";
    case page_thing::dialog:
      return "dialogs";
  }
  // Reached only by a value outside the enumerators above.
  return "things";
}

bool document_table::ended_locked(const document_ref& owner) const {
  // Number 0 stands for no document, so nothing can be registered for it.
  if (owner.number == 0) return true;
  auto it = ended_through_.find(owner.window);
  // One number per window is enough, as a high-water mark: once 7 has ended, 5 counts as ended too
  // and 8 does not.
  return it != ended_through_.end() && owner.number <= it->second;
}

std::size_t document_table::count_locked(const document_ref& owner, page_thing kind) const {
  auto it = counts_.find(owner);
  return it == counts_.end() ? 0 : it->second[std::size_t(kind)];
}

result<void> document_table::room_locked(const document_ref& owner, page_thing kind, std::size_t n) const {
  if (ended_locked(owner)) return fail(error_kind::unavailable, "the page that asked has gone");
  auto cap = caps_[std::size_t(kind)];
  // With a cap of 8 and 7 held, one more gives 8 and passes; with 8 held it gives 9 and is
  // refused.
  if (count_locked(owner, kind) + n > cap)
    return fail(error_kind::refused, "a page may hold at most " + std::to_string(cap) + " " +
                                         std::string(plural_name(kind)) + "; close some first");
  return {};
}

// Reserves nothing: another thread may take the room before add is called, which is why add checks
// again.
result<void> document_table::room(const document_ref& owner, page_thing kind, std::size_t n) const {
  std::lock_guard lock(mutex_);
  return room_locked(owner, kind, n);
}

result<document_table::token> document_table::add(const document_ref& owner, page_thing kind,
                                                  release_fn release) {
  std::lock_guard lock(mutex_);
  // The check and the insertion share one lock, so concurrent adds cannot pass the cap together.
  // On refusal, release is dropped without being run.
  if (auto r = room_locked(owner, kind, 1); !r) return std::unexpected(r.error());
  token t = next_++;
  entries_.emplace(t, entry{owner, kind, std::move(release)});
  // A document's first thing creates its row of counts, with every kind at zero.
  ++counts_[owner][std::size_t(kind)];
  return t;
}

bool document_table::forget(token t) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(t);
  // Returning here also keeps a second forget of the same token from lowering the count twice.
  if (it == entries_.end()) return false;
  auto c = counts_.find(it->second.owner);
  if (c != counts_.end()) {
    --c->second[std::size_t(it->second.kind)];
    // Drops a row once all its kinds are back at zero, so documents that hold nothing take no
    // space in counts_.
    if (std::ranges::all_of(c->second, [](std::size_t n) { return n == 0; })) counts_.erase(c);
  }
  entries_.erase(it);
  return true;
}

std::size_t document_table::count(const document_ref& owner, page_thing kind) const {
  std::lock_guard lock(mutex_);
  return count_locked(owner, kind);
}

bool document_table::ended(const document_ref& owner) const {
  std::lock_guard lock(mutex_);
  return ended_locked(owner);
}

void document_table::end(const document_ref& owner) {
  std::vector<release_fn> releases;
  {
    std::lock_guard lock(mutex_);
    auto& through = ended_through_[owner.window];
    // The mark only rises, so ending an older document late does not reopen a newer one. It is set
    // before the entries are collected, under the same lock, so no add can slip in between.
    through = std::max(through, owner.number);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.owner == owner) {
        releases.push_back(std::move(it->second.release));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    counts_.erase(owner);
  }
  // Entries are ordered by token and tokens grow, so walking backwards gives newest first. A
  // release that calls forget on its own token gets false, since the entry is already erased.
  for (auto it = releases.rbegin(); it != releases.rend(); ++it)
    if (*it) (*it)();
}

void document_ended(app_state& s, const std::string& window, std::uint64_t document) {
  s.documents.end({window, document});
}

}  // namespace shell::detail
