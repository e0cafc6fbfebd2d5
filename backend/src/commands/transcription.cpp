/*
 * Turns an audio file into a transcript and registers the bridge commands for recordings, meetings
 * and scanned documents. transcribe_audio checks the file it was handed, brings it into a private
 * work folder, normalizes it and starts an ffmpeg check on another thread. transcribe_file then
 * sends the result whole or in chunks through a provider from get_transcriber, and
 * merge_transcripts puts the parts on one time line. The two are tied by a callback:
 * transcribe_file asks it before the first request, so nothing is sent until the ffmpeg check has
 * passed.
 */
#include "commands/transcription.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>

#include "bridge/dispatcher.hpp"
#include "cloud.hpp"
#include "modules/text/unicode.hpp"
#include "modules/transcription/groq.hpp"
#include "modules/transcription/normalize.hpp"
#include "modules/transcription/orvane_cloud.hpp"
#include "modules/transcription/temp_files.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::transcription {

namespace mt = modules::transcription;
using mt::chunker::AudioChunker;

namespace {

constexpr std::string_view kNeedsEndpoint = "Orvane Cloud requires an endpoint URL. Set it in Settings → API Keys.";

}  // namespace

Result<TranscriptionProviderPtr> get_transcriber(const std::string& provider, const std::string& api_key,
                                                 const std::string& model, const std::optional<std::string>& endpoint) {
  // Lower-cased for the comparisons only, so "Groq" and "groq" select the same provider; the error
  // at the end still quotes the name as it was given.
  const std::string id = modules::text::to_lower(provider);
  if (id == "orvane-cloud") {
    // An absent endpoint and an empty one are the same configuration error; groq needs none and
    // ignores the argument.
    if (!endpoint || endpoint->empty()) return fail(OrvaneError::config(std::string(kNeedsEndpoint)));
    std::string url = cloud::transcriptions_url(*endpoint);
    // The address derived from the endpoint must pass this check before a provider holding the API
    // key is built for it.
    ORVANE_TRY(cloud::check_proxy_address(url));
    return std::make_unique<mt::orvane_cloud::OrvaneCloudTranscriptionProvider>(api_key, model, *endpoint,
                                                                                 std::move(url));
  }
  if (id == "groq") return std::make_unique<mt::groq::GroqWhisperProvider>(api_key, model);
  return fail(OrvaneError::unknown_provider(provider));
}

// Only text and segments are carried over. With starts {0, 600}, a segment at 5 to 8 in the second
// part comes out at 605 to 608, while the first part keeps its times.
Transcript merge_transcripts(const std::vector<Transcript>& parts, const std::vector<double>& starts) {
  Transcript out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first, so a part with empty text still adds its
    // blank line.
    if (i) out.text += "\n\n";
    out.text += parts[i].text;
    // A part without a matching start keeps its own times instead of reading past the end of
    // starts.
    const double offset = i < starts.size() ? starts[i] : 0.0;
    // Taken by value because parts is const: the copy is shifted and then moved into the result.
    for (auto seg : parts[i].segments) {
      seg.start += offset;
      seg.end += offset;
      out.segments.push_back(std::move(seg));
    }
  }
  return out;
}

Result<Transcript> transcribe_file(const AppHandle& app, const std::string& provider, const std::string& model,
                                   const std::string& api_key, const fs::path& path, double max_mb,
                                   const std::optional<std::string>& endpoint, const fs::path& work,
                                   const std::function<Status()>& before_upload) {
  // Whatever the outcome, the gate speaks first: its refusal is the answer.
  auto gate = [&]() -> Status { return before_upload ? before_upload() : Status{}; };
  // The error_code overload keeps a missing or unreadable file from throwing; it becomes an
  // ordinary failure below, after the gate has been asked.
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  if (ec) {
    ORVANE_TRY(gate());
    return fail(OrvaneError::from_io(ec));
  }
  // Bytes are compared as units of 1048576, and the limit itself still fits: with max_mb 25, a
  // file of 26214400 bytes goes out whole and one byte more leads to chunking.
  if (static_cast<double>(bytes) / 1048576.0 <= max_mb) {
    // Asked before the provider is built, so a refusal also outranks an unknown provider or a
    // missing endpoint.
    ORVANE_TRY(gate());
    auto t = ORVANE_TRY(get_transcriber(provider, api_key, model, endpoint));
    return t->transcribe(path);
  }
  // Cutting begins before the gate is asked, so that a slow check behind the gate can run during
  // the cutting. No request is made in this step.
  auto chunks = AudioChunker::split_by_size(app, path, max_mb, work);
  if (!chunks) {
    ORVANE_TRY(gate());
    return fail(OrvaneError::chunking(chunks.error()));
  }
  // The chunks already exist when the gate refuses, so they are removed here. Each later return
  // does the same, and a new exit from this function must too.
  if (auto open = gate(); !open) {
    AudioChunker::cleanup_chunks(*chunks);
    return fail(open.error());
  }
  std::vector<Transcript> parts;
  std::vector<double> starts;
  const std::size_t n = chunks->size();
  for (std::size_t i = 0; i < n; ++i) {
    // Built anew for each chunk. ORVANE_TRY would return at once and leave the chunks behind,
    // hence the failure handled by hand.
    auto t = get_transcriber(provider, api_key, model, endpoint);
    if (!t) {
      AudioChunker::cleanup_chunks(*chunks);
      return fail(t.error());
    }
    // Chunks go one at a time, in order. The first failure ends the whole run, and the texts
    // already received are dropped rather than returned as a partial transcript.
    auto part = (*t)->transcribe((*chunks)[i].path);
    if (!part) {
      std::fprintf(stderr, "[orvane-vault] transcription chunk %zu/%zu failed: %s\n", i + 1, n,
                   part.error().display().c_str());
      AudioChunker::cleanup_chunks(*chunks);
      return fail(part.error());
    }
    // Pushed together with the start below, so that index i in both vectors means the same chunk
    // when they are merged.
    parts.push_back(std::move(*part));
    starts.push_back((*chunks)[i].start);
  }
  AudioChunker::cleanup_chunks(*chunks);
  return merge_transcripts(parts, starts);
}

Result<Transcript> transcribe_audio(const AppHandle& app, const std::string& provider, const std::string& model,
                                    const std::string& api_key, const CheckedPath& file, double max_mb,
                                    const std::optional<std::string>& endpoint) {
  const std::string& file_path = file.text();
  // Judged on the text of the path alone, before the state of the descriptor is looked at, so a
  // relative path gets this message even if opening it failed too.
  if (!fs::path(file_path).is_absolute())
    return fail(OrvaneError::validation("The audio file must be given by its absolute path"));
  // The file named, never what a link there points at.
  if (file.fd() < 0 && file.open_error() == ELOOP)
    return fail(OrvaneError::validation("Refused: " + file_path + " is a symbolic link"));
  if (file.fd() < 0) return fail(OrvaneError::from_errno(file.open_error()));
  struct stat st {};
  // Asks the open descriptor, not the path, so the type tested belongs to the very file that is
  // read later.
  if (::fstat(file.fd(), &st) != 0) return fail(OrvaneError::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(OrvaneError::validation("Not a regular file: " + file_path));
  // Declared before the future below and so destroyed after it. The future of std::async waits in
  // its destructor, so on an early return ffmpeg has finished before the work folder object goes
  // away.
  auto work = ORVANE_TRY(mt::temp_files::WorkDir::make());
  // ffmpeg and the upload read the file held, under its own name in the
  // private work folder: what the name leads to meanwhile is never read.
  const fs::path input = ORVANE_TRY(work.hold(file.fd(), file.name()));
  auto normalized = mt::normalize::normalize_for_transcription(app, input, work.path());
  if (!normalized) return fail(OrvaneError::transcription(normalized.error()));
  // Kept formats go out as they are: only what ffmpeg reads as audio does.
  // That check runs beside the probe and the cuts, and nothing is sent (or
  // answered) before it has passed.
  auto heard = std::async(std::launch::async, [&app, normalized = *normalized] {
    // Maps the first audio stream, which fails when there is none, decodes at most one second of
    // it and discards the output. The lambda owns a copy of the path; app is held by reference,
    // which holds because the future is waited for before this function ends.
    return mt::normalize::run_ffmpeg(app, {"-v", "error", "-i", normalized.string(), "-map", "0:a:0", "-t", "1",
                                           "-f", "null", "-"});
  });
  // A future gives its result once only, and is_audio is asked more than once, so the first answer
  // is stored here and repeated afterwards.
  std::optional<Status> verdict;
  auto is_audio = [&]() -> Status {
    if (!verdict) {
      // This get blocks until ffmpeg is done; it is the point where the upload waits for the
      // check.
      if (auto h = heard.get(); h) verdict.emplace();
      else verdict.emplace(fail(OrvaneError::transcription("Not an audio file: " + file_path + " (" + h.error() + ")")));
    }
    return *verdict;
  };
  auto transcript = transcribe_file(app, provider, model, api_key, *normalized, max_mb, endpoint, work.path(), is_audio);
  // If transcribe_file has already asked, this repeats the stored verdict at no cost. It keeps the
  // rule that no transcript is returned without a passed check, whatever path was taken inside.
  ORVANE_TRY(is_audio());
  return transcript;
}

// Each entry gives a command name, a handler and then one descriptor per handler parameter, in the
// same order, so a parameter added or moved needs its descriptor changed alike. The PathKind flags
// state which sorts of path a command takes.
void register_commands(bridge::CommandTable& t) {
  using bridge::app_handle;
  using bridge::Arg;
  using bridge::Opt;
  using bridge::PathArg;
  using bridge::PathKind;
  using OptText = std::optional<std::string>;
  // What a service may be sent: a file of the vault, one of our recordings,
  // or one the user picked.
  constexpr auto kSendable = PathKind::VaultFile | PathKind::TempRecording | PathKind::GrantedFile;
  t.async(
      "transcribe_audio",
      [](const AppHandle& app, const std::string& provider, const std::string& model, const std::string& key,
         const CheckedPath& path, double max_mb, const OptText& endpoint) -> Result<nlohmann::ordered_json> {
        // ORVANE_TRY returns the failure from the lambda itself, which is why the lambda spells
        // out its return type: a failure and a JSON value would not deduce to one type.
        return nlohmann::ordered_json(ORVANE_TRY(transcribe_audio(app, provider, model, key, path, max_mb, endpoint)));
      },
      app_handle, Arg<std::string>{"provider"}, Arg<std::string>{"model"}, Arg<std::string>{"apiKey"},
      PathArg{"filePath", kSendable}, Arg<double>{"maxFileSizeMb"}, Opt<std::string>{"endpoint"});
  t.async(
      "save_temp_audio",
      [](const std::string& data, const std::string& ext) { return save_temp_audio(data, ext); },
      Arg<std::string>{"audioBase64"}, Arg<std::string>{"extension"});
  // Declared for temporary recordings alone, unlike the copy below, whose source may also be a
  // vault file.
  t.async(
      "delete_temp_audio", [](const CheckedPath& path) { return delete_temp_audio(path); },
      PathArg{"path", PathKind::TempRecording});
  t.async(
      "copy_audio_to", [](const CheckedPath& src, const CheckedPath& dest) { return copy_audio_to(src, dest); },
      PathArg{"sourcePath", PathKind::TempRecording | PathKind::VaultFile}, PathArg{"destPath", PathKind::SaveTarget});
  t.async(
      "save_recording_to_vault",
      [](const AppHandle& app, CheckedPath src, std::string patient, std::string episode, std::string specialty,
         std::string vault, OptText target, OptText transcript) {
        // The handler takes its arguments by value so that they can be moved. The braces fill
        // SaveRecording by position, so they must follow the order of its fields; several are
        // plain strings, and the compiler would not notice two swapped.
        return save_recording_to_vault(app, {std::move(src), std::move(patient), std::move(episode),
                                             std::move(specialty), std::move(vault), std::move(target),
                                             std::move(transcript)});
      },
      app_handle, PathArg{"sourcePath", PathKind::TempRecording | PathKind::GrantedFile | PathKind::VaultFile},
      Arg<std::string>{"patientFolder"}, Arg<std::string>{"episodeName"}, Arg<std::string>{"specialty"},
      bridge::required_vault_path, Opt<std::string>{"targetFilename"},
      Opt<std::string>{"transcript"});
  t.async(
      "mix_meeting_audio",
      [](const AppHandle& app, const CheckedPath& mic, const CheckedPath& sys, std::int64_t lead) {
        return mix_meeting_audio(app, mic, sys, lead);
      },
      app_handle, PathArg{"micPath", PathKind::TempRecording}, PathArg{"systemPath", PathKind::TempRecording},
      Arg<std::int64_t>{"sysLeadMs"});
  t.async(
      "split_meeting_audio",
      [](const AppHandle& app, const CheckedPath& mixed) { return split_meeting_audio(app, mixed); }, app_handle,
      PathArg{"mixedPath", PathKind::TempRecording});
  // Uses the same set of sendable paths as transcription.
  t.async(
      "ocr_document",
      [](const std::string& provider, const std::string& model, const std::string& key, const OptText& endpoint,
         std::uint32_t max_tokens, const CheckedPath& source) {
        return ocr_document(provider, model, key, endpoint, max_tokens, source);
      },
      Arg<std::string>{"provider"}, Arg<std::string>{"model"}, Arg<std::string>{"apiKey"},
      Opt<std::string>{"endpoint"}, Arg<std::uint32_t>{"maxTokens"}, PathArg{"sourcePath", kSendable});
}

}  // namespace orvane::commands::transcription
