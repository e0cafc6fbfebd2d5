#pragma once
// How a generated text came about: module, prompt hash, model-profile stamp.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::modules::provenance {

struct ProvenanceStamp {
  std::string module;
  std::string prompt_hash;
  std::string model_profile;
};

// The words (runs of non-Unicode-White_Space) joined by single spaces.
std::string single_line(std::string_view text);
// "sha256:" + hex SHA-256 of system prompt, one NUL byte, user prompt.
std::string hash_prompts(std::string_view system_prompt, std::string_view user_prompt);
// "<name> (<provider>/<model>)", or "<provider>/<model>" without a name; one line.
std::string model_profile_stamp(const std::optional<std::string>& profile_name, std::string_view provider,
                                std::string_view model);
// Whether the cloud proxy expands the prompt from its id itself.
bool routes_to_server_prompt(std::string_view provider, const std::optional<std::string>& prompt_id,
                             bool server_prompt);
// "server:<id>" for a hosted prompt, else hash_prompts.
std::string prompt_hash_for(std::string_view provider, const std::optional<std::string>& prompt_id,
                            bool server_prompt, std::string_view system_prompt, std::string_view user_prompt);

}  // namespace orvane::modules::provenance
