#pragma once
// Transcription and recordings: transcribing a file, temporary recordings,
// filing a recording into the vault, the meeting mix and split, and the
// text of scanned documents.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "error.hpp"
#include "modules/llm/provider.hpp"
#include "modules/transcription/chunker.hpp"
#include "modules/transcription/transcription.hpp"
#include "modules/vault/grants.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::transcription {

namespace fs = std::filesystem;
using modules::vault::CheckedPath;
using modules::transcription::Transcript;
using modules::transcription::TranscriptionProviderPtr;

// ---- transcribing a file ----

Result<TranscriptionProviderPtr> get_transcriber(const std::string& provider, const std::string& api_key,
                                                 const std::string& model, const std::optional<std::string>& endpoint);

// The texts joined by a blank line; each chunk's times moved by its cut start.
Transcript merge_transcripts(const std::vector<Transcript>& parts, const std::vector<double>& starts);

// Size test, then one request or chunks cut into `work`, transcribed one
// after another and merged. `before_upload`, when given, is asked before
// the first request and before any answer; its refusal is the answer.
Result<Transcript> transcribe_file(const AppHandle& app, const std::string& provider, const std::string& model,
                                   const std::string& api_key, const fs::path& path, double max_mb,
                                   const std::optional<std::string>& endpoint, const fs::path& work,
                                   const std::function<Status()>& before_upload = {});

// The command: `file` must be an absolute path of an existing regular file
// that is no link, and ffmpeg must read audio from what is sent; the file
// held since the check is what is read and sent, and everything derived from
// it lives in a private work folder.
Result<Transcript> transcribe_audio(const AppHandle& app, const std::string& provider, const std::string& model,
                                    const std::string& api_key, const CheckedPath& file, double max_mb,
                                    const std::optional<std::string>& endpoint);

// ---- temporary recordings ----

// One of our temporary recordings, held open: its name as given begins with
// the prefix, it is no link, and it is a regular file of this user inside the
// real temporary folder (at any depth); else a ValidationError.
Status check_temp_recording(const CheckedPath& path);
// Removes the file held from the folder it was checked in, unless its name
// there now names another file.
Status remove_held(const CheckedPath& path);
Result<std::string> save_temp_audio(const std::string& audio_base64, const std::string& extension);
Status delete_temp_audio(const CheckedPath& path);
Result<std::string> copy_audio_to(const CheckedPath& source, const CheckedPath& dest);
// Start-up: removes our leftovers unless another instance is running.
void cleanup_orphan_recordings();

// ---- the vault ----

struct SaveRecording {
  CheckedPath source;
  std::string patient_folder;
  std::string episode_name;
  std::string specialty;
  std::string vault_path;
  std::optional<std::string> target_filename;
  std::optional<std::string> transcript;
};
Result<std::string> save_recording_to_vault(const AppHandle& app, const SaveRecording& req);

// ---- meetings ----

Result<std::string> mix_meeting_audio(const AppHandle& app, const CheckedPath& mic, const CheckedPath& system,
                                      std::int64_t sys_lead_ms);
Result<nlohmann::ordered_json> split_meeting_audio(const AppHandle& app, const CheckedPath& mixed);

// ---- documents ----

inline constexpr std::string_view kOcrInstruction =
    "Transcribe the attached document into Markdown. Reproduce ALL text exactly and completely — do not summarise, "
    "omit, paraphrase, translate, or add commentary. Preserve the reading order, headings, lists and tables as "
    "Markdown. Output only the transcription, with no preamble.";

std::optional<std::string> ocr_media_type(const fs::path& path);
// The media type the bytes begin with, of the same table; none for others.
std::optional<std::string> ocr_content_type(std::string_view bytes);
Result<modules::llm::LlmProviderPtr> get_ocr_provider(const std::string& provider, const std::string& model,
                                                      const std::string& api_key, std::uint32_t max_tokens,
                                                      const std::optional<std::string>& endpoint);
Result<std::string> ocr_document(const std::string& provider, const std::string& model, const std::string& api_key,
                                 const std::optional<std::string>& endpoint, std::uint32_t max_tokens,
                                 const CheckedPath& source);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::transcription
