#pragma once

#include <cstddef>
#include <cstdint>

namespace shell {

// A file compiled into the program by the build (cmake/embed.cmake).
struct embedded_file {
  const char* path;  // "/index.html"
  const std::uint8_t* data;
  std::size_t size;
};

}  // namespace shell
