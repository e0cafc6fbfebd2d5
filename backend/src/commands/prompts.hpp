#pragma once
// The maker's hosted prompts: the list of the prompt service and the readers
// of a prompt's dotprompt text (front matter between "---" lines, then a body
// with {{name}} placeholders).
//
// The service's base address and key are settings of the installation, read
// at each call from ORVANE_PROMPTS_BASE / ORVANE_PROMPTS_KEY, else from the
// keychain (service "<identifier>.prompts", accounts "base" and "key").

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "error.hpp"

namespace orvane::commands::prompts {

inline constexpr const char* kBaseEnv = "ORVANE_PROMPTS_BASE";
inline constexpr const char* kKeyEnv = "ORVANE_PROMPTS_KEY";

struct ServerPrompt {
  std::string prompt_id;
  std::optional<std::string> model;
  std::optional<std::string> environment;
  std::string content;
  std::optional<std::string> updated_at;
  std::vector<std::string> variables;
  std::vector<std::string> body_only_variables;
};
nlohmann::ordered_json to_ordered_json(const ServerPrompt& p);

std::optional<std::string> model_from_dotprompt(std::string_view text);
// Front matter and body, each line followed by a line feed.
std::pair<std::string, std::string> split_dotprompt(std::string_view text);
std::vector<std::string> schema_variables_from_dotprompt(std::string_view text);
std::vector<std::string> body_variables_from_dotprompt(std::string_view text);

// The list's answer as the page gets it; the errors of the Part's steps.
Result<std::vector<ServerPrompt>> prompts_from_list(std::string_view body);
Result<std::vector<ServerPrompt>> list_hosted_prompts();

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::prompts
