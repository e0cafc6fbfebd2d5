#pragma once
// Builds the application: the command table, the bridge and its facilities,
// and the command-line entry.

#include "bridge/bridge.hpp"

namespace orvane {

// Every command of the application, registered once, in one place.
const bridge::CommandTable& command_table();
void register_commands(bridge::CommandTable& table);

int run(int argc, char** argv);

}  // namespace orvane
