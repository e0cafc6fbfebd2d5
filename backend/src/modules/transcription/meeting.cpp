/*
 * Builds the ffmpeg arguments that join a microphone and a system-audio recording into one stereo
 * file and that split such a file into two mono MP3s, and decides whether the sources may be
 * deleted after a mix. The lead, in milliseconds, passes through the mix arguments and the filter
 * graph to the filter that shifts the system track. It is not range-checked on that path, so a
 * caller bounds it with plausible_lead first.
 */
#include "modules/transcription/meeting.hpp"

#include <algorithm>
#include <cstdio>

#include "modules/transcription/normalize.hpp"

namespace orvane::modules::transcription::meeting {

std::int64_t plausible_lead(std::int64_t ms) {
  // No abs(): it overflows on the most negative value.
  if (ms > kMaxLeadMs || ms < -kMaxLeadMs) {
    std::fprintf(stderr, "[orvane-vault] meeting mix: implausible track offset %lldms, ignoring\n",
                 static_cast<long long>(ms));
    return 0;
  }
  return ms;
}

// A negative lead puts silence before the system track, a positive one cuts off its beginning:
// -250 gives "adelay=delays=250:all=1," and 1250 gives "atrim=start=1.250,". The trailing comma
// lets the result stand directly before the next filter.
std::string shift_filter(std::int64_t lead) {
  if (lead < 0) return "adelay=delays=" + std::to_string(-lead) + ":all=1,";
  if (lead > 0) {
    char frac[8];
    // Zero-padded, or 1005 ms would read as 1.5 s instead of 1.005 s.
    std::snprintf(frac, sizeof frac, "%03lld", static_cast<long long>(lead % 1000));
    // atrim keeps the old timestamps; asetpts makes the trimmed track start at zero again.
    return "atrim=start=" + std::to_string(lead / 1000) + "." + frac + ",asetpts=PTS-STARTPTS,";
  }
  return {};
}

// Both tracks are brought to 48 kHz mono so that join can make one the left and the other the
// right channel. apad extends the system track with endless silence, so it cannot end the mix
// early.
std::string filter_graph(std::int64_t lead) {
  return "[0:a]aresample=48000,aformat=channel_layouts=mono[mic];[1:a]" + shift_filter(lead) +
         "aresample=48000,aformat=channel_layouts=mono,apad[sys];[mic][sys]join=inputs=2:channel_layout=stereo[out]";
}

// "-shortest" is what ends the output, given the endless padding in the graph.
std::vector<std::string> mix_args(const fs::path& mic, const fs::path& sys, std::int64_t lead, const fs::path& out) {
  return {"-i",   mic.string(), "-i",   sys.string(), "-filter_complex", filter_graph(lead), "-map", "[out]",
          "-shortest", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-y", out.string()};
}

std::vector<std::string> split_args(const fs::path& mix, const fs::path& mic_half, const fs::path& sys_half) {
  // "-ac 1" on each output: ffmpeg otherwise widens a split channel's
  // one-channel layout to stereo for the MP3 encoder.
  return {"-y",   "-i",  mix.string(), "-filter_complex", "[0:a]channelsplit=channel_layout=stereo[l][r]",
          "-map", "[l]", "-ar",        "16000",           "-ac",
          "1",    "-c:a", "libmp3lame", "-b:a",           "64k",
          mic_half.string(), "-map", "[r]", "-ar", "16000", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k",
          sys_half.string()};
}

std::expected<void, std::string> mix_to_stereo(const AppHandle& app, const fs::path& mic, const fs::path& sys,
                                               std::int64_t lead, const fs::path& out) {
  return normalize::run_ffmpeg(app, mix_args(mic, sys, lead, out));
}

// An unmeasured source counts as 0 s as long as the other was measured. With a longest source of
// 60 s, a mix of 58.0 s passes and one of 57.9 s keeps the sources.
MixCheck judge_mix(std::optional<double> mic, std::optional<double> sys, std::optional<double> mix) {
  char buf[256];
  if (!mix || (!mic && !sys)) {
    return {false,
            "[orvane-vault] meeting mix could not be measured — keeping both source recordings rather than deleting them"};
  }
  const double longest = std::max(mic.value_or(0), sys.value_or(0));
  if (longest > 0 && *mix < longest - 2.0) {
    std::snprintf(buf, sizeof buf,
                  "[orvane-vault] meeting mix is %.1fs but the longest input was %.1fs — keeping both source "
                  "recordings rather than deleting them",
                  *mix, longest);
    return {false, buf};
  }
  return {true, {}};
}

}  // namespace orvane::modules::transcription::meeting
