/*
 * Declares a chat provider for a server that needs no key, with the records of its request and
 * reply. OllamaProvider fills an OllamaRequest, whose limits sit in a nested OllamaOptions, and
 * reads an OllamaResponse with a single message, not a list of choices. The RecordTraits
 * specialisations at the end bind members to JSON names and set the order of the keys.
 */
#pragma once
// A local Ollama server at the address the user gives.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/frontmatter/codec.hpp"
#include "modules/llm/chat_records.hpp"
#include "modules/llm/provider.hpp"
#include "net/http_client.hpp"

namespace orvane::modules::llm::ollama {

using OllamaMessage = ChatMessage;

// Becomes the nested "options" object of the request; num_predict carries the provider's
// max_tokens_.
struct OllamaOptions {
  std::uint32_t num_predict = 0;
  float temperature = 0;
};

struct OllamaRequest {
  std::string model;
  std::vector<OllamaMessage> messages;
  // Has to stay false: generate decodes the reply as one JSON document, and a streamed answer
  // comes as many.
  bool stream = false;
  OllamaOptions options;
};

using OllamaResponseMessage = ChatReplyMessage;
struct OllamaResponse {
  OllamaResponseMessage message;
};

class OllamaProvider final : public LlmProvider {
 public:
  OllamaProvider(std::string base_url, std::string model, std::uint32_t max_tokens, float temperature,
                 net::HttpOptions http = provider_http_options());

  Result<std::string> generate(std::string_view system_prompt, std::string_view user_prompt) const override;

  // The server's chat endpoint and the request body (compact JSON in the
  // records' field order).
  std::string endpoint() const;
  std::string request_body(std::string_view system_prompt, std::string_view user_prompt) const;

 private:
  // Kept as given, trailing slashes included; endpoint strips them for each call.
  std::string base_url_;
  std::string model_;
  std::uint32_t max_tokens_;
  float temperature_;
  net::HttpOptions http_;
};

}  // namespace orvane::modules::llm::ollama

namespace orvane::modules::frontmatter {
namespace llm_o = orvane::modules::llm::ollama;
template <>
struct RecordTraits<llm_o::OllamaOptions> {
  static constexpr std::string_view name = "OllamaOptions";
  static constexpr auto fields = std::make_tuple(field("num_predict", &llm_o::OllamaOptions::num_predict),
                                                 field("temperature", &llm_o::OllamaOptions::temperature));
};
// The body's keys follow this tuple, so "options" comes last.
template <>
struct RecordTraits<llm_o::OllamaRequest> {
  static constexpr std::string_view name = "OllamaRequest";
  static constexpr auto fields = std::make_tuple(
      field("model", &llm_o::OllamaRequest::model),
      field("messages", &llm_o::OllamaRequest::messages, FieldMode::Default),
      field("stream", &llm_o::OllamaRequest::stream), field("options", &llm_o::OllamaRequest::options));
};
template <>
struct RecordTraits<llm_o::OllamaResponse> {
  static constexpr std::string_view name = "OllamaResponse";
  static constexpr auto fields = std::make_tuple(field("message", &llm_o::OllamaResponse::message));
};
}  // namespace orvane::modules::frontmatter
