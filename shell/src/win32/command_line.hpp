#pragma once

// A command line for CreateProcessW: each argument written so that the C runtime's parser (and
// CommandLineToArgvW) reads it back as the one argument it was.

#include <string>
#include <string_view>

namespace shell::detail {

std::wstring quote_argument(std::wstring_view arg);

}  // namespace shell::detail
