#pragma once

#include <memory>
#include <string>

#include "shell/app.hpp"

namespace shell {

// Desktop notifications for pages ("notification" command family).
class notification_service : public service {
 public:
  static std::unique_ptr<notification_service> create();
  std::string_view name() const override { return "notification"; }

  // Tells the player something from the application itself, not from a page: one notification with
  // the application's name and icon, sent without waiting and listed to no page. A desktop with no
  // notification service drops it. UI thread, once the service has started.
  virtual void notify_player(std::string title, std::string body) = 0;
};

}  // namespace shell
