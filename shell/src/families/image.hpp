#pragma once

// What the image family reads from the application's data folder.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/error.hpp"

namespace shell::detail {

// The bytes of the file `path` (absolute, or relative to `root`) names inside the data folder
// `root`, at most `max_bytes`. Whatever lies outside `root` gets one answer, before anything there
// is looked at; so do the folders in `closed` (absolute) and what lies in them, and any path with a
// link on the way, wherever the link leads. The file is opened once, and what was opened is read.
// Any thread; blocking file work, for a worker.
result<std::vector<std::uint8_t>> read_data_file(const std::string& root, const std::string& path,
                                                 const std::vector<std::string>& closed,
                                                 std::size_t max_bytes);

}  // namespace shell::detail
