// The "app" family: facts about the application, and showing or hiding all of its windows.

#include "app_state.hpp"
#include "bridge/call.hpp"

namespace shell::detail {

namespace {

class app_family final : public plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(invocation& inv) override {
    auto a = inv.app();
    const auto& cmd = inv.command();
    if (cmd == "name") {
      inv.resolve(a.config().product_name);
    } else if (cmd == "version") {
      inv.resolve(a.config().version);
    } else if (cmd == "shell_version") {
      inv.resolve(a.shell_version());
    } else if (cmd == "show" || cmd == "hide") {
      for (const auto& cfg : a.config().windows) {
        auto w = a.get_window(cfg.label);
        if (!w) continue;
        auto r = cmd == "show" ? w->show() : w->hide();
        if (!r) {
          inv.reject(r.error().message);
          return true;
        }
      }
      inv.resolve();
    } else if (cmd == "default_window_icon") {
      const auto& icon = a.default_icon();
      if (icon.width == 0) {
        inv.resolve();
      } else {
        inv.resolve({{"width", icon.width}, {"height", icon.height}, {"rgba", icon.rgba}});
      }
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

plugin* app_family_instance() {
  static app_family instance;
  return &instance;
}

}  // namespace shell::detail
