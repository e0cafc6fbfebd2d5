#pragma once
// Speech to text: the transcript records and the provider interface.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "net/http_client.hpp"

namespace orvane::modules::transcription {

namespace fs = std::filesystem;

struct TranscriptSegment {
  double start = 0;
  double end = 0;
  std::optional<std::string> speaker;
  std::string text;
  bool operator==(const TranscriptSegment&) const = default;
};

struct Transcript {
  std::string text;
  std::vector<TranscriptSegment> segments;
  bool operator==(const Transcript&) const = default;
};

// {"text", "segments": [{"start", "end", "speaker" (null when none), "text"}]}
void to_json(nlohmann::ordered_json& j, const TranscriptSegment& s);
void to_json(nlohmann::ordered_json& j, const Transcript& t);

class TranscriptionProvider {
 public:
  virtual ~TranscriptionProvider() = default;
  virtual Result<Transcript> transcribe(const fs::path& path) const = 0;
  // Holds what a request needs; `transcribe` checks the same itself.
  virtual bool is_ready() const = 0;
};

using TranscriptionProviderPtr = std::unique_ptr<TranscriptionProvider>;

// What the two providers share: the upload of one file as a multipart form.
namespace upload {

// A credential with control characters would break the request's header.
Status check_key(std::string_view key);

struct Request {
  std::string url;
  std::string api_key;
  std::string model;
  std::optional<std::string> language;
};

// Reads the file (FileNotFound "Audio file not found at: ..." when it is not
// there) and POSTs it; the reply of any status, or the failure.
Result<net::Response> send(const net::HttpClient& client, const Request& req, const fs::path& path);

}  // namespace upload

}  // namespace orvane::modules::transcription
