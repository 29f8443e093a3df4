#pragma once

// What the menu and tray families share: the menus, entries and tray icons pages made, held by
// number (rid) like images and released through "resources|close" or with the document that made
// them. Everything a page makes lives in the application's menu model and tray service under an id
// of its document's own name space, so a page can never name the program's own menus or tray icon,
// nor another document's. UI thread (the bridge routes there).

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/documents.hpp"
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
  // Entries made while one command runs, taken back when it fails.
  std::vector<std::uint32_t> made_now;

  std::optional<std::uint32_t> find(const document_ref& owner, held_kind kind, std::string_view id) const;
};

page_state& state();

template <class T>
using outcome = std::expected<T, std::string>;

// "page:<document>:<id>": page ids are the document's own.
std::string model_id(const document_ref& owner, std::string_view page_id);
std::string model_id(const held_thing& h);
std::string page_id_of(std::string_view model);

// Registers a thing the calling document made; its rid, or an error (nothing held) when the
// document has no room left. Menus count as menus, submenu items as items and menus.
outcome<std::uint32_t> hold(const invocation& inv, held_thing h);
// Room in the calling document for one more of `kind`.
outcome<void> room_for(const invocation& inv, page_thing kind);
// Releases what `rid` names when `owner` made it; false otherwise. UI thread.
bool release(const app& a, std::uint32_t rid, const document_ref& owner);

std::string bad(const invocation& inv, std::string_view name, std::string_view why);
// A text argument that a page shows to the player: shown as it stands, bounded.
outcome<std::string> text_of(const invocation& inv, std::string_view name, const json& v);
outcome<std::optional<std::string>> optional_text(const invocation& inv, std::string_view name);
outcome<std::uint32_t> rid_of(const invocation& inv, std::string_view name, const json& v);
outcome<const json*> required(const invocation& inv, std::string_view name);
// The page-made thing of `kind` that argument `name` holds the rid of.
outcome<std::pair<std::uint32_t, held_thing*>> held_arg(const invocation& inv, std::string_view name,
                                                        std::initializer_list<held_kind> kinds);
outcome<std::optional<std::string>> id_arg(const invocation& inv, const json& spec);
// Menus and items share one name space, tray icons have their own.
bool taken(const page_state& s, const document_ref& owner, held_kind kind, std::string_view id);
std::string fresh_page_id(page_state& s, const document_ref& owner, held_kind kind);
void send_pick(const channel& to, const std::string& model);

}  // namespace shell::detail::page_menus
