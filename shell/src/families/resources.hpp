#pragma once

// What pages hold by number: images, menus, menu items and tray icons share one application's
// numbers, and the "resources" family releases any of them by its number.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "shell/app.hpp"

namespace shell::detail {

class image_family;
namespace page_menus {
class page_state;
}

// The numbers of what one application's pages hold. Any thread.
class resource_numbers {
 public:
  std::uint32_t next() { return next_.fetch_add(1); }

 private:
  std::atomic<std::uint32_t> next_{1};
};

class resources_family final : public family {
 public:
  resources_family(image_family& images, page_menus::page_state& page_menus)
      : images_(images), page_menus_(page_menus) {}
  std::string_view name() const override { return "resources"; }
  bool handle(invocation& inv) override;

  image_family& images() { return images_; }
  page_menus::page_state& page_menus() { return page_menus_; }

 private:
  image_family& images_;
  page_menus::page_state& page_menus_;
};

}  // namespace shell::detail
