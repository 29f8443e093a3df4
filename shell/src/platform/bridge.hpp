#pragma once

// The backend's side of the command bridge: which documents the windows show, and queuing messages
// for their pages.

#include <cstdint>
#include <string>

namespace shell::detail {
struct app_state;
struct pushed_text;
}  // namespace shell::detail

namespace shell::platform {

using detail::app_state;
using detail::pushed_text;

// Queues one message for the page of document `document` in the window, in order after those
// queued before it; false once that document has gone (the message is dropped). UI thread.
bool push_to_page(app_state& s, const std::string& window_label, std::uint64_t document, pushed_text item);
// Whether document `document` is still the one the window shows. Any thread.
bool document_alive(app_state& s, const std::string& window_label, std::uint64_t document);
// Call after a service is added to a running application, so that its page script reaches the
// pages shown now and those loaded later. UI thread.
void page_scripts_changed(app_state& s);
// Takes the player's click or key that the top document `document` of the window `window_label`
// has just had, if it has: true once for each. What a page may do only at the player's hand (start
// a mail or phone program) asks this. UI thread.
bool take_top_gesture(app_state& s, const std::string& window_label, std::uint64_t document);

}  // namespace shell::platform
