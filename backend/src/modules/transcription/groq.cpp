/*
 * Sends an audio file to Groq's transcription endpoint and turns the reply into a transcript. A
 * call checks the key before anything is sent, uploads through a client of its own, and parses a
 * successful body as verbose JSON. The rest becomes an API error.
 */
#include "modules/transcription/groq.hpp"

#include "modules/llm/groq.hpp"
#include "modules/llm/wire.hpp"
#include "modules/text/utf8.hpp"
#include "modules/transcription/verbose_json.hpp"

namespace orvane::modules::transcription::groq {

net::HttpOptions default_http_options() {
  net::HttpOptions o;
  o.timeout = std::chrono::seconds(120);
  o.follow_redirects = false;
  return o;
}

GroqWhisperProvider::GroqWhisperProvider(std::string api_key, std::string model, net::HttpOptions http)
    : api_key_(std::move(api_key)), model_(std::move(model)), http_(std::move(http)) {}

// A key of nothing but white space counts as missing.
bool GroqWhisperProvider::is_ready() const { return !text::trim(api_key_).empty(); }

Result<Transcript> GroqWhisperProvider::transcribe(const fs::path& path) const {
  if (!is_ready()) return fail(OrvaneError::missing_api_key("Groq"));
  ORVANE_TRY(upload::check_key(api_key_));
  const net::HttpClient client(http_);
  const std::string url = llm::groq::api_base() + std::string(kTranscriptionsPath);
  auto reply = ORVANE_TRY(upload::send(client, {url, api_key_, model_, std::nullopt}, path));
  if (reply.success()) return verbose_json::parse_verbose_json(reply.body);
  // The error is built from the reply first, then rebuilt with the key redacted from its text,
  // because a server may echo the key back.
  OrvaneError e = error::api_error("Groq", static_cast<std::uint16_t>(reply.status), reply.body);
  return fail(OrvaneError::api("Groq", e.status(), modules::cloud::redact_secrets(e.text(), api_key_)));
}

}  // namespace orvane::modules::transcription::groq
