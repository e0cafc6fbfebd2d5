#pragma once
// Identifiers of vault records, from random version-4 UUIDs.

#include <string>
#include <string_view>

namespace orvane::modules::ids {

// The lower-case text of a fresh random UUID (persons).
std::string uuid_v4();

// "<prefix>" + the first 8 characters of a fresh UUID's text ("case_", "trk_", "med_", "time_").
std::string entry_id(std::string_view prefix);

}  // namespace orvane::modules::ids
