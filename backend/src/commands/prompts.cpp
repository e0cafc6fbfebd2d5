/*
 * Fetches the hosted prompt list over HTTP and turns each entry into a ServerPrompt with its model
 * and variables worked out from the dotprompt text. A call resolves the base address and key
 * first, sends one GET with the key as a bearer token, then decodes the JSON into the raw records
 * and derives the rest from their text. The text readers are pure functions that answer with empty
 * results on malformed text, so one badly written prompt does not fail the list. Failures of
 * configuration, transport, status or JSON shape end the call with an error.
 */
#include "commands/prompts.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "bounded_json.hpp"
#include "modules/text/lines.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/frontmatter/node.hpp"
#include "modules/llm/wire.hpp"
#include "modules/text/utf8.hpp"
#include "net/http_client.hpp"
#include "orvane_config.hpp"
#include "platform/keyring.hpp"

namespace orvane::commands::prompts {

struct RawParams {
  std::optional<std::string> dotprompt_content;
};
struct RawPrompt {
  std::string prompt_id;
  std::optional<RawParams> litellm_params;
  std::optional<std::string> environment;
  std::optional<std::string> updated_at;
};
struct ListResponse {
  std::vector<RawPrompt> prompts;
};

}  // namespace orvane::commands::prompts

namespace orvane::modules::frontmatter {
namespace cp = orvane::commands::prompts;
// These specializations must stand before prompts_from_list, whose decode_record call would
// otherwise instantiate the primary template for the raw types.
template <>
struct RecordTraits<cp::RawParams> {
  static constexpr std::string_view name = "RawParams";
  static constexpr bool positional = false;
  static constexpr auto fields = std::make_tuple(field("dotprompt_content", &cp::RawParams::dotprompt_content));
};
template <>
struct RecordTraits<cp::RawPrompt> {
  static constexpr std::string_view name = "RawPrompt";
  static constexpr bool positional = false;
  static constexpr auto fields = std::make_tuple(
      field("prompt_id", &cp::RawPrompt::prompt_id), field("litellm_params", &cp::RawPrompt::litellm_params),
      field("environment", &cp::RawPrompt::environment), field("updated_at", &cp::RawPrompt::updated_at));
};
template <>
struct RecordTraits<cp::ListResponse> {
  static constexpr std::string_view name = "ListResponse";
  static constexpr bool positional = false;
  static constexpr auto fields = std::make_tuple(field("prompts", &cp::ListResponse::prompts));
};
}  // namespace orvane::modules::frontmatter

namespace orvane::commands::prompts {

namespace {

namespace fm = modules::frontmatter;
namespace text = modules::text;
namespace wire = modules::llm::wire;

constexpr std::string_view kLabel = "Orvane Cloud Prompts";
constexpr std::string_view kParsePrefix = "prompts/list parse error: ";

bool is_fence(std::string_view line) { return text::trim(line) == "---"; }

// The unsigned parameter matters: std::isalnum on a negative char is undefined, and bytes of UTF-8
// text can be negative. A hyphen or dot is no name byte, so {{a-b}} is not a placeholder.
bool name_byte(unsigned char c) { return std::isalnum(c) || c == '_'; }
bool space_byte(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct ServiceConfig {
  std::string base;
  std::string key;
};

// The environment wins over the keychain, and a variable set to empty text counts as unset. A
// keychain that cannot be opened or read gives none, just like a missing or empty entry, so the
// caller reports all of these as not configured.
std::optional<std::string> setting(const char* env, std::string_view account) {
  if (const char* v = std::getenv(env); v && *v) return std::string(v);
  auto entry = platform::keyring::Entry::open(std::string(config::kIdentifier) + ".prompts", std::string(account));
  if (!entry) return std::nullopt;
  auto v = entry->get();
  if (!v || !*v || (*v)->empty()) return std::nullopt;
  return std::move(**v);
}

// Base and key are resolved separately, so one may come from the environment and the other from
// the keychain. Both are required, and the address is checked before the key can be sent to it.
Result<ServiceConfig> service_config() {
  auto base = setting(kBaseEnv, "base");
  auto key = setting(kKeyEnv, "key");
  if (!base || !key) return fail(OrvaneError::config("Hosted prompts are not configured"));
  auto url = net::parse_url(*base);
  // Plain http only to this machine (a test's stand-in), never across a network.
  if (!url || !(url->scheme == "https" || (url->scheme == "http" && net::is_loopback_host(url->host))))
    return fail(OrvaneError::config("The prompt service address must be an https address"));
  while (base->ends_with('/')) base->pop_back();
  // The trailing slashes are gone by now, so appending "/prompts/list" gives a single slash even
  // for a base that ended in "//".
  return ServiceConfig{std::move(*base), std::move(*key)};
}

}  // namespace

// Absent values are written as null, so the keys are present for every prompt, in the order of the
// assignments below.
nlohmann::ordered_json to_ordered_json(const ServerPrompt& p) {
  auto opt = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["prompt_id"] = p.prompt_id;
  j["model"] = opt(p.model);
  j["environment"] = opt(p.environment);
  j["content"] = p.content;
  j["updated_at"] = opt(p.updated_at);
  j["variables"] = p.variables;
  j["body_only_variables"] = p.body_only_variables;
  return j;
}

std::optional<std::string> model_from_dotprompt(std::string_view t) {
  auto lines = modules::text::lines_of(t);
  std::size_t i = 0;
  while (i < lines.size() && !is_fence(lines[i])) ++i;
  // Starts after the opening fence. When no fence was found, i is already past the end and the
  // answer is none.
  for (++i; i < lines.size(); ++i) {
    auto line = text::trim(lines[i]);
    if (line == "---") return std::nullopt;
    if (!line.starts_with("model:")) continue;
    auto rest = text::trim(line.substr(6));
    // An empty "model:" line does not end the search; a later one before the closing fence may
    // still give the value. The value is the trimmed line text, not parsed YAML, so quotes around
    // it stay.
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

std::pair<std::string, std::string> split_dotprompt(std::string_view t) {
  auto lines = modules::text::lines_of(t);
  std::size_t i = 0;
  while (i < lines.size() && text::trim(lines[i]).empty()) ++i;
  if (i == lines.size()) return {"", ""};
  // Front matter counts only when its fence is the first line that is not blank. Otherwise the
  // text is returned whole and unchanged as the body, as it also is when the closing fence is
  // missing.
  if (!is_fence(lines[i])) return {"", std::string(t)};
  std::size_t close = i + 1;
  while (close < lines.size() && !is_fence(lines[close])) ++close;
  if (close == lines.size()) return {"", std::string(t)};
  std::string front, body;
  // For the lines "---", "model: x", "---", "Hi" the front is "model: x" and the body "Hi", each
  // with a line feed added. Later "---" lines stay in the body.
  for (std::size_t k = i + 1; k < close; ++k) (front += lines[k]) += '\n';
  for (std::size_t k = close + 1; k < lines.size(); ++k) (body += lines[k]) += '\n';
  return {std::move(front), std::move(body)};
}

// Gives the keys under input.schema in the order of the mapping's entries; their values are
// ignored. Missing front matter, YAML that does not parse and a schema that is no mapping all give
// an empty list.
std::vector<std::string> schema_variables_from_dotprompt(std::string_view t) {
  auto [front, body] = split_dotprompt(t);
  if (text::trim(front).empty()) return {};
  auto node = fm::parse_yaml(front);
  if (!node || !node->is_mapping()) return {};
  const fm::Node* input = node->find("input");
  const fm::Node* schema = input && input->is_mapping() ? input->find("schema") : nullptr;
  if (!schema || !schema->is_mapping()) return {};
  std::vector<std::string> out;
  for (const auto& [k, v] : schema->entries()) out.push_back(k);
  return out;
}

// Scans the body only, so braces in the front matter are not counted. Names come out in order of
// first use without duplicates: "{{b}} {{ a }} {{b}}" gives b, a.
std::vector<std::string> body_variables_from_dotprompt(std::string_view t) {
  auto [front, body] = split_dotprompt(t);
  std::vector<std::string> out;
  const std::size_t n = body.size();
  std::size_t i = 0;
  while (i + 2 <= n) {
    if (body[i] != '{' || body[i + 1] != '{') {
      ++i;
      continue;
    }
    std::size_t j = i + 2;
    while (j < n && space_byte(body[j])) ++j;
    std::size_t start = j;
    while (j < n && name_byte(body[j])) ++j;
    std::size_t end = j;
    while (j < n && space_byte(body[j])) ++j;
    if (end > start && j + 1 < n && body[j] == '}' && body[j + 1] == '}') {
      std::string name = body.substr(start, end - start);
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
      i = j + 2;
    } else {
      // Moves on by one byte only, since a placeholder may begin inside the failed match: in
      // "{{{a}}" the try at 0 fails and the one at 1 finds a.
      ++i;
    }
  }
  return out;
}

Result<std::vector<ServerPrompt>> prompts_from_list(std::string_view body) {
  auto j = bounded_json::parse<nlohmann::ordered_json>(body);
  if (!j) return fail(OrvaneError::parse(std::string(kParsePrefix) + j.error()));
  auto list = wire::decode_record<ListResponse>(*j, {"prompts"});
  if (!list) return fail(OrvaneError::parse(std::string(kParsePrefix) + list.error()));
  std::vector<ServerPrompt> out;
  out.reserve(list->prompts.size());
  for (auto& raw : list->prompts) {
    ServerPrompt p;
    p.prompt_id = std::move(raw.prompt_id);
    p.environment = std::move(raw.environment);
    p.updated_at = std::move(raw.updated_at);
    if (raw.litellm_params && raw.litellm_params->dotprompt_content)
      p.content = std::move(*raw.litellm_params->dotprompt_content);
    // The readers below work on p.content, so it must be filled first; the raw text has been moved
    // from by now.
    p.model = model_from_dotprompt(p.content);
    auto schema = schema_variables_from_dotprompt(p.content);
    auto used = body_variables_from_dotprompt(p.content);
    // Without a schema the placeholders themselves are the variables. With one, the schema is the
    // full list and body_only_variables holds the placeholders it does not declare: schema a, b
    // and a body using a, c give variables a, b and body-only c.
    if (schema.empty()) {
      p.variables = std::move(used);
    } else {
      for (auto& v : used)
        if (std::find(schema.begin(), schema.end(), v) == schema.end()) p.body_only_variables.push_back(std::move(v));
      p.variables = std::move(schema);
    }
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<ServerPrompt>> list_hosted_prompts() {
  auto cfg = ORVANE_TRY(service_config());
  net::HttpOptions options;
  options.timeout = std::chrono::seconds(20);
  // The key rides in a header, which a redirect would hand on.
  options.follow_redirects = false;
  net::HttpClient client(options);
  auto reply = client.send(cfg.base + "/prompts/list", {{"Authorization", "Bearer " + cfg.key}});
  if (!reply) return fail(reply.error().error());
  if (!reply->success()) return fail(wire::reply_failure(std::string(kLabel), *reply, cfg.key));
  // A body that failed to arrive is replaced by empty text, so a partial list is never parsed as
  // if it were whole.
  return prompts_from_list(reply->body_error ? std::string() : reply->body);
}

void register_commands(bridge::CommandTable& table) {
  table.async("list_hosted_prompts", []() -> Result<nlohmann::ordered_json> {
    auto prompts = ORVANE_TRY(list_hosted_prompts());
    // Starts as an array so that an empty list reaches the page as [] and not as null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& p : prompts) out.push_back(to_ordered_json(p));
    return out;
  });
}

}  // namespace orvane::commands::prompts
