#pragma once

// The backend's side of the command bridge: which windows and documents are there, and sending to
// their pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shell/error.hpp"

namespace shell {
class window;
}

namespace shell::detail {
struct app_state;
struct pushed_text;
}  // namespace shell::detail

namespace shell::platform {

using detail::app_state;
using detail::pushed_text;

// Sends an event to the listeners of the pages of every window, or of window `target` only. Any
// thread.
void emit_to_pages(app_state& s, std::string_view event, const nlohmann::json& payload,
                   const std::optional<std::string>& target);
// Sends message `index` of channel `id` to the page of document `document` in the window; false
// once that document has gone (the message is dropped). Any thread.
bool send_to_channel(app_state& s, const std::string& window_label, std::uint64_t document, std::uint32_t id,
                     std::uint32_t index, const nlohmann::json& payload);
bool send_text_to_channel(app_state& s, const std::string& window_label, std::uint64_t document,
                          std::uint32_t id, std::uint32_t index, pushed_text payload);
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
