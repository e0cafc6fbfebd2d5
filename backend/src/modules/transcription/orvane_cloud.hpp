#pragma once
// The maker's transcription proxy: the same upload as Groq's, with the
// proxy's engine ids and Dutch as the language.

#include <optional>
#include <string>

#include "modules/transcription/transcription.hpp"

namespace orvane::modules::transcription::orvane_cloud {

// The one client of the process: 300 s per request, no redirects.
net::HttpOptions default_http_options();

// The address without the user-info of its authority, for messages.
std::string url_for_display(std::string_view url);

class OrvaneCloudTranscriptionProvider final : public TranscriptionProvider {
 public:
  // `url` is the transcriptions address made from `endpoint`. Without `http`
  // the process-wide client serves.
  OrvaneCloudTranscriptionProvider(std::string api_key, std::string model, std::string endpoint, std::string url,
                                   std::optional<net::HttpOptions> http = std::nullopt);
  Result<Transcript> transcribe(const fs::path& path) const override;
  bool is_ready() const override;

 private:
  std::string api_key_;
  std::string model_;
  std::string endpoint_;
  std::string url_;
  std::optional<net::HttpOptions> http_;
};

}  // namespace orvane::modules::transcription::orvane_cloud
