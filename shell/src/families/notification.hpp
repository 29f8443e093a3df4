#pragma once

// The desktop's notification service as the notification family uses it. Calls never block:
// replies and signals arrive on the UI thread's main context. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/error.hpp"
#include "shell/notification.hpp"

namespace shell::detail {

struct notification_text {
  std::string title;
  std::string body;  // shown as given, never as markup
  std::string icon;  // a theme icon name
};

class notification_bus {
 public:
  struct events {
    std::function<void(std::uint32_t id)> closed;
    std::function<void(std::uint32_t id, const std::string& action)> action;
  };

  virtual ~notification_bus() = default;

  // Shows one notification; `done` gets the server's id. Connects on first use.
  virtual void send(const notification_text& n, std::function<void(result<std::uint32_t>)> done) = 0;
  virtual void close(std::uint32_t id) = 0;
  // Later sends fail; nothing more is heard.
  virtual void stop() = 0;
};

// The service of notification_service::create on buses `make` gives: the platform's
// (platform/services.hpp) in the program.
using notification_bus_maker = std::function<std::unique_ptr<notification_bus>(
    std::string app_name, std::string desktop_entry, notification_bus::events on)>;
std::unique_ptr<notification_service> make_notification_service(notification_bus_maker make);

}  // namespace shell::detail
