#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

class app;

// Whether a page may hand this address to the desktop: http and https addresses with a host, and
// mailto and tel addresses, with no spaces or control characters. Everything else (files, shares,
// other programs' schemes) would let a remote page act on the player's machine. Returns the address
// to hand on, as the URL parser writes it.
result<std::string> check_openable(std::string_view address);

// Hands an address (a URL or a path) to the desktop's default handler, in a process of its own:
// `xdg-open` with the address as its only argument, started without a shell. The call does not
// wait for the handler; the child is reaped when it ends. Fails when the handler cannot be
// started, or when the address is empty or looks like an option (starts with "-").
//
// Any thread; the child is reaped by the UI thread's event loop, which then calls `ended` (when
// given) on the UI thread.
result<void> open_with_default_handler(std::string_view address, std::function<void()> ended = {});

// Opens an address a page of `owner` handed over (a shell open call, a mail link it navigated to),
// as check_openable returned it, at a person's pace: at most 4 handlers running, and 5 openings at
// once then 2 a second, counted for each application. Beyond that it is refused. UI thread.
result<void> open_page_address(const app& owner, std::string_view address);

}  // namespace shell
