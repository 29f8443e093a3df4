// The "resources" family: releases host objects a page holds by number: images, and the menus,
// menu items and tray icons pages made.

#include "families/resources.hpp"

#include <cstdint>
#include <string>

#include "bridge/family.hpp"
#include "families/image.hpp"
#include "families/page_menus.hpp"

namespace shell::detail {

namespace {

reply close(resources_family& f, invocation& inv) {
  auto rid = inv.int_arg("rid");
  if (!rid) return rid.error();
  if (*rid <= 0 || *rid > UINT32_MAX)
    return fail(error_kind::invalid_argument, invalid_argument(inv.key(), "rid", "not an image id"));
  auto id = static_cast<std::uint32_t>(*rid);
  // Only what the calling document made: another page's numbers name nothing here.
  auto owner = owner_of(inv);
  if (f.images().release(id, owner) || f.page_menus().release(inv.app(), id, owner)) return nlohmann::json();
  return fail(error_kind::not_found, "no resource has the id " + std::to_string(id));
}

const command<resources_family> commands[] = {{"close", close}};

}  // namespace

bool resources_family::handle(invocation& inv) {
  return dispatch<resources_family>(*this, commands, inv);
}

}  // namespace shell::detail
