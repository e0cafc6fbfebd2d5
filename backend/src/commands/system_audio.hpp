#pragma once
// Meeting recording's second track: what the default output plays, captured
// into a temporary WAV recording.

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "error.hpp"
#include "modules/system_audio_state.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::system_audio {

// {"supported", "reason"}: whether a sound server with a default output
// answers a quick connection.
nlohmann::ordered_json system_audio_support();
// {"path", "startedAtEpochMs"}
Result<nlohmann::ordered_json> start_system_audio_capture(SystemAudioState& state);
// {"path", "startedAtEpochMs", "peak"}; the slot is empty afterwards.
Result<nlohmann::ordered_json> stop_system_audio_capture(SystemAudioState& state);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::system_audio
