/*
 * Declares a chat provider together with the records its JSON is written from and read into.
 * GroqProvider fills a GroqRequest for each call and gets a GroqResponse back, while the
 * RecordTraits specialisations at the end tell the codec which JSON name belongs to which member.
 * A record and its traits have to change together.
 */
#pragma once
// Groq's OpenAI-compatible chat-completions API.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/frontmatter/codec.hpp"
#include "modules/llm/chat_records.hpp"
#include "modules/llm/provider.hpp"
#include "net/http_client.hpp"

namespace orvane::modules::llm::groq {

// The API's base address; the environment variable may replace it with a
// loopback address only.
inline constexpr const char* kBaseEnv = "ORVANE_GROQ_API_BASE";
std::string api_base();

using GroqMessage = ChatMessage;

// request_body fills this by position, so moving or adding a member means changing that
// initialiser too.
struct GroqRequest {
  std::string model;
  std::vector<GroqMessage> messages;
  std::uint32_t max_tokens = 0;
  float temperature = 0;
};

using GroqResponseMessage = ChatReplyMessage;
struct GroqChoice {
  GroqResponseMessage message;
};
struct GroqResponse {
  std::vector<GroqChoice> choices;
};

// The settings are fixed at construction and generate is const, so one provider can serve many
// calls.
class GroqProvider final : public LlmProvider {
 public:
  GroqProvider(std::string api_key, std::string model, std::uint32_t max_tokens, float temperature,
               net::HttpOptions http = provider_http_options());

  Result<std::string> generate(std::string_view system_prompt, std::string_view user_prompt) const override;

  // The request: compact JSON in the records' field order, headers in order.
  std::string request_body(std::string_view system_prompt, std::string_view user_prompt) const;
  net::Headers request_headers() const;

 private:
  // Goes out as the bearer token and is also handed to the reply helpers in generate.
  std::string api_key_;
  std::string model_;
  std::uint32_t max_tokens_;
  float temperature_;
  net::HttpOptions http_;
};

}  // namespace orvane::modules::llm::groq

namespace orvane::modules::frontmatter {
namespace llm_g = orvane::modules::llm::groq;
// The tuple's order is the order of the keys in the body, from model to temperature, whatever
// order the struct has.
template <>
struct RecordTraits<llm_g::GroqRequest> {
  static constexpr std::string_view name = "GroqRequest";
  static constexpr auto fields = std::make_tuple(
      field("model", &llm_g::GroqRequest::model), field("messages", &llm_g::GroqRequest::messages, FieldMode::Default),
      field("max_tokens", &llm_g::GroqRequest::max_tokens), field("temperature", &llm_g::GroqRequest::temperature));
};
template <>
struct RecordTraits<llm_g::GroqChoice> {
  static constexpr std::string_view name = "GroqChoice";
  static constexpr auto fields = std::make_tuple(field("message", &llm_g::GroqChoice::message));
};
template <>
struct RecordTraits<llm_g::GroqResponse> {
  static constexpr std::string_view name = "GroqResponse";
  static constexpr auto fields = std::make_tuple(field("choices", &llm_g::GroqResponse::choices));
};
}  // namespace orvane::modules::frontmatter
