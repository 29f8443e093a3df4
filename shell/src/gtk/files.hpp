#pragma once

// File work of the Linux backend that must not be led astray by links: page code that escapes into
// a renderer can write into the folders the renderer's sandbox binds, and swap a name there for a
// link at any moment.

#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell::detail::files {

// How a path is resolved beneath a folder: by the kernel in one call (openat2), or one step at a
// time for kernels without it, each step opened without following a link and checked.
enum class resolution { kernel, steps };

// Opens what `relative` names beneath the folder open as `dir`, read-only, non-blocking (a pipe
// does not wait for a writer) and close-on-exec. A descriptor, or -errno: ELOOP for a link on the
// way, EXDEV for an absolute path or a ".." above `dir`. Any thread.
int open_beneath(int dir, std::string_view relative, resolution how);

// The resolution this kernel offers: openat2 where it has it. Any thread.
resolution available_resolution();

// Removes the folder `name` in the folder `parent`, with all it holds, never following a link (a
// link is removed, not what it leads to). Nothing there is no failure. Any thread; blocking file
// work, for a worker.
result<void> remove_folder(const std::string& parent, const std::string& name);

}  // namespace shell::detail::files
