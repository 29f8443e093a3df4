#pragma once

#include <string_view>

#include "shell/error.hpp"

namespace shell {

// Hands an address (a URL or a path) to the desktop's default handler, in a process of its own:
// `xdg-open` with the address as its only argument, started without a shell. The call does not
// wait for the handler; the child is reaped when it ends. Fails when the handler cannot be
// started, or when the address is empty or looks like an option (starts with "-").
//
// Any thread; the child is reaped by the UI thread's event loop.
result<void> open_with_default_handler(std::string_view address);

}  // namespace shell
