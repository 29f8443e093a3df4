// The "resources" family: releases host objects a page holds by number: images, and the menus,
// menu items and tray icons pages made.

#include <cstdint>
#include <string>

#include "bridge/call.hpp"
#include "bridge/family.hpp"

namespace shell::detail {

namespace {

class resources_family final : public family {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle(invocation& inv) override;
};

reply close(resources_family&, invocation& inv) {
  auto rid = inv.int_arg("rid");
  if (!rid) return rid.error();
  if (*rid <= 0 || *rid > UINT32_MAX)
    return fail(error_kind::invalid_argument, invalid_argument(inv.key(), "rid", "not an image id"));
  auto id = static_cast<std::uint32_t>(*rid);
  // Only what the calling document made: another page's numbers name nothing here.
  auto owner = owner_of(inv);
  if (release_image(inv.app(), id, owner) || release_page_menu_resource(inv.app(), id, owner))
    return nlohmann::json();
  return fail(error_kind::not_found, "no resource has the id " + std::to_string(id));
}

const command<resources_family> commands[] = {{"close", close}};

bool resources_family::handle(invocation& inv) {
  return dispatch<resources_family>(*this, commands, inv);
}

}  // namespace

family* resources_family_instance() {
  static resources_family instance;
  return &instance;
}

}  // namespace shell::detail
