#pragma once

// The menu and tray families and what they share: the menus, entries and tray icons pages made,
// held by number (rid) like images and released through "resources|close" or with the document
// that made them. Everything a page makes lives in the application's menu model and tray service
// under an id of its document's own name space, so a page can never name the program's own menus
// or tray icon, nor another document's. The records are the menu family's, one per application.
// UI thread (the bridge routes there).

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/documents.hpp"
#include "families/image.hpp"
#include "families/resources.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace shell::detail {
class popup_menu;  // the backend's
}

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

// What one application's pages made through the menu and tray families.
class page_state {
 public:
  // `documents`, `numbers` and `images` are the application's, and outlive the records.
  page_state(document_table& documents, resource_numbers& numbers, image_family& images)
      : documents_(documents), numbers_(numbers), images_(images) {}
  page_state(const page_state&) = delete;
  page_state& operator=(const page_state&) = delete;

  std::map<std::uint32_t, held_thing> held;
  std::uint64_t next_id = 1;
  // The menu a page popped up last, up while held; taken down as the application ends (stop_tray).
  std::shared_ptr<popup_menu> popup;

  std::optional<std::uint32_t> find(const document_ref& owner, held_kind kind, std::string_view id) const;
  // What `owner` holds under `rid`, when it is of one of `kinds`.
  held_thing* mine(std::uint32_t rid, const document_ref& owner, std::initializer_list<held_kind> kinds);

  // Registers a thing the calling document made; its rid, or an error (nothing held) when the
  // document has no room left. Menus count as menus, submenu items as items and menus.
  result<std::uint32_t> hold(const invocation& inv, held_thing h);
  // Room in the calling document for one more of `kind`.
  result<void> room_for(const invocation& inv, page_thing kind) const;
  // Releases what `rid` names when `owner` made it; false otherwise.
  bool release(const app& a, std::uint32_t rid, const document_ref& owner);
  // The page-made thing of `kind` that argument `name` holds the rid of.
  result<std::pair<std::uint32_t, held_thing*>> held_arg(const invocation& inv, std::string_view name,
                                                         std::initializer_list<held_kind> kinds);

  // The images the page's icons show come from.
  image_family& images() { return images_; }

 private:
  document_table& documents_;
  resource_numbers& numbers_;
  image_family& images_;
};

// "page:<document>:<id>": page ids are the document's own.
std::string model_id(const document_ref& owner, std::string_view page_id);
std::string model_id(const held_thing& h);
std::string page_id_of(std::string_view model);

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
result<std::optional<std::string>> id_arg(const invocation& inv, const json& spec);
// Menus and items share one name space, tray icons have their own.
bool taken(const page_state& s, const document_ref& owner, held_kind kind, std::string_view id);
std::string fresh_page_id(page_state& s, const document_ref& owner, held_kind kind);
void send_pick(const channel& to, const std::string& model);

}  // namespace shell::detail::page_menus

namespace shell::detail {

// Holds the application's page menus; the tray family shares them.
class menu_family final : public family {
 public:
  menu_family(document_table& documents, resource_numbers& numbers, image_family& images)
      : pages_(documents, numbers, images) {}
  std::string_view name() const override { return "menu"; }
  bool handle(invocation& inv) override;

  page_menus::page_state& pages() { return pages_; }

 private:
  page_menus::page_state pages_;
};

class tray_family final : public family {
 public:
  explicit tray_family(page_menus::page_state& pages) : pages_(pages) {}
  std::string_view name() const override { return "tray"; }
  bool handle(invocation& inv) override;

  page_menus::page_state& pages() { return pages_; }

 private:
  page_menus::page_state& pages_;
};

}  // namespace shell::detail
