#pragma once
// The updater's operations for the page:
//   "plugin:updater|check" → null when the running version is the newest, else
//     {rid, version, currentVersion, date, body};
//   "plugin:updater|download_and_install" {rid} → null once the release of that
//     check is in place, or a rejection with the error text.
// Only the release of the latest check can be installed.

#include "bridge/bridge.hpp"
#include "update/updater.hpp"

namespace orvane::shell {

// With the build's endpoint and key, installing over the running program's folder.
void add_updater_facilities(bridge::Bridge& bridge);
void add_updater_facilities(bridge::Bridge& bridge, update::UpdaterSettings settings);

}  // namespace orvane::shell
