#pragma once

#include <string_view>

#include "shell/error.hpp"

namespace shell {

// Whether a page may hand this address to the desktop: http and https addresses with a host, and
// mailto and tel addresses, with no spaces or control characters. Everything else (files, shares,
// other programs' schemes) would let a remote page act on the player's machine.
result<void> check_openable(std::string_view address);

// Hands an address (a URL or a path) to the desktop's default handler, in a process of its own:
// `xdg-open` with the address as its only argument, started without a shell. The call does not
// wait for the handler; the child is reaped when it ends. Fails when the handler cannot be
// started, or when the address is empty or looks like an option (starts with "-").
//
// Any thread; the child is reaped by the UI thread's event loop.
result<void> open_with_default_handler(std::string_view address);

}  // namespace shell
