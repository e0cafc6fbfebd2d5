#pragma once
// The shared state the shell manages for commands: the slot of the running
// system-audio capture.

#include <mutex>
#include <optional>

#include "modules/system_audio/capture.hpp"

namespace orvane::modules::system_audio {

struct SystemAudioState {
  std::mutex mu;
  std::optional<ActiveCapture> capture;  // none: no capture running
};

}  // namespace orvane::modules::system_audio

namespace orvane {
using modules::system_audio::SystemAudioState;
}
