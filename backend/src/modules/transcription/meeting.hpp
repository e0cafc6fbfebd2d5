#pragma once
// The meeting take: the microphone track and the system-audio track joined
// into one stereo file (microphone left), and split apart again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app.hpp"

namespace orvane::modules::transcription::meeting {

namespace fs = std::filesystem;

// A lead beyond this many milliseconds is taken for a clock fault.
inline constexpr std::int64_t kMaxLeadMs = 30000;

// The lead used: `sys_lead_ms`, or 0 when implausible.
std::int64_t plausible_lead(std::int64_t sys_lead_ms);
// The filter that shifts the system track by the lead ("" for none).
std::string shift_filter(std::int64_t lead_ms);
std::string filter_graph(std::int64_t lead_ms);
std::vector<std::string> mix_args(const fs::path& mic, const fs::path& sys, std::int64_t lead_ms, const fs::path& out);
std::vector<std::string> split_args(const fs::path& mix, const fs::path& mic_half, const fs::path& sys_half);

// Runs the mix; the runner's text on failure.
std::expected<void, std::string> mix_to_stereo(const AppHandle& app, const fs::path& mic, const fs::path& sys,
                                               std::int64_t lead_ms, const fs::path& out);

// Whether the sources may go: only when the mix and at least one source were
// measured and the mix is at most 2 s shorter than the longest source.
struct MixCheck {
  bool remove_sources = false;
  std::string log_line;  // empty when nothing is to be said
};
MixCheck judge_mix(std::optional<double> mic_s, std::optional<double> sys_s, std::optional<double> mix_s);

}  // namespace orvane::modules::transcription::meeting
