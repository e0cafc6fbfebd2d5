#pragma once
// Plain files the user chose in the save or open dialog: settings and library
// backups, the person overview's HTML export. Which paths the page may name
// is declared where the commands are registered.

#include <string>

#include "app.hpp"
#include "error.hpp"
#include "modules/vault/grants.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::export_files {

using modules::vault::CheckedPath;

// Replaces the file as a whole (a failed write leaves the old one in place),
// in the folder held since the path was checked. FileNotFound when its
// folder does not exist; FileReadError otherwise.
Status write_export_file(const CheckedPath& path, const std::string& content);
// The whole file held since the check, as UTF-8 text.
Result<std::string> read_export_file(const CheckedPath& path);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::export_files
