#pragma once

#include <string>

#include "shell/config.hpp"

namespace vlmr {

// The maker's site, e.g. "https://www.korvane.com" (a build setting).
std::string site();
// The login page the window opens.
std::string login_url();
// The customer-service page.
std::string service_url();

// The whole compiled-in application and window configuration.
shell::app_config app_config();

// Everything the shell runs the application with: configuration, built-in pages, icon, permissions.
shell::context context();

}  // namespace vlmr
