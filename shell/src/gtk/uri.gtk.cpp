// The Unicode part of host names under the URI parser: GLib has the tables.

#include <glib.h>

#include "platform/uri.hpp"

namespace shell::platform {

std::optional<std::string> host_to_ascii(const std::string& utf8) {
  gchar* ascii = g_hostname_to_ascii(utf8.c_str());
  if (!ascii) return std::nullopt;
  std::string out(ascii);
  g_free(ascii);
  return out;
}

}  // namespace shell::platform
