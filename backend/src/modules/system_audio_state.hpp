#pragma once
// The shared state the shell manages for commands: the slot of the running
// system-audio capture. The capture subsystem gives the capture its body.

#include <mutex>
#include <optional>

namespace orvane::modules::system_audio {

// A running capture; empty until the capture subsystem lands.
struct RunningCapture {};

struct SystemAudioState {
  std::mutex mu;
  std::optional<RunningCapture> capture;  // none: no capture running
};

}  // namespace orvane::modules::system_audio

namespace orvane {
using modules::system_audio::SystemAudioState;
}
