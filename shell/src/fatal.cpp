#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/error.hpp"

namespace shell {

void fatal(std::string_view message) {
  // Copied so that line breaks can become spaces and %s gets a terminated string: "a\nb" prints
  // "fatal: a b".
  std::string line(message);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "fatal: %s\n", line.c_str());
  std::fflush(stderr);
  // No static destructors: other threads may still hold the toolkit.
  std::_Exit(101);
}

}  // namespace shell
