#pragma once
// Restarting the program in place: the same executable file (the installed
// version after an update) with the same arguments.

#include <string>
#include <vector>

#include "error.hpp"

namespace orvane::platform {

// Called once at start, before the executable can be replaced.
void remember_command_line(int argc, char** argv);
// Returns only when the new image cannot be started.
Status restart_process();

}  // namespace orvane::platform
