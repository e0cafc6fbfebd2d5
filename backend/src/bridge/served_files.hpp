#pragma once
// Files of the page over `orvane serve`, where no native dialog exists: a
// file the user picks in the browser arrives as content and is kept as a
// private copy in the app's temporary folder, granted to the page as that
// copy; a save is pointed at a new granted place in the same folder. Both
// live in work folders that the next start removes.

#include <string>
#include <string_view>

#include "app.hpp"
#include "bridge/bridge.hpp"
#include "error.hpp"

namespace orvane::bridge {

// Stores `bytes` as "<temporary folder>/orvane_work_<random>/<name>" and
// grants that copy to the page; its path. `name` is the picked file's name,
// held to the rule of a file name in the vault.
Result<std::string> store_upload(const AppHandle& app, std::string_view name, std::string_view bytes);

// "plugin:dialog|save" answered with a granted place in the temporary
// folder, named as the page's `defaultPath` (or "export").
void add_served_save_dialog(Bridge& bridge);

}  // namespace orvane::bridge
