#pragma once
// Hands URLs and files to the user's default applications through GIO;
// nothing here goes through a shell.

#include <filesystem>
#include <string>

#include "error.hpp"

namespace orvane::platform::opener {

Status open_uri(const std::string& uri);
Status open_path(const std::filesystem::path& path);
// Shows the item in the file manager (selected where the file manager can),
// else opens its folder.
Status reveal(const std::filesystem::path& path);

}  // namespace orvane::platform::opener
