#pragma once

// One running instance per desktop session: the application's identifier is claimed as a name on
// the session bus before anything else is opened, and a second launch hands over to the first.
// UI thread only.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glib/gobject.hpp"

namespace shell::detail {

class instance_claim {
 public:
  enum class role {
    primary,      // this process holds the name; later launches come to it
    handed_over,  // another instance runs and was asked to come forward: this one should end
    alone,        // no session bus, or the claim failed: this process runs on its own
  };

  // An action the primary instance exports on the bus (org.freedesktop.Application's
  // ActivateAction, org.gtk.Actions); `run` runs on the UI thread when the desktop activates it.
  struct action {
    std::string name;
    std::function<void()> run;
  };

  // `on_second_launch` runs on the UI thread each time a later launch hands over to this one.
  static std::unique_ptr<instance_claim> make(const std::string& identifier,
                                              std::function<void()> on_second_launch,
                                              std::vector<action> actions = {});
  ~instance_claim();
  instance_claim(const instance_claim&) = delete;
  instance_claim& operator=(const instance_claim&) = delete;

  role current_role() const { return role_; }

 private:
  instance_claim() = default;
  static void on_activate(GApplication*, gpointer self);

  static void on_action(GSimpleAction*, GVariant*, gpointer run);

  gobject_ptr<GApplication> app_;
  role role_ = role::alone;
  std::function<void()> on_second_launch_;
  std::vector<std::unique_ptr<std::function<void()>>> actions_;  // what each exported action runs
};

}  // namespace shell::detail
