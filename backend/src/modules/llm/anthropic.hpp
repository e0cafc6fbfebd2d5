#pragma once
// The hosted messages API (Anthropic): generation, document text and the
// records of its model list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/frontmatter/codec.hpp"
#include "modules/llm/provider.hpp"
#include "net/http_client.hpp"

namespace orvane::modules::llm::anthropic {

// The API's base address; the environment variable may replace it with a
// loopback address only.
inline constexpr const char* kBaseEnv = "ORVANE_ANTHROPIC_API_BASE";
std::string api_base();

struct AnthropicConfig {
  std::string api_key;
  std::string model;
  std::optional<std::string> thinking;
  std::optional<std::string> effort;
  std::uint32_t max_tokens = 0;
  float temperature = 0;
  bool extended_context = false;
};

class AnthropicProvider final : public LlmProvider {
 public:
  explicit AnthropicProvider(AnthropicConfig config, net::HttpOptions http = provider_http_options());

  Result<std::string> generate(std::string_view system_prompt, std::string_view user_prompt) const override;
  Result<std::string> ocr_document(std::string_view instruction, std::string_view document_base64,
                                   std::string_view media_type) const override;

  // The request of each operation: JSON text with every object's keys in
  // ascending byte order, and the headers in the order sent.
  std::string generate_body(std::string_view system_prompt, std::string_view user_prompt) const;
  net::Headers generate_headers() const;
  std::string ocr_body(std::string_view instruction, std::string_view document_base64,
                       std::string_view media_type) const;

 private:
  AnthropicConfig config_;
  net::HttpOptions http_;
};

// Models whose sampling the service fixes: they take no temperature.
bool is_fixed_sampling_model(std::string_view model);

// The temperature and thinking members of a generation body ("adaptive"
// thinking: temperature 1, "thinking" and any "output_config"; else the
// temperature widened to double), with no temperature for a fixed-sampling
// model. Shared with the proxy, which takes the same rule.
void add_sampling_members(nlohmann::json& body, std::string_view model, const std::optional<std::string>& thinking,
                          const std::optional<std::string>& effort, float temperature);

struct AnthropicContent {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> thinking;
};

struct AnthropicResponse {
  std::vector<AnthropicContent> content;
};

struct AnthropicModelInfo {
  std::string id;
  std::string display_name;
  std::string created_at;
};

// One page of the model list.
struct AnthropicModelsResponse {
  std::vector<AnthropicModelInfo> data;
  bool has_more = false;
  std::optional<std::string> last_id;
};

// A page as the API sends it ("data" and "has_more" required); the reason
// when it does not decode.
frontmatter::Decoded<AnthropicModelsResponse> decode_models_page(const nlohmann::ordered_json& page);

// Pages of the model list asked for at most, so a service that always says
// there is more cannot keep the listing going.
inline constexpr int kMaxModelPages = 50;
// The cursor is percent-encoded as a query component.
std::string models_page_url(const std::optional<std::string>& after_id);
// Every model of the user's account, all pages in order. A page that says
// there is more but gives no cursor, or the page limit, ends the listing with
// what was gathered.
Result<std::vector<AnthropicModelInfo>> list_models(std::string_view api_key);

}  // namespace orvane::modules::llm::anthropic

namespace orvane::modules::frontmatter {
namespace llm_a = orvane::modules::llm::anthropic;
template <>
struct RecordTraits<llm_a::AnthropicContent> {
  static constexpr std::string_view name = "AnthropicContent";
  static constexpr auto fields = std::make_tuple(field("type", &llm_a::AnthropicContent::type),
                                                 field("text", &llm_a::AnthropicContent::text),
                                                 field("thinking", &llm_a::AnthropicContent::thinking));
};
template <>
struct RecordTraits<llm_a::AnthropicResponse> {
  static constexpr std::string_view name = "AnthropicResponse";
  static constexpr auto fields = std::make_tuple(field("content", &llm_a::AnthropicResponse::content));
};
template <>
struct RecordTraits<llm_a::AnthropicModelInfo> {
  static constexpr std::string_view name = "AnthropicModelInfo";
  static constexpr auto fields = std::make_tuple(field("id", &llm_a::AnthropicModelInfo::id),
                                                 field("display_name", &llm_a::AnthropicModelInfo::display_name),
                                                 field("created_at", &llm_a::AnthropicModelInfo::created_at));
};
template <>
struct RecordTraits<llm_a::AnthropicModelsResponse> {
  static constexpr std::string_view name = "AnthropicModelsResponse";
  static constexpr auto fields = std::make_tuple(field("data", &llm_a::AnthropicModelsResponse::data),
                                                 field("has_more", &llm_a::AnthropicModelsResponse::has_more),
                                                 field("last_id", &llm_a::AnthropicModelsResponse::last_id));
};
}  // namespace orvane::modules::frontmatter
