#pragma once
// Report writing through a language model: the one request record, the one
// road to a provider (`run_llm`), the foreground command and the Anthropic
// model list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "error.hpp"

namespace orvane::commands::llm {

// One generation request. Command arguments use camelCase keys, the job file
// snake_case (`prompt_model` is the argument `serverPromptModel`).
struct LlmJobPayload {
  std::string provider;
  std::string model;
  std::string api_key;  // for "ollama" the local server's address
  std::uint32_t max_tokens = 0;
  double temperature = 0;
  std::string system_prompt;
  std::string user_prompt;
  std::optional<std::string> thinking;
  std::optional<std::string> effort;
  std::optional<bool> extended_context;
  std::optional<std::string> endpoint;
  std::optional<std::string> prompt_id;
  std::optional<nlohmann::json> prompt_variables;
  std::optional<std::string> prompt_model;

  bool operator==(const LlmJobPayload&) const = default;
};

// All fourteen keys in declaration order, absent values as null.
nlohmann::ordered_json to_stored(const LlmJobPayload& p);
// The stored form; a missing required key or a wrong type is the reason.
std::expected<LlmJobPayload, std::string> payload_from_stored(const nlohmann::json& j);

inline constexpr std::string_view kCloudNeedsEndpoint =
    "Orvane Cloud requires an endpoint URL. Set it in Settings → API Keys.";

// The chat-completions address of a cloud endpoint. The proxy key goes only to
// the registered proxy: an endpoint that names another origin is refused
// before any request. Every call to the proxy takes its address here.
Result<std::string> cloud_chat_url(const std::optional<std::string>& endpoint);

// Builds the provider of the lower-cased id and awaits its answer.
Result<std::string> run_llm(const LlmJobPayload& payload);

void register_commands(bridge::CommandTable& table);

namespace detail {
// Reading members of a stored JSON object with the reader's messages.
class StoredFields {
 public:
  explicit StoredFields(const nlohmann::json& j) : j_(j) {}
  bool object() const { return j_.is_object(); }
  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> opt_text(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> opt_bool(std::string_view key) const;
  const nlohmann::json* find(std::string_view key) const;

 private:
  const nlohmann::json& j_;
};
std::string missing_field(std::string_view key);
}  // namespace detail

}  // namespace orvane::commands::llm
