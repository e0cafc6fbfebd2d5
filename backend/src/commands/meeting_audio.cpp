// The meeting take: mixing the two tracks into one stereo file and splitting
// a mix into its two sides for transcription.
#include <cstdio>
#include <system_error>

#include "commands/transcription.hpp"
#include "modules/ids.hpp"
#include "modules/text/utf8.hpp"
#include "modules/transcription/meeting.hpp"
#include "modules/transcription/normalize.hpp"
#include "modules/transcription/temp_files.hpp"

namespace orvane::commands::transcription {

namespace mt = modules::transcription;
using modules::text::valid_utf8;

namespace {

// A length that cannot be measured becomes an empty value instead of an error, so a failed probe
// alone does not fail the mix; judge_mix receives it as unknown.
std::optional<double> measured(const AppHandle& app, const fs::path& p) {
  auto d = mt::chunker::probe_duration(app, p);
  return d ? std::optional<double>(*d) : std::nullopt;
}

}  // namespace

Result<std::string> mix_meeting_audio(const AppHandle& app, const CheckedPath& mic_track,
                                      const CheckedPath& system_track, std::int64_t sys_lead_ms) {
  // Both tracks must pass as temporary recordings before anything is created or, further down,
  // removed.
  ORVANE_TRY(check_temp_recording(mic_track));
  ORVANE_TRY(check_temp_recording(system_track));
  // ffmpeg reads the two files held since the check.
  auto work = ORVANE_TRY(mt::temp_files::WorkDir::make());
  // The two prefixes keep the tracks apart in the shared work folder even when both files have the
  // same name.
  const fs::path mic = ORVANE_TRY(work.hold(mic_track.fd(), "mic_" + mic_track.name()));
  const fs::path sys = ORVANE_TRY(work.hold(system_track.fd(), "sys_" + system_track.name()));
  const fs::path folder = ORVANE_TRY(mt::temp_files::temp_folder());
  // A fresh uuid gives each mix its own name, so the removal after a failed run hits just this
  // run's output.
  const fs::path out =
      folder / (std::string(mt::temp_files::kRecordingPrefix) + modules::ids::uuid_v4() + "_meeting.m4a");
  if (!valid_utf8(out.native())) return fail(OrvaneError::validation("Invalid output path"));
  if (!valid_utf8(mic.native())) return fail(OrvaneError::validation("Invalid mic path"));
  if (!valid_utf8(sys.native())) return fail(OrvaneError::validation("Invalid system-audio path"));

  const std::int64_t lead = mt::meeting::plausible_lead(sys_lead_ms);
  // A failed run can leave part of a file behind. The error of removing it is ignored so that the
  // caller gets the reason for the failed mix.
  if (auto r = mt::meeting::mix_to_stereo(app, mic, sys, lead, out); !r) {
    std::error_code ignored;
    fs::remove(out, ignored);
    return fail(OrvaneError::transcription("Failed to merge meeting audio: " + r.error()));
  }
  const auto mic_s = measured(app, mic);
  const auto sys_s = measured(app, sys);
  const auto mix_s = measured(app, out);
  // The sources go only when the verdict on the three lengths allows it. Failing to remove them
  // does not fail the command, since the mix already exists.
  auto check = mt::meeting::judge_mix(mic_s, sys_s, mix_s);
  if (!check.log_line.empty()) std::fprintf(stderr, "%s\n", check.log_line.c_str());
  if (check.remove_sources) {
    (void)remove_held(mic_track);
    (void)remove_held(system_track);
  }
  return out.string();
}

Result<nlohmann::ordered_json> split_meeting_audio(const AppHandle& app, const CheckedPath& mixed) {
  ORVANE_TRY(check_temp_recording(mixed));
  auto work = ORVANE_TRY(mt::temp_files::WorkDir::make());
  const fs::path mix = ORVANE_TRY(work.hold(mixed.fd(), mixed.name()));
  if (!valid_utf8(mix.native())) return fail(OrvaneError::validation("Invalid mixed path"));
  std::string stem = mix.stem().native();
  // The stem becomes part of the returned paths, so a name that is not valid UTF-8 is replaced by
  // a fixed one.
  if (!valid_utf8(stem)) stem = "orvane_recording_meeting";
  const fs::path folder = ORVANE_TRY(mt::temp_files::temp_folder());
  // Both halves take their names from the mix: talk.m4a gives talk_micsplit.mp3 and
  // talk_syssplit.mp3. Splitting the same mix again therefore aims at the same two files.
  const fs::path mic_half = folder / (stem + "_micsplit.mp3");
  const fs::path sys_half = folder / (stem + "_syssplit.mp3");
  if (!valid_utf8(mic_half.native()) || !valid_utf8(sys_half.native()))
    return fail(OrvaneError::validation("Invalid split path"));
  // One run writes both halves, so after a failure either may exist in part and both are removed.
  if (auto r = mt::normalize::run_ffmpeg(app, mt::meeting::split_args(mix, mic_half, sys_half)); !r) {
    std::error_code ignored;
    fs::remove(mic_half, ignored);
    fs::remove(sys_half, ignored);
    return fail(OrvaneError::transcription("Failed to split meeting audio: " + r.error()));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The microphone side is the local speaker, the system-audio side the remote one.
  out["localPath"] = mic_half.string();
  out["remotePath"] = sys_half.string();
  return out;
}

}  // namespace orvane::commands::transcription
