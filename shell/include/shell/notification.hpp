#pragma once

#include <memory>

#include "shell/app.hpp"

namespace shell {

// Desktop notifications for pages ("notification" command family).
class notification_service : public service {
 public:
  static std::unique_ptr<notification_service> create();
  std::string_view name() const override { return "notification"; }
};

}  // namespace shell
