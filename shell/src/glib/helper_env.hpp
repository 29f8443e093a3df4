#pragma once

#include <string>

namespace shell::detail {

// Sets `name` for this process and the processes WebKit starts from here on; programs we start
// ourselves get the value we were given. Call it before any other thread may read the environment.
void set_for_helpers(const char* name, const std::string& value);

// The environment for programs we start ourselves: ours, with what set_for_helpers changed as we
// were given it.
// Free with g_strfreev.
char** environment_for_programs();

}  // namespace shell::detail
