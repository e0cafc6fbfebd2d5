#pragma once
// Credentials masked in a reply body before it is quoted in an error.

#include <string>
#include <string_view>

namespace orvane::modules::cloud {

// Tokens that start like an OpenAI-style secret key ("sk-") and are longer
// than 8 characters keep their first 5 followed by "[REDACTED]"; the quoted
// values of the JSON members litellm_key, api_key, apiKey and authorization
// become "[REDACTED]".
std::string redact_secrets(std::string_view text);

}  // namespace orvane::modules::cloud
