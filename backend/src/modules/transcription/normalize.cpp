/*
 * Finds and runs ffmpeg, words its failures, and turns an input recording into a format fit for
 * transcription. Normalising returns a kept format untouched, tries a cheap stream copy for webm,
 * and otherwise re-encodes to WAV. The file name helpers supply readable names with fallbacks, and
 * the error helpers shorten ffmpeg's output to its last lines.
 */
#include "modules/transcription/normalize.hpp"

#include <algorithm>
#include <system_error>

#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "platform/process_control.hpp"

namespace orvane::modules::transcription::normalize {

namespace {

bool text_ok(const fs::path& p) { return text::valid_utf8(p.native()); }


}  // namespace

// A managed SidecarFolder wins over the executable's own folder. An empty folder is refused here,
// before it could be used for the lookup.
std::expected<fs::path, std::string> locate_ffmpeg(const AppHandle& app) {
  fs::path dir;
  if (auto folder = app.managed<SidecarFolder>()) dir = folder->dir;
  else dir = platform::installed_executable().parent_path();
  if (dir.empty()) return std::unexpected(std::string("the program's own folder is unknown"));
  return platform::locate_program(dir, kSidecarName);
}

std::string exit_text(const platform::ProcessOutput& out) {
  return out.code ? "Some(" + std::to_string(*out.code) + ")" : std::string("None");
}

// Splits on newlines and keeps at most three lines. A final newline adds no empty line: "a\nb\n"
// gives "a" and "b".
std::vector<std::string> error_tail(std::string_view err) {
  std::string text = text::replace_invalid_utf8(err);
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(from, end - from);
    // Only a carriage return before a newline is part of the line ending; one at the very end of
    // the text stays.
    if (nl != std::string::npos && line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  if (lines.size() > 3) lines.erase(lines.begin(), lines.end() - 3);
  return lines;
}

// Output ending in the lines a, b, c becomes "c | b | a".
std::string error_tail_newest_first(std::string_view err) {
  auto lines = error_tail(err);
  std::string out;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!out.empty()) out += " | ";
    out += *it;
  }
  return out;
}

// An exit code other than 0 is a failure, and so is having none, as an empty optional never equals
// 0.
std::expected<void, std::string> run_ffmpeg(const AppHandle& app, const std::vector<std::string>& args) {
  auto program = locate_ffmpeg(app);
  if (!program) return std::unexpected("Couldn't locate bundled ffmpeg: " + program.error());
  auto out = platform::run_program(*program, args);
  if (!out) return std::unexpected("Failed to run ffmpeg: " + out.error());
  if (out->code == 0) return {};
  return std::unexpected("ffmpeg exit " + exit_text(*out) + ": " + error_tail_newest_first(out->err));
}

bool is_cost_readable(std::string_view ext) {
  return ext == "opus" || ext == "flac" || ext == "ogg" || ext == "oga" || ext == "wav" || ext == "mp3";
}

std::string quoted(const fs::path& p) { return "\"" + text::replace_invalid_utf8(p.native()) + "\""; }

// A stem that is not valid UTF-8 is replaced whole, not repaired, so names built from it stay
// valid text.
std::string stem_or(const fs::path& p, std::string_view fallback) {
  std::string s = p.stem().native();
  return s.empty() || !text::valid_utf8(s) ? std::string(fallback) : s;
}

// std::filesystem keeps the dot in the extension, so it is cut off first; a name ending in a bare
// dot therefore gets the fallback too.
std::string extension_or(const fs::path& p, std::string_view fallback) {
  std::string e = p.extension().native();
  if (!e.empty()) e.erase(0, 1);
  return e.empty() || !text::valid_utf8(e) ? std::string(fallback) : e;
}

// The result may be `input` itself, so a caller must not delete it as if it were a temporary file.
// New files go to `work`, which has to outlive their use.
std::expected<fs::path, std::string> normalize_for_transcription(const AppHandle& app, const fs::path& input,
                                                                 const fs::path& work) {
  std::string ext = text::to_lower(extension_or(input, ""));
  if (is_cost_readable(ext)) return input;
  const std::string stem = stem_or(input, "audio");
  if (ext == "webm") {
    fs::path out = work / (stem + "_norm.ogg");
    if (!text_ok(out)) return std::unexpected("Invalid output path " + quoted(out));
    // A copy is quick and lossless but fails when the audio codec does not fit in Ogg. That
    // failure is not reported; the WAV conversion below takes over.
    if (run_ffmpeg(app, {"-i", input.string(), "-c", "copy", "-y", out.string()})) return out;
    std::error_code ignored;
    // A failed run can leave a partial file behind.
    fs::remove(out, ignored);
  }
  fs::path out = work / (stem + "_norm.wav");
  if (!text_ok(out)) return std::unexpected("Invalid output path " + quoted(out));
  auto r = run_ffmpeg(app, {"-i", input.string(), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y", out.string()});
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace orvane::modules::transcription::normalize
