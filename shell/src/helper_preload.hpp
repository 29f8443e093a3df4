#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::detail {

// The LD_PRELOAD value for WebKit's processes: `user`'s own entries first, as given, then the path
// `loaded` (soname, path) has for each soname of `order` that `user` does not already name.
std::string helper_preload(std::optional<std::string_view> user, std::span<const std::string_view> order,
                           std::span<const std::pair<std::string, std::string>> loaded);

// Sets LD_PRELOAD for the processes WebKit starts from here on, from the libraries this process has
// loaded. Call it before any other thread may read the environment. WebKit's sandbox is off here;
// with it on, bubblewrap would load the same libraries before it starts the web process.
void preload_for_helpers();

// Sets `name` for this process and the processes WebKit starts from here on; programs we start
// ourselves get the value we were given. Call it before any other thread may read the environment.
void set_for_helpers(const char* name, const std::string& value);

// The environment for programs we start ourselves: ours, with what the two calls above changed as
// we were given it.
// Free with g_strfreev.
char** environment_for_programs();

}  // namespace shell::detail
