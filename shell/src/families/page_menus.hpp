#pragma once

// What the menu and tray families share: the menus, entries and tray icons pages made, held by
// number (rid) like images and released through "resources|close" or with the document that made
// them. Everything a page makes lives in the application's menu model and tray service under an id
// of its document's own name space, so a page can never name the program's own menus or tray icon,
// nor another document's. The records are the application's (app_state::page_menus). UI thread
// (the bridge routes there).

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/documents.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace shell::detail::page_menus {

using json = nlohmann::json;

constexpr std::size_t max_text = 1024;
constexpr std::size_t max_id = 256;

// Model ids of page-made things start with this; the program's own ids never do.
constexpr std::string_view page_prefix = "page:";

enum class held_kind { menu, item, tray };

struct held_thing {
  document_ref owner;
  held_kind kind;
  std::string id;                             // as the page names it
  std::string kind_name;                      // items: plain, check, icon, submenu, predefined
  std::optional<std::uint32_t> icon;          // icon items: the image rid shown beside the text;
                                              // trays: the image charge of their picture
  channel handler;                            // menus: where picks in a popup go; trays: icon and menu events
  std::vector<document_table::token> tokens;  // its places in the document table
};

struct page_state {
  std::map<std::uint32_t, held_thing> held;
  std::uint64_t next_id = 1;

  std::optional<std::uint32_t> find(const document_ref& owner, held_kind kind, std::string_view id) const;
  // What `owner` holds under `rid`, when it is of one of `kinds`.
  held_thing* mine(std::uint32_t rid, const document_ref& owner, std::initializer_list<held_kind> kinds);
};

// The application's records of what pages made, made on first use.
page_state& state_of(const app& a);

// "page:<document>:<id>": page ids are the document's own.
std::string model_id(const document_ref& owner, std::string_view page_id);
std::string model_id(const held_thing& h);
std::string page_id_of(std::string_view model);

// Registers a thing the calling document made; its rid, or an error (nothing held) when the
// document has no room left. Menus count as menus, submenu items as items and menus.
result<std::uint32_t> hold(const invocation& inv, held_thing h);
// Room in the calling document for one more of `kind`.
result<void> room_for(const invocation& inv, page_thing kind);
// Releases what `rid` names when `owner` made it; false otherwise. UI thread.
bool release(const app& a, std::uint32_t rid, const document_ref& owner);

// The bridge's argument error for argument `name`: a malformed argument, or (missing) one that
// names nothing the page holds.
std::unexpected<error> bad(const invocation& inv, std::string_view name, std::string_view why);
std::unexpected<error> missing(const invocation& inv, std::string_view name, std::string_view why);
// A text argument that a page shows to the player: shown as it stands, bounded.
result<std::string> text_of(const invocation& inv, std::string_view name, const json& v);
result<std::optional<std::string>> optional_text(const invocation& inv, std::string_view name);
result<std::uint32_t> rid_of(const invocation& inv, std::string_view name, const json& v);
result<const json*> required(const invocation& inv, std::string_view name);
// A page channel in argument "handler", or none when it is absent or null.
result<std::optional<channel>> optional_handler(const invocation& inv);
// The page-made thing of `kind` that argument `name` holds the rid of.
result<std::pair<std::uint32_t, held_thing*>> held_arg(const invocation& inv, std::string_view name,
                                                       std::initializer_list<held_kind> kinds);
result<std::optional<std::string>> id_arg(const invocation& inv, const json& spec);
// Menus and items share one name space, tray icons have their own.
bool taken(const page_state& s, const document_ref& owner, held_kind kind, std::string_view id);
std::string fresh_page_id(page_state& s, const document_ref& owner, held_kind kind);
void send_pick(const channel& to, const std::string& model);

}  // namespace shell::detail::page_menus
