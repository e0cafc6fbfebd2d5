#pragma once
// Restarting the program in place: the same executable file (the installed
// version after an update) with the same arguments.

#include <filesystem>
#include <string>
#include <vector>

#include "error.hpp"

namespace orvane::platform {

// The path the program was started from, taken once before any update: after
// an update it names the new version, which is what a restart must start
// (/proc/self/exe then names the removed old file).
const std::filesystem::path& installed_executable();

// Called once at start, before the executable can be replaced.
void remember_command_line(int argc, char** argv);
// Returns only when the new image cannot be started.
Status restart_process();

}  // namespace orvane::platform
