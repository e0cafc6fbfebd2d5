/*
 * Turns a generation request into a call on one of four language model providers, and converts the
 * same request to and from its stored JSON form. A request arrives as command arguments or as a
 * ready payload; run_llm picks the provider by id and returns its answer or the first error.
 * Reading the stored form stops at the first key that is missing or of the wrong type and gives
 * the reason as plain text, while writing it cannot report an error.
 */
#include "commands/llm.hpp"

#include <limits>
#include <memory>
#include <utility>

#include "cloud.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/llm/anthropic.hpp"
#include "modules/llm/groq.hpp"
#include "modules/llm/ollama.hpp"
#include "modules/llm/orvane_cloud.hpp"
#include "modules/text/unicode.hpp"

namespace orvane::commands::llm {

namespace detail {

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// The pointer leads into the JSON object that the reader holds by reference, so it must not
// outlive that object. A key whose value is null still gives a pointer; nullptr means the key is
// absent or the value is no object.
const nlohmann::json* StoredFields::find(std::string_view key) const {
  if (!j_.is_object()) return nullptr;
  auto it = j_.find(key);
  return it == j_.end() ? nullptr : &*it;
}

// Null counts as a wrong type here, unlike in opt_text. An empty string passes.
std::expected<std::string, std::string> StoredFields::text(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::unexpected(missing_field(key));
  if (!v->is_string()) return std::unexpected(bridge::type_mismatch(*v, "a string") + " at `" + std::string(key) + "`");
  return v->get<std::string>();
}

// A missing key and an explicit null both read as absent, which matches how to_stored writes an
// empty optional. A value of another type is an error, not an absent value.
std::expected<std::optional<std::string>, std::string> StoredFields::opt_text(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(bridge::type_mismatch(*v, "a string") + " at `" + std::string(key) + "`");
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<std::optional<bool>, std::string> StoredFields::opt_bool(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return std::unexpected(bridge::type_mismatch(*v, "a boolean") + " at `" + std::string(key) + "`");
  return std::optional<bool>(v->get<bool>());
}

}  // namespace detail

namespace {

namespace mllm = modules::llm;
using bridge::Arg;
using bridge::Opt;
using OptText = std::optional<std::string>;

// Both branches build a JSON value, so the conditional has one type and an absent value becomes
// null instead of a dropped key.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

Result<mllm::LlmProviderPtr> build_provider(const LlmJobPayload& p) {
  // The comparison is on the lower-cased id, so "Groq" and "groq" give the same provider; the
  // error for an unknown id names the lower-cased form too.
  const std::string id = modules::text::to_lower(p.provider);
  // The request keeps the temperature as a double, also when stored; it is narrowed to float just
  // for the provider.
  const auto temperature = static_cast<float>(p.temperature);
  if (id == "groq")
    return std::make_unique<mllm::groq::GroqProvider>(p.api_key, p.model, p.max_tokens, temperature);
  if (id == "ollama")
    return std::make_unique<mllm::ollama::OllamaProvider>(p.api_key, p.model, p.max_tokens, temperature);
  if (id == "anthropic")
    return std::make_unique<mllm::anthropic::AnthropicProvider>(mllm::anthropic::AnthropicConfig{
        .api_key = p.api_key,
        .model = p.model,
        .thinking = p.thinking,
        .effort = p.effort,
        .max_tokens = p.max_tokens,
        .temperature = temperature,
        .extended_context = p.extended_context.value_or(false)});
  if (id == "orvane-cloud") {
    // A missing or refused endpoint returns here, before a provider that holds the key is built.
    auto url = ORVANE_TRY(cloud_chat_url(p.endpoint));
    return std::make_unique<mllm::orvane_cloud::OrvaneCloudProvider>(mllm::orvane_cloud::OrvaneCloudConfig{
        .url = std::move(url),
        .api_key = p.api_key,
        .model = p.model,
        .thinking = p.thinking,
        .effort = p.effort,
        .max_tokens = p.max_tokens,
        .temperature = temperature,
        .extended_context = p.extended_context.value_or(false),
        .prompt_id = p.prompt_id,
        .prompt_model = p.prompt_model,
        .prompt_variables = p.prompt_variables});
  }
  return fail(OrvaneError::unknown_provider(id));
}

}  // namespace

Result<std::string> cloud_chat_url(const std::optional<std::string>& endpoint) {
  // An empty string counts as no endpoint, the same as an absent one.
  if (!endpoint || endpoint->empty()) return fail(OrvaneError::config(std::string(kCloudNeedsEndpoint)));
  std::string url = cloud::chat_completions_url(*endpoint);
  // The check runs on the derived address, not on the endpoint as entered, so the address that was
  // checked is exactly the one returned.
  ORVANE_TRY(cloud::check_proxy_address(url));
  return url;
}

nlohmann::ordered_json to_stored(const LlmJobPayload& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["provider"] = p.provider;
  j["model"] = p.model;
  j["api_key"] = p.api_key;
  j["max_tokens"] = p.max_tokens;
  j["temperature"] = p.temperature;  // not finite: written as null
  j["system_prompt"] = p.system_prompt;
  j["user_prompt"] = p.user_prompt;
  j["thinking"] = or_null(p.thinking);
  j["effort"] = or_null(p.effort);
  j["extended_context"] = or_null(p.extended_context);
  j["endpoint"] = or_null(p.endpoint);
  j["prompt_id"] = or_null(p.prompt_id);
  // Variables that are present but hold JSON null are written like absent ones and read back as
  // absent.
  j["prompt_variables"] = p.prompt_variables ? nlohmann::ordered_json(*p.prompt_variables) : nullptr;
  j["prompt_model"] = or_null(p.prompt_model);
  return j;
}

std::expected<LlmJobPayload, std::string> payload_from_stored(const nlohmann::json& j) {
  detail::StoredFields f(j);
  if (!f.object()) return std::unexpected(bridge::type_mismatch(j, "struct LlmJobPayload"));
  LlmJobPayload p;
  p.provider = ORVANE_TRY(f.text("provider"));
  p.model = ORVANE_TRY(f.text("model"));
  p.api_key = ORVANE_TRY(f.text("api_key"));
  const auto* tokens = f.find("max_tokens");
  if (!tokens) return std::unexpected(detail::missing_field("max_tokens"));
  // The library keeps unsigned and signed integers apart, so both kinds are tested before the
  // value is narrowed; without the test a large number would wrap. 4294967295 passes, while
  // 4294967296, -1 and the floating-point 8192.0 are refused.
  const bool in_range = tokens->is_number_unsigned()
                            ? tokens->get<std::uint64_t>() <= UINT32_MAX
                            : tokens->is_number_integer() && tokens->get<std::int64_t>() >= 0 &&
                                  tokens->get<std::int64_t>() <= static_cast<std::int64_t>(UINT32_MAX);
  if (!in_range)
    return std::unexpected(bridge::type_mismatch(*tokens, "u32") + " at `max_tokens`");
  p.max_tokens = tokens->get<std::uint32_t>();
  const auto* temperature = f.find("temperature");
  if (!temperature) return std::unexpected(detail::missing_field("temperature"));
  // Whole numbers pass as well, so 1 reads as 1.0. Null does not, so a record whose temperature
  // was not finite when written is refused.
  if (!temperature->is_number()) return std::unexpected(bridge::type_mismatch(*temperature, "f64") + " at `temperature`");
  p.temperature = temperature->get<double>();
  p.system_prompt = ORVANE_TRY(f.text("system_prompt"));
  p.user_prompt = ORVANE_TRY(f.text("user_prompt"));
  p.thinking = ORVANE_TRY(f.opt_text("thinking"));
  p.effort = ORVANE_TRY(f.opt_text("effort"));
  p.extended_context = ORVANE_TRY(f.opt_bool("extended_context"));
  p.endpoint = ORVANE_TRY(f.opt_text("endpoint"));
  p.prompt_id = ORVANE_TRY(f.opt_text("prompt_id"));
  // Any value but null is taken as it stands, with no check of its shape.
  if (const auto* v = f.find("prompt_variables"); v && !v->is_null()) p.prompt_variables = *v;
  p.prompt_model = ORVANE_TRY(f.opt_text("prompt_model"));
  return p;
}

Result<std::string> run_llm(const LlmJobPayload& payload) {
  // The provider is built anew for each call and lives until generate has returned.
  auto provider = ORVANE_TRY(build_provider(payload));
  return provider->generate(payload.system_prompt, payload.user_prompt);
}

void register_commands(bridge::CommandTable& table) {
  // The handler's parameters and the argument descriptors below are matched by position, so both
  // lists must keep the same order.
  table.async(
      "generate_report",
      [](std::string provider, std::string model, std::string api_key, std::uint32_t max_tokens, double temperature,
         std::string system_prompt, std::string user_prompt, OptText thinking, OptText effort,
         std::optional<bool> extended_context, OptText endpoint, OptText prompt_id,
         std::optional<nlohmann::json> prompt_variables, OptText prompt_model) {
        // The braces fill the payload's fields in declaration order. Many neighbours share a type,
        // so swapping two of them, such as the system and user prompt, would still compile and
        // send the wrong text.
        const LlmJobPayload payload{std::move(provider),      std::move(model),         std::move(api_key),
                                    max_tokens,               temperature,              std::move(system_prompt),
                                    std::move(user_prompt),   std::move(thinking),      std::move(effort),
                                    extended_context,         std::move(endpoint),      std::move(prompt_id),
                                    std::move(prompt_variables), std::move(prompt_model)};
        return run_llm(payload);
      },
      Arg<std::string>{"provider"}, Arg<std::string>{"model"}, Arg<std::string>{"apiKey"},
      Arg<std::uint32_t>{"maxTokens"}, Arg<double>{"temperature"}, Arg<std::string>{"systemPrompt"},
      Arg<std::string>{"userPrompt"}, Opt<std::string>{"thinking"}, Opt<std::string>{"effort"},
      Opt<bool>{"extendedContext"}, Opt<std::string>{"endpoint"}, Opt<std::string>{"promptId"},
      Opt<nlohmann::json>{"promptVariables"}, Opt<std::string>{"serverPromptModel"});
  table.async(
      "list_anthropic_models",
      [](const std::string& api_key) -> Result<nlohmann::ordered_json> {
        auto models = ORVANE_TRY(mllm::anthropic::list_models(api_key));
        // Starting from an explicit array makes an empty model list come out as [] and not as
        // null.
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& m : models) out.push_back(modules::frontmatter::encode_json(m));
        return out;
      },
      Arg<std::string>{"apiKey"});
}

}  // namespace orvane::commands::llm
