/*
 * Gives error kinds their printable names, and ends the process with one line on stderr and exit
 * status 101.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/error.hpp"

namespace shell {

std::string_view kind_name(error_kind kind) {
  switch (kind) {
    case error_kind::failed:
      return "failed";
    case error_kind::not_found:
      return "not found";
    case error_kind::refused:
      return "refused";
    case error_kind::invalid_argument:
      return "invalid argument";
    case error_kind::unavailable:
      return "unavailable";
  }
  return "failed";
}

void fatal(std::string_view message) {
  std::string line(message);
  // Line breaks become spaces, so a message of several lines still prints as one: "a\nb" gives
  // "fatal: a b".
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "fatal: %s\n", line.c_str());
  std::fflush(stderr);
  // No static destructors: other threads may still hold the toolkit.
  std::_Exit(101);
}

}  // namespace shell
