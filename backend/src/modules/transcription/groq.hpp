#pragma once
// Groq's OpenAI-compatible audio transcription API (Whisper models).

#include <optional>
#include <string>

#include "modules/transcription/transcription.hpp"

namespace orvane::modules::transcription::groq {

inline constexpr std::string_view kTranscriptionsPath = "/openai/v1/audio/transcriptions";

// A new client per request: 120 s for the whole request; redirects are not
// followed (the key travels in a header).
net::HttpOptions default_http_options();

class GroqWhisperProvider final : public TranscriptionProvider {
 public:
  GroqWhisperProvider(std::string api_key, std::string model, net::HttpOptions http = default_http_options());
  Result<Transcript> transcribe(const fs::path& path) const override;
  bool is_ready() const override;

 private:
  std::string api_key_;
  std::string model_;
  net::HttpOptions http_;
};

}  // namespace orvane::modules::transcription::groq
