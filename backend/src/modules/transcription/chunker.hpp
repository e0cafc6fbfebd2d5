#pragma once
// Duration probing and cutting of audio files with the shipped ffmpeg.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace orvane::modules::transcription::chunker {

namespace fs = std::filesystem;

// More chunks than this refuse the file.
inline constexpr std::uint64_t kMaxChunks = 1000;

// ffmpeg's report on the file (its whole error output, whatever its exit).
std::expected<std::string, std::string> run_probe(const AppHandle& app, const fs::path& path);

// Seconds of the first "Duration:" line; none for N/A or a malformed value.
std::optional<double> parse_header_duration(std::string_view text);

// Seconds; a file without a duration header is remuxed into a private work
// folder and probed again.
std::expected<double, std::string> probe_duration(const AppHandle& app, const fs::path& path);

// The remux and second probe of `probe_duration`, with the copy in `work`.
std::expected<double, std::string> remux_for_duration(const AppHandle& app, const fs::path& path,
                                                      const fs::path& work);

// Stream copy of [start, start + length) seconds of `input` into `output`.
std::expected<void, std::string> cut_chunk(const AppHandle& app, const fs::path& input, const fs::path& output,
                                           double start, double length);

struct Chunk {
  fs::path path;
  double start = 0;  // the cut's start in the whole file, seconds
};

class AudioChunker {
 public:
  // Chunks of at most about 90 % of `max_mb` MiB each, cut into `work`.
  static std::expected<std::vector<Chunk>, std::string> split_by_size(const AppHandle& app, const fs::path& path,
                                                                      double max_mb, const fs::path& work);
  static void cleanup_chunks(const std::vector<Chunk>& chunks);
};

}  // namespace orvane::modules::transcription::chunker
