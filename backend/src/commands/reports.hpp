#pragma once
// Commands that read the report store directly.

#include "bridge/dispatcher.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::commands::reports {

// The vault root and segment rule of every command, owned by the vault layer.
using modules::vault::default_vault;
using modules::vault::get_reports_dir;
using modules::vault::validate_path_segment;

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::reports
