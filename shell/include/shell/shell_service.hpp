#pragma once

#include <memory>

#include "shell/app.hpp"

namespace shell {

// Opening addresses with the desktop's default handler, for pages ("shell" command family).
class shell_service : public service {
 public:
  static std::unique_ptr<shell_service> create();
  std::string_view name() const override { return "shell"; }
};

}  // namespace shell
