#pragma once
// The maker's proxy: an OpenAI-compatible chat-completions endpoint that
// also fills hosted prompts and reads documents.
//
// The proxy key goes only to the registered proxy's origin
// (`cloud::is_proxy_origin`); a request elsewhere is sent without it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/frontmatter/codec.hpp"
#include "modules/llm/provider.hpp"
#include "net/http_client.hpp"

namespace orvane::modules::llm::orvane_cloud {

// One client for every call of this provider: 720 s per request.
const net::HttpClient& shared_client();

struct OrvaneCloudConfig {
  std::string url;  // the whole chat-completions address
  std::string api_key;
  std::string model;
  std::optional<std::string> thinking;
  std::optional<std::string> effort;
  std::uint32_t max_tokens = 0;
  float temperature = 0;
  bool extended_context = false;  // nothing is sent for it
  std::optional<std::string> prompt_id;
  std::optional<std::string> prompt_model;
  std::optional<nlohmann::json> prompt_variables;
};

class OrvaneCloudProvider final : public LlmProvider {
 public:
  // `client` outlives the provider (tests give one with a short time-out).
  explicit OrvaneCloudProvider(OrvaneCloudConfig config, const net::HttpClient& client = shared_client());

  Result<std::string> generate(std::string_view system_prompt, std::string_view user_prompt) const override;
  Result<std::string> ocr_document(std::string_view instruction, std::string_view document_base64,
                                   std::string_view media_type) const override;

  // The bodies as sent: compact JSON, every object's keys in ascending byte order.
  std::string generate_body(std::string_view system_prompt, std::string_view user_prompt) const;
  std::string ocr_body(std::string_view instruction, std::string_view document_base64,
                       std::string_view media_type) const;
  // The Authorization header only for the registered proxy's origin.
  net::Headers request_headers() const;

 private:
  Result<net::Response> post(std::string body) const;

  OrvaneCloudConfig config_;
  const net::HttpClient* client_;
};

struct ResponseMessage {
  std::optional<std::string> content;
  std::optional<std::string> reasoning_content;
};
struct Choice {
  ResponseMessage message;
};
struct OpenAIResponse {
  std::vector<Choice> choices;
};

}  // namespace orvane::modules::llm::orvane_cloud

namespace orvane::modules::frontmatter {
namespace llm_oc = orvane::modules::llm::orvane_cloud;
template <>
struct RecordTraits<llm_oc::ResponseMessage> {
  static constexpr std::string_view name = "ResponseMessage";
  static constexpr auto fields =
      std::make_tuple(field("content", &llm_oc::ResponseMessage::content),
                      field("reasoning_content", &llm_oc::ResponseMessage::reasoning_content));
};
template <>
struct RecordTraits<llm_oc::Choice> {
  static constexpr std::string_view name = "Choice";
  static constexpr auto fields = std::make_tuple(field("message", &llm_oc::Choice::message));
};
template <>
struct RecordTraits<llm_oc::OpenAIResponse> {
  static constexpr std::string_view name = "OpenAIResponse";
  static constexpr auto fields = std::make_tuple(field("choices", &llm_oc::OpenAIResponse::choices));
};
}  // namespace orvane::modules::frontmatter
