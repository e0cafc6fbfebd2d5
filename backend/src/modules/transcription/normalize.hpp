#pragma once
// The shipped ffmpeg: finding it beside the executable, running it, and
// normalising audio before transcription.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "platform/process.hpp"

namespace orvane::modules::transcription::normalize {

namespace fs = std::filesystem;

// The folder the sidecar is found in when the app manages one (tests);
// otherwise the folder of the running executable.
struct SidecarFolder {
  fs::path dir;
};

inline constexpr const char* kSidecarName = "ffmpeg";

std::expected<fs::path, std::string> locate_ffmpeg(const AppHandle& app);

// "Some(<code>)", or "None" when a signal ended the program.
std::string exit_text(const platform::ProcessOutput& out);
// The last three lines of the error output (invalid UTF-8 replaced), in the
// order written.
std::vector<std::string> error_tail(std::string_view err);
// The same, newest first, joined by " | ".
std::string error_tail_newest_first(std::string_view err);

// Runs ffmpeg with the arguments; the text of a failure.
std::expected<void, std::string> run_ffmpeg(const AppHandle& app, const std::vector<std::string>& args);

// Formats sent as they are (lower-case extension).
bool is_cost_readable(std::string_view extension);

// The file to transcribe: the input itself for a kept format, else a new
// file in `work` ("<stem>_norm.ogg" from a webm stream copy, else a 16 kHz
// mono PCM "<stem>_norm.wav").
std::expected<fs::path, std::string> normalize_for_transcription(const AppHandle& app, const fs::path& input,
                                                                 const fs::path& work);

// A path in the debug form of the messages: in double quotes.
std::string quoted(const fs::path& p);
// The file stem as text, or `fallback` when it has none or it is not UTF-8.
std::string stem_or(const fs::path& p, std::string_view fallback);
// The extension without its dot as text, or `fallback`.
std::string extension_or(const fs::path& p, std::string_view fallback);

}  // namespace orvane::modules::transcription::normalize
