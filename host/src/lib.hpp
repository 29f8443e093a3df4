#pragma once

#include "shell/app.hpp"

namespace vlmr {

// Registers the services and hooks, in their fixed order, on `builder`.
void assemble(shell::builder& builder);

// Assembles the application and runs it until it ends; answers the exit code.
int run();

}  // namespace vlmr
