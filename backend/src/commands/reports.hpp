#pragma once
// Commands that read the report store directly.

#include "bridge/dispatcher.hpp"

namespace orvane::commands::reports {

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::reports
