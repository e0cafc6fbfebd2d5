/*
 * Probes for, starts and stops a recording of what the sound output plays. Starting makes a
 * uniquely named WAV path in the temporary folder, begins the capture and parks it in the shared
 * SystemAudioState; stopping takes it out again and finishes it. The state's mutex guards that
 * single slot and is held only to look at or change it, never while a capture starts or stops. A
 * start therefore checks the slot twice, and a stop needs an earlier successful start.
 */
#include "commands/system_audio.hpp"

#include <cmath>
#include <system_error>

#include "bridge/dispatcher.hpp"
#include "modules/ids.hpp"
#include "modules/transcription/temp_files.hpp"
#include "platform/system_audio.hpp"

namespace orvane::commands::system_audio {

namespace pa = platform::system_audio;
using modules::system_audio::ActiveCapture;
using nlohmann::ordered_json;

namespace {
constexpr std::string_view kAlreadyRunning = "A system-audio capture is already running.";
}

ordered_json system_audio_support() {
  ordered_json out = ordered_json::object();
  auto probe = pa::default_output(std::chrono::milliseconds(1500));
  out["supported"] = probe.has_value();
  if (probe) out["reason"] = nullptr;
  else if (probe.error().kind == pa::ProbeFailure::NoServer)
    out["reason"] = "Meeting recording needs a PulseAudio-compatible sound server (none reachable).";
  else
    out["reason"] = "Meeting recording needs a sound output on the sound server (" + probe.error().text + ").";
  return out;
}

Result<ordered_json> start_system_audio_capture(SystemAudioState& state) {
  auto folder = ORVANE_TRY(modules::transcription::temp_files::temp_folder());
  const auto path = folder / (std::string(modules::transcription::temp_files::kRecordingPrefix) +
                              modules::ids::uuid_v4() + "_system.wav");
  {
    // An early refusal that spares starting a second capture; the check after the start is the one
    // that counts.
    std::lock_guard g(state.mu);
    if (state.capture) return fail(OrvaneError::validation(std::string(kAlreadyRunning)));
  }
  auto started = ActiveCapture::start(path);
  if (!started) return fail(OrvaneError::transcription(started.error()));
  // Read before the capture is moved into the slot, after which it belongs to the state.
  ordered_json out = ordered_json::object();
  out["path"] = started->path().string();
  out["startedAtEpochMs"] = started->started_at_ms();
  std::unique_lock g(state.mu);
  // Another start filled the slot meanwhile. This capture is the late one, so it is stopped and
  // its file removed; the lock goes first so that stopping does not block other commands.
  if (state.capture) {
    g.unlock();
    (void)ActiveCapture::stop(std::move(*started));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return fail(OrvaneError::validation(std::string(kAlreadyRunning)));
  }
  state.capture.emplace(std::move(*started));
  return out;
}

Result<ordered_json> stop_system_audio_capture(SystemAudioState& state) {
  std::optional<ActiveCapture> capture;
  {
    std::lock_guard g(state.mu);
    // Of two stops at once only one gets the capture. The slot stays empty even if stopping fails
    // below.
    capture.swap(state.capture);
  }
  if (!capture) return fail(OrvaneError::validation("No system-audio capture is running."));
  ordered_json out = ordered_json::object();
  out["path"] = capture->path().string();
  out["startedAtEpochMs"] = capture->started_at_ms();
  auto stats = ActiveCapture::stop(std::move(*capture));
  if (!stats) return fail(OrvaneError::transcription(stats.error()));
  // JSON has no NaN or infinity, so such a peak is sent as null.
  out["peak"] = std::isfinite(stats->peak) ? ordered_json(stats->peak) : ordered_json(nullptr);
  return out;
}

void register_commands(bridge::CommandTable& t) {
  using bridge::app_handle;
  // Looked up at each call, so registering the commands does not need the state yet.
  auto state_of = [](const AppHandle& app) -> Result<std::shared_ptr<SystemAudioState>> {
    auto s = app.managed<SystemAudioState>();
    if (!s) return fail(OrvaneError::internal("System-audio state is not registered"));
    return s;
  };
  t.async("system_audio_support", [] { return system_audio_support(); });
  t.async(
      "start_system_audio_capture",
      [state_of](const AppHandle& app) -> Result<ordered_json> {
        return start_system_audio_capture(*ORVANE_TRY(state_of(app)));
      },
      app_handle);
  t.async(
      "stop_system_audio_capture",
      [state_of](const AppHandle& app) -> Result<ordered_json> {
        return stop_system_audio_capture(*ORVANE_TRY(state_of(app)));
      },
      app_handle);
}

}  // namespace orvane::commands::system_audio
