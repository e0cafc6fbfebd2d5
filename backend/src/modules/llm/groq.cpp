/*
 * Sends a system and a user prompt to a chat-completions endpoint and returns the text of the
 * first choice. generate builds the headers and body from the settings held since construction,
 * posts them, and checks the status before it decodes the reply. An error status or an empty list
 * of choices becomes a failure.
 */
#include "modules/llm/groq.hpp"

#include <utility>

#include "modules/llm/wire.hpp"

namespace orvane::modules::llm::groq {

namespace {
constexpr std::string_view kBuiltInBase = "https://api.groq.com";
}  // namespace

std::string api_base() { return wire::api_base(kBaseEnv, kBuiltInBase); }

GroqProvider::GroqProvider(std::string api_key, std::string model, std::uint32_t max_tokens, float temperature,
                           net::HttpOptions http)
    : api_key_(std::move(api_key)),
      model_(std::move(model)),
      max_tokens_(max_tokens),
      temperature_(temperature),
      http_(std::move(http)) {}

std::string GroqProvider::request_body(std::string_view system_prompt, std::string_view user_prompt) const {
  // Filled by position, so the values must follow the member order of GroqRequest.
  GroqRequest request{model_,
                      {{"system", std::string(system_prompt)}, {"user", std::string(user_prompt)}},
                      max_tokens_,
                      temperature_};
  return wire::body_text(frontmatter::encode_json(request));
}

net::Headers GroqProvider::request_headers() const {
  return {{"Authorization", "Bearer " + api_key_}, {"Content-Type", "application/json"}};
}

Result<std::string> GroqProvider::generate(std::string_view system_prompt, std::string_view user_prompt) const {
  auto reply = ORVANE_TRY(wire::post(http_, api_base() + "/openai/v1/chat/completions", request_headers(),
                                     request_body(system_prompt, user_prompt)));
  if (!reply.success()) return fail(wire::reply_failure("Groq", reply, api_key_));
  auto response = ORVANE_TRY(wire::decode_reply<GroqResponse>(reply, "Groq response: ", api_key_, {"choices"}));
  // Must come before front(), which is undefined on an empty vector. Later choices are ignored,
  // and an empty text in the first is returned as it is.
  if (response.choices.empty()) return fail(OrvaneError::parse("Empty response from Groq"));
  return std::move(response.choices.front().message.content);
}

}  // namespace orvane::modules::llm::groq
