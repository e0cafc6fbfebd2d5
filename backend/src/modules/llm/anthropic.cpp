/*
 * Builds requests for the messages API, posts them and turns the replies into plain text or a
 * failure. Generation and document reading share one body builder; generation adds the system
 * prompt, the sampling members and sometimes a beta header, while document reading sends the file
 * and its instruction as two content blocks. The text blocks of a reply are joined in order, and a
 * reply with nothing in it is an error, not an empty string. Model listing works apart from the
 * provider: it follows a cursor from page to page with an HTTP client of its own.
 */
#include "modules/llm/anthropic.hpp"

#include <array>
#include <cctype>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "modules/llm/wire.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::llm::anthropic {

namespace {

constexpr std::string_view kBuiltInBase = "https://api.anthropic.com";
constexpr std::string_view kBeta1M = "context-1m-2025-08-07";

// The beta header needs both the config's wish for extended context and a model outside these two
// families. They are matched by prefix, so a longer name that begins with one of them is left out
// too.
bool takes_1m_beta(const AnthropicConfig& c) {
  return c.extended_context && !c.model.starts_with("claude-fable-5") && !c.model.starts_with("claude-opus-5");
}

net::Headers base_headers(const AnthropicConfig& c) {
  return {{"x-api-key", c.api_key}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}};
}

// The keys both requests have, the one user message holding `content`; built
// by moves, as the prompts or the document are the bulk of the body.
nlohmann::json request_with(const AnthropicConfig& c, nlohmann::json content) {
  nlohmann::json message = nlohmann::json::object();
  message["role"] = "user";
  message["content"] = std::move(content);
  nlohmann::json body = nlohmann::json::object();
  body["model"] = c.model;
  body["max_tokens"] = c.max_tokens;
  body["messages"] = nlohmann::json::array();
  body["messages"].push_back(std::move(message));
  return body;
}

}  // namespace

std::string api_base() { return wire::api_base(kBaseEnv, kBuiltInBase); }

bool is_fixed_sampling_model(std::string_view model) {
  // These are prefixes: "claude-opus-4-7" with any suffix counts as fixed, while "claude-opus-4-6"
  // does not and keeps its temperature.
  constexpr std::array<std::string_view, 4> fixed = {"claude-opus-4-7", "claude-opus-4-8", "claude-opus-5",
                                                     "claude-fable-5"};
  for (auto prefix : fixed)
    if (model.starts_with(prefix)) return true;
  return false;
}

AnthropicProvider::AnthropicProvider(AnthropicConfig config, net::HttpOptions http)
    : config_(std::move(config)), http_(std::move(http)) {}

// nlohmann::json keeps object keys sorted: the byte order the body wants.
std::string AnthropicProvider::generate_body(std::string_view system_prompt, std::string_view user_prompt) const {
  nlohmann::json body = request_with(config_, std::string(user_prompt));
  body["system"] = std::string(system_prompt);
  add_sampling_members(body, config_.model, config_.thinking, config_.effort, config_.temperature);
  return wire::body_text(body);
}

void add_sampling_members(nlohmann::json& body, std::string_view model, const std::optional<std::string>& thinking,
                          const std::optional<std::string>& effort, float temperature) {
  const bool fixed = is_fixed_sampling_model(model);
  // Every other thinking value, like none at all, takes the branch below, where effort is ignored
  // as well.
  if (thinking && *thinking == "adaptive") {
    if (!fixed) body["temperature"] = 1;
    body["thinking"] = {{"type", "adaptive"}};
    if (effort) body["output_config"] = {{"effort", *effort}};
  } else if (!fixed) {
    // The held float widened as it is (0.4f goes out as 0.4000000059604645);
    // not finite writes null.
    body["temperature"] = static_cast<double>(temperature);
  }
}

net::Headers AnthropicProvider::generate_headers() const {
  net::Headers h = base_headers(config_);
  // Only generation asks for the beta; ocr_document sends the base headers alone, whatever
  // extended_context says.
  if (takes_1m_beta(config_)) h.emplace_back("anthropic-beta", kBeta1M);
  return h;
}

std::string AnthropicProvider::ocr_body(std::string_view instruction, std::string_view document_base64,
                                        std::string_view media_type) const {
  // Built by moves: the document may be megabytes of Base64.
  nlohmann::json source = nlohmann::json::object();
  source["type"] = "base64";
  source["media_type"] = media_type;
  source["data"] = std::string(document_base64);
  nlohmann::json document = nlohmann::json::object();
  // "image/png" gives an image block; every other type, "application/pdf" among them, goes out as
  // a document block.
  document["type"] = media_type.starts_with("image/") ? "image" : "document";
  document["source"] = std::move(source);
  nlohmann::json text = {{"type", "text"}, {"text", instruction}};
  nlohmann::json content = nlohmann::json::array();
  content.push_back(std::move(document));
  content.push_back(std::move(text));
  return wire::body_text(request_with(config_, std::move(content)));
}

Result<std::string> AnthropicProvider::generate(std::string_view system_prompt, std::string_view user_prompt) const {
  auto reply = ORVANE_TRY(wire::post(http_, api_base() + "/v1/messages", generate_headers(),
                                     generate_body(system_prompt, user_prompt)));
  // An error status ends the call before the body is read as an answer.
  if (!reply.success()) return fail(wire::reply_failure("Anthropic", reply, config_.api_key));
  auto response =
      ORVANE_TRY(wire::decode_reply<AnthropicResponse>(reply, "Anthropic response: ", config_.api_key, {"content"}));
  std::string out;
  // Blocks are joined with no separator, so texts "a" and "b" give "ab". A block of another type,
  // or one whose matching field is absent, is skipped.
  for (const auto& block : response.content) {
    if (block.type == "text" && block.text) out += *block.text;
    else if (block.type == "thinking" && block.thinking) append_thinking_block(out, *block.thinking);
  }
  // Only a string of no length counts as empty here; whitespace alone is returned, while
  // ocr_document rejects it.
  if (out.empty()) return fail(OrvaneError::parse("Empty response from Anthropic"));
  return out;
}

Result<std::string> AnthropicProvider::ocr_document(std::string_view instruction, std::string_view document_base64,
                                                    std::string_view media_type) const {
  auto reply = ORVANE_TRY(wire::post(http_, api_base() + "/v1/messages", base_headers(config_),
                                     ocr_body(instruction, document_base64, media_type)));
  if (!reply.success()) return fail(wire::reply_failure("Anthropic OCR", reply, config_.api_key));
  auto response = ORVANE_TRY(
      wire::decode_reply<AnthropicResponse>(reply, "Anthropic OCR response: ", config_.api_key, {"content"}));
  std::string out;
  // Thinking blocks are dropped here, unlike in generate, so the result holds text blocks only.
  for (const auto& block : response.content)
    if (block.type == "text" && block.text) out += *block.text;
  // Trimmed just for the test: the text returned keeps its leading whitespace.
  if (text::trim_start(out).empty())
    return fail(OrvaneError::parse("Empty OCR response from Anthropic"));
  return out;
}

frontmatter::Decoded<AnthropicModelsResponse> decode_models_page(const nlohmann::ordered_json& page) {
  return wire::decode_record<AnthropicModelsResponse>(page, {"data"});
}

std::string models_page_url(const std::optional<std::string>& after_id) {
  std::string url = api_base() + "/v1/models?limit=100";
  if (!after_id) return url;
  url += "&after_id=";
  constexpr char hex[] = "0123456789ABCDEF";
  // Read as unsigned, because isalnum must not get a negative value and the shift below has to
  // give an index from 0 to 15.
  for (unsigned char c : *after_id) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      // One byte becomes three characters: '/' is 0x2F, so c >> 4 is 2 and c & 15 is 15, which
      // gives "%2F". A character of several bytes is encoded byte by byte.
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

// Pages are fetched one after another, since each URL needs the cursor of the page before. A
// failure on any page fails the call and drops the models already gathered.
Result<std::vector<AnthropicModelInfo>> list_models(std::string_view api_key) {
  net::HttpOptions options;
  options.timeout = std::chrono::milliseconds(0);
  // The key rides in a header of its own, which a redirect would hand on.
  options.follow_redirects = false;
  const net::HttpClient client(options);
  // No content-type, as these requests carry no body.
  const net::Headers headers = {{"x-api-key", std::string(api_key)}, {"anthropic-version", "2023-06-01"}};
  std::vector<AnthropicModelInfo> out;
  std::optional<std::string> cursor;
  // With 100 models asked for per page, 50 pages ask for 5000 at most. The first pass has no
  // cursor and so gets the first page.
  for (int page = 0; page < kMaxModelPages; ++page) {
    auto sent = client.send(models_page_url(cursor), headers);
    if (!sent) return fail(sent.error().error());
    const net::Response& reply = *sent;
    if (!reply.success()) return fail(wire::reply_failure("Anthropic Models", reply, api_key));
    auto parsed = wire::parse_body(reply);
    if (!parsed)
      return fail(OrvaneError::parse("Anthropic models response: " + modules::cloud::redact_secrets(parsed.error(), api_key)));
    auto decoded = decode_models_page(*parsed);
    if (!decoded) return fail(OrvaneError::parse("Anthropic models response: " + decoded.error()));
    for (auto& m : decoded->data) out.push_back(std::move(m));
    if (!decoded->has_more || !decoded->last_id) break;
    // The last id of this page becomes after_id in the next URL; without this step the same page
    // would be fetched again.
    cursor = std::move(decoded->last_id);
  }
  return out;
}

}  // namespace orvane::modules::llm::anthropic
