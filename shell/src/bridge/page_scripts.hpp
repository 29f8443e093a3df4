#pragma once

// The scripts the bridge puts into the top-level pages the permission table grants something,
// assembled from the embedded .js files.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/permissions.hpp"

namespace shell::detail {

// The names the page side goes by, all made from one word the application gives (say "game"): the
// script message handler "game" in its isolated script world "game-bridge", the page events
// "game:call", "game:answer" and "game:push", the global object window.__GAME__, the attribute
// data-game-drag-region and the prefix of menu ids a page leaves to us ("game-").
struct script_names {
  explicit script_names(std::string_view name);
  std::string name;    // the word itself: the handler, and the events' and attribute's prefix
  std::string world;   // "<name>-bridge"
  std::string global;  // "__<NAME>__"
  // The page scripts with these names put in.
  std::string apply(std::string script) const;
};

// The origins ("scheme://host[:port]") of the pages the permission table grants anything in the
// window `label`: the asset origin for a local grant, the pattern's origin for a remote one. None
// when a grant's pattern stands for more than one origin (a wildcard in its scheme, host or port).
std::optional<std::vector<std::string>> granted_origins(const permission_data& table, std::string_view label,
                                                        std::string_view asset_origin);

// The script for the bridge's own world. With `origins`, it does nothing in a document of any other
// origin: a page the table grants nothing has no bridge at all.
std::string world_script(const script_names& names, const std::optional<std::vector<std::string>>& origins);

// What the world script posts: "<kind>\n<href>\n<origin>\n<body>", one string, which crosses to
// the host in a fraction of the time an array of four takes. A serialized URL or origin never holds
// a line feed; the body, last, may.
struct world_message {
  std::string_view kind, href, origin, body;
};
std::optional<world_message> parse_world_message(std::string_view text);

// A page module: its name and script source.
using page_module = std::pair<std::string, std::string>;

// The page's main-world script: the core, then the shell's own modules, then `services` in order.
// `global` exposes the global script object as window.__<NAME>__; `label` names the window. With
// `origins`, it does nothing (no global object, no page behaviours) in a document of another origin.
std::string page_bundle(const script_names& names, bool global, std::string_view label,
                        const std::vector<page_module>& services,
                        const std::optional<std::vector<std::string>>& origins = std::nullopt);

// A module added while a page runs, for evaluation in that page; a no-op where the module already
// ran or the page has no global script object.
std::string late_module(const script_names& names, const page_module& module);

}  // namespace shell::detail
