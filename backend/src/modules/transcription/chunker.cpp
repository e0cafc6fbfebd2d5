/*
 * Measures how long an audio file plays and cuts it into pieces that fit an upload limit, using
 * ffmpeg for both. A split first needs the duration: it is read from ffmpeg's report on the input,
 * and when that gives none, from the report on a remuxed copy in a temporary folder. File size and
 * duration then give one chunk length, and the cuts run in parallel on the shared worker pool. If
 * one cut fails, the chunks already made are deleted and the caller gets an error instead of a
 * partial list. Failures travel back as text.
 */
#include "modules/transcription/chunker.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/worker_pool.hpp"
#include "modules/text/utf8.hpp"
#include "modules/transcription/normalize.hpp"
#include "modules/transcription/temp_files.hpp"
#include "platform/process.hpp"

namespace orvane::modules::transcription::chunker {

namespace {

using normalize::quoted;

// Strict parse: std::from_chars takes no leading plus sign, so one is dropped first, and the whole
// text must be used up. "05.25" gives 5.25, while "12x" and an empty text give none.
std::optional<double> number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Seconds to the millisecond in plain decimal notation for ffmpeg's arguments: 12.3456 becomes
// "12.346".
std::string three_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

std::expected<std::string, std::string> run_probe(const AppHandle& app, const fs::path& path) {
  auto program = normalize::locate_ffmpeg(app);
  if (!program)
    return std::unexpected("Couldn't locate bundled ffmpeg: " + program.error() + ". Try reinstalling Orvane Vault.");
  // The duration is the first "Duration:" value, whole once a comma follows
  // it. When it gives one, the run ends as soon as the report on the input
  // is complete (its streams listed, "Stream mapping:" next), so the file is
  // not decoded to its end; a report without one is read out.
  platform::SpawnOptions options;
  // Called repeatedly with the error output gathered so far; the mutable captures carry the search
  // from call to call. State 0 waits for the first duration, 1 means it was readable and only the
  // end of the input report is awaited, 2 means it was not and the run is never cut short.
  options.stop_when = [searched = std::size_t{0}, state = 0](std::string_view err) mutable {
    constexpr std::string_view kDuration = "Duration:", kInputDone = "\nStream mapping:";
    if (state == 0) {  // before the first duration's comma
      std::size_t at = err.find(kDuration, searched);
      if (at == std::string_view::npos) {
        // The last 8 bytes are searched again next time, since "Duration:" may arrive split over
        // two reads: after 100 bytes the next search starts at 92.
        searched = err.size() < kDuration.size() ? 0 : err.size() - kDuration.size() + 1;
        return false;
      }
      searched = at;
      if (err.find(',', at) == std::string_view::npos) return false;
      // The parser finds the same first "Duration:" as this search, so stopping early cannot lose
      // a value that the caller would have read from the full text.
      state = parse_header_duration(err) ? 1 : 2;
    }
    if (state == 2) return false;
    std::size_t done = err.find(kInputDone, searched);
    if (done == std::string_view::npos) {
      // Same overlap for a marker split over two reads; the max keeps the search from moving back
      // before the duration.
      searched = std::max(searched, err.size() < kInputDone.size() ? 0 : err.size() - kInputDone.size() + 1);
      return false;
    }
    return true;
  };
  // The null muxer discards the output, so the run serves only for its report. The exit code is
  // not looked at.
  auto out = platform::run_program(*program, {"-i", path.string(), "-f", "null", "-"}, options);
  if (!out) return std::unexpected("Failed to run ffmpeg probe: " + out.error());
  return text::replace_invalid_utf8(out->err);
}

// Takes the text between the first "Duration:" and the next comma, or the end of the text, and
// wants exactly two colons in it. "00:01:30.50" gives 0 * 3600 + 1 * 60 + 30.5 = 90.5.
std::optional<double> parse_header_duration(std::string_view text) {
  std::size_t at = text.find("Duration:");
  if (at == std::string_view::npos) return std::nullopt;
  // 9 is the length of "Duration:".
  std::string_view rest = text.substr(at + 9);
  rest = rest.substr(0, rest.find(','));
  std::string_view value = text::trim(rest);
  // Setting bit 0x20 lower-cases an ASCII letter, so "N/A" and "n/a" both match.
  if (value.size() == 3 && (value[0] | 0x20) == 'n' && value[1] == '/' && (value[2] | 0x20) == 'a') return std::nullopt;
  std::size_t c1 = value.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  std::size_t c2 = value.find(':', c1 + 1);
  if (c2 == std::string_view::npos || value.find(':', c2 + 1) != std::string_view::npos) return std::nullopt;
  auto h = number(text::trim(value.substr(0, c1)));
  auto m = number(value.substr(c1 + 1, c2 - c1 - 1));
  auto s = number(value.substr(c2 + 1));
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

// A stream copy makes ffmpeg write the container anew without re-encoding, which can supply the
// missing duration. `work` must exist already, and a file with the copy's name in it is
// overwritten.
std::expected<double, std::string> remux_for_duration(const AppHandle& app, const fs::path& path,
                                                      const fs::path& work) {
  fs::path fixed =
      work / (normalize::stem_or(path, "audio") + "_fixed." + normalize::extension_or(path, "webm"));
  if (!text::valid_utf8(fixed.native())) return std::unexpected("Invalid remux output path " + quoted(fixed));
  auto program = normalize::locate_ffmpeg(app);
  if (!program) return std::unexpected("Couldn't locate bundled ffmpeg: " + program.error());
  auto out = platform::run_program(*program, {"-i", path.string(), "-c", "copy", "-y", fixed.string()});
  if (!out) return std::unexpected("Failed to run ffmpeg remux: " + out.error());
  if (out->code != 0)
    return std::unexpected("ffmpeg remux failed (exit " + normalize::exit_text(*out) +
                           "): " + normalize::error_tail_newest_first(out->err));
  auto report = run_probe(app, fixed);
  std::error_code ignored;
  std::optional<double> d;
  if (report) d = parse_header_duration(*report);
  // Removed before the report is judged, so the copy goes whether or not the second probe gave a
  // duration.
  fs::remove(fixed, ignored);
  if (!report) return std::unexpected(report.error());
  if (!d) return std::unexpected(std::string("ffmpeg could not determine duration even after remux — file may be corrupt"));
  return *d;
}

std::expected<double, std::string> probe_duration(const AppHandle& app, const fs::path& path) {
  auto report = run_probe(app, path);
  if (!report) return std::unexpected(report.error());
  if (auto d = parse_header_duration(*report)) return *d;
  // `work` owns the folder until this function returns, so the copy has a place for the whole of
  // the remux and its probe.
  auto work = temp_files::WorkDir::make();
  if (!work) return std::unexpected(work.error().display());
  return remux_for_duration(app, path, work->path());
}

// Puts the position and length before "-i", so ffmpeg seeks in the input instead of reading up to
// the start. With a stream copy the cut falls on packet boundaries, so a chunk's real edges can
// differ a little from the times asked for.
std::expected<void, std::string> cut_chunk(const AppHandle& app, const fs::path& input, const fs::path& output,
                                           double start, double length) {
  if (!text::valid_utf8(output.native())) return std::unexpected("Invalid output path " + quoted(output));
  auto program = normalize::locate_ffmpeg(app);
  if (!program) return std::unexpected("Couldn't locate bundled ffmpeg: " + program.error());
  auto out = platform::run_program(*program, {"-ss", three_decimals(start), "-t", three_decimals(length), "-i",
                                              input.string(), "-c", "copy", "-y", output.string()});
  if (!out) return std::unexpected("Failed to run ffmpeg: " + out.error());
  if (out->code == 0) return {};
  std::string lines;
  for (const auto& l : normalize::error_tail(out->err)) {
    if (!lines.empty()) lines += "\n";
    lines += l;
  }
  return std::unexpected("exit status " + normalize::exit_text(*out) + ": " + lines);
}

// Turns the size limit into a time limit by assuming an even bit rate, then makes cuts of that
// length; the last one is usually shorter. Empty files and unusable durations are refused before
// they reach the division or the chunk count.
std::expected<std::vector<Chunk>, std::string> AudioChunker::split_by_size(const AppHandle& app, const fs::path& path,
                                                                           double max_mb, const fs::path& work) {
  std::error_code ec;
  auto bytes = fs::file_size(path, ec);
  if (ec) return std::unexpected("Failed to read file metadata: " + ec.message());
  if (bytes == 0) return std::unexpected(std::string("Input file is empty"));
  double d = 0;
  if (auto p = probe_duration(app, path)) d = *p;
  else return std::unexpected(p.error());
  // Written as a negated comparison so that NaN is refused too; the checks on `len` and `count` do
  // the same.
  if (!(d > 0)) return std::unexpected(std::string("Input file reports zero duration"));
  // The factor 0.9 leaves room for stretches above the average bit rate. A 100 MiB file of 1000 s
  // with a limit of 25 gives 225 s per chunk, so ceil(4.44) = 5 chunks starting at 0, 225, 450,
  // 675 and 900.
  const double len = ((d * ((max_mb * 1024) * 1024)) * 0.9) / static_cast<double>(bytes);
  if (!(len > 0)) return std::unexpected(std::string("Computed chunk duration is non-positive"));
  const double count = std::ceil(d / len);
  // Must come before the cast below: converting a NaN or an oversized double to an integer is
  // undefined.
  if (!(count <= static_cast<double>(kMaxChunks)))
    return std::unexpected("The file would need more than " + std::to_string(kMaxChunks) + " chunks");
  const auto n = static_cast<std::uint64_t>(count);
  const std::string stem = normalize::stem_or(path, "audio");
  const std::string ext = normalize::extension_or(path, "wav");
  std::vector<Chunk> chunks;
  for (std::uint64_t i = 0; i < n; ++i)
    chunks.push_back({work / (stem + "_chunk_" + std::to_string(i + 1) + "." + ext), len * static_cast<double>(i)});
  // Each cut reads its own stretch of the file and writes its own chunk, so
  // all of them run at once; the first that failed, in order, is the answer.
  std::vector<std::expected<void, std::string>> cuts(n);
  // Each task writes only its own slot of the presized `cuts`, so no lock is needed. The loop
  // below relies on all tasks having ended when this call returns.
  platform::WorkerPool::shared().for_each_index(
      n, [&](std::size_t i) { cuts[i] = cut_chunk(app, path, chunks[i].path, chunks[i].start, len); });
  for (std::uint64_t i = 0; i < n; ++i) {
    if (cuts[i]) continue;
    // Cuts after the failed one may have succeeded as well, so the whole range is checked for
    // files to delete.
    std::vector<Chunk> made;
    for (std::uint64_t k = 0; k < n; ++k)
      if (cuts[k]) made.push_back(chunks[k]);
    cleanup_chunks(made);
    return std::unexpected("ffmpeg failed to create chunk " + std::to_string(i + 1) + "/" + std::to_string(n) +
                           ": " + cuts[i].error());
  }
  return chunks;
}

// Best effort: one file that cannot be removed does not stop the rest.
void AudioChunker::cleanup_chunks(const std::vector<Chunk>& chunks) {
  std::error_code ignored;
  for (const auto& c : chunks) fs::remove(c.path, ignored);
}

}  // namespace orvane::modules::transcription::chunker
