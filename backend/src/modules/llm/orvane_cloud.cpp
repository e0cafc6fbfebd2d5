/*
 * Sends prompts and documents to a chat-style proxy and returns the text of the first choice. Both
 * operations pass through post, which refuses an address that is not permitted before anything is
 * sent, and request_headers, which adds the key only for the proxy's own origin. The generation
 * body either names a hosted prompt with its variables or carries both prompts in full. Replies go
 * through one decoder whose errors quote a masked and shortened body, and a blank answer becomes a
 * failure.
 */
#include "modules/llm/orvane_cloud.hpp"

#include <utility>

#include "modules/cloud/proxy.hpp"
#include "modules/llm/anthropic.hpp"
#include "modules/llm/wire.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::llm::orvane_cloud {

namespace {

constexpr std::string_view kLabel = "OrvaneCloud";
constexpr std::string_view kOcrLabel = "OrvaneCloud OCR";
constexpr std::size_t kPreviewChars = 300;

nlohmann::json message(std::string role, nlohmann::json content) {
  return {{"content", std::move(content)}, {"role", std::move(role)}};
}

// The body as quoted in a parse error: credentials masked first, so a cut
// can never leave part of a key behind; then at most 300 whole characters.
std::string preview(std::string_view body, std::string_view key) {
  std::string masked = wire::mask_secrets(body, key);
  // A character takes at least one byte, so 300 bytes or fewer cannot hold more than 300
  // characters and need no counting.
  if (masked.size() <= kPreviewChars) return masked;
  std::size_t at = 0;
  // Each turn moves past one whole code point, so the cut never splits one: after 300 two-byte
  // letters it falls at byte 600.
  for (std::size_t n = 0; n < kPreviewChars && at < masked.size(); ++n) text::next_code_point(masked, at);
  // Long in bytes but not in characters, such as 200 two-byte letters in 400 bytes: nothing is
  // cut, so no ellipsis is added.
  if (at >= masked.size()) return masked;
  masked.resize(at);
  return masked + "\u2026";
}

// ParseError of a success reply that is no OpenAIResponse.
template <class T>
Result<T> decode(const net::Response& reply, std::string_view prefix, std::string_view key) {
  auto parsed = wire::parse_body(reply);
  // Text that is not JSON and JSON that does not fit the record both end as an error string here,
  // so one check below reports either.
  auto record = parsed ? wire::decode_record<T>(*parsed, {"choices"}) : std::unexpected(parsed.error());
  if (!record)
    return fail(OrvaneError::parse(std::string(prefix) + wire::mask_secrets(record.error(), key) +
                                   ". Body: " + preview(reply.body, key)));
  return std::move(*record);
}

}  // namespace

// Built on the first call and kept until the program ends, so a provider may hold its address. The
// timeout of 720 seconds is twelve minutes.
const net::HttpClient& shared_client() {
  // Redirects stay off: the key goes to the address given and nowhere else.
  static const net::HttpClient client(
      net::HttpOptions{.timeout = std::chrono::seconds(720), .follow_redirects = false});
  return client;
}

// Stores only the client's address: the client must outlive the provider, so a temporary must not
// be passed.
OrvaneCloudProvider::OrvaneCloudProvider(OrvaneCloudConfig config, const net::HttpClient& client)
    : config_(std::move(config)), client_(&client) {}

// nlohmann::json keeps object keys sorted at every depth: the order the
// bodies want, the hosted prompt's variables included.
std::string OrvaneCloudProvider::generate_body(std::string_view system_prompt, std::string_view user_prompt) const {
  const auto& c = config_;
  nlohmann::json body = nlohmann::json::object();
  body["max_tokens"] = c.max_tokens;
  // Both the id and the variables are needed; with one missing, the ordinary messages go out. In
  // the hosted form the two prompt arguments are not used, nor are the config's model, thinking,
  // effort and temperature.
  if (c.prompt_id && c.prompt_variables) {
    // With a prompt model, the id has a key of its own and no messages are sent. Without one, the
    // id itself goes out as the model, beside a single user message ".".
    if (c.prompt_model) {
      body["model"] = *c.prompt_model;
      body["prompt_id"] = *c.prompt_id;
    } else {
      body["messages"] = nlohmann::json::array({message("user", ".")});
      body["model"] = *c.prompt_id;
    }
    body["prompt_variables"] = *c.prompt_variables;
    return wire::body_text(body);
  }
  body["messages"] = nlohmann::json::array(
      {message("system", std::string(system_prompt)), message("user", std::string(user_prompt))});
  body["model"] = c.model;
  anthropic::add_sampling_members(body, c.model, c.thinking, c.effort, c.temperature);
  return wire::body_text(body);
}

std::string OrvaneCloudProvider::ocr_body(std::string_view instruction, std::string_view document_base64,
                                          std::string_view media_type) const {
  // Built by moves: the document may be megabytes of Base64.
  std::string data_url = "data:" + std::string(media_type) + ";base64,";
  data_url.append(document_base64);
  nlohmann::json part = nlohmann::json::object();
  // "image/png" goes under "image_url"; any other type, such as "application/pdf", goes under
  // "file" with the same kind of data URL.
  if (media_type.starts_with("image/")) {
    part["image_url"] = {{"url", std::move(data_url)}};
    part["type"] = "image_url";
  } else {
    part["file"] = {{"file_data", std::move(data_url)}};
    part["type"] = "file";
  }
  nlohmann::json content = nlohmann::json::array();
  content.push_back(std::move(part));
  content.push_back({{"text", instruction}, {"type", "text"}});
  nlohmann::json body = nlohmann::json::object();
  body["max_tokens"] = config_.max_tokens;
  body["messages"] = nlohmann::json::array();
  body["messages"].push_back(message("user", std::move(content)));
  body["model"] = config_.model;
  return wire::body_text(body);
}

net::Headers OrvaneCloudProvider::request_headers() const {
  net::Headers h;
  // For any other origin the request still goes out, but without the key.
  if (cloud::is_proxy_origin(config_.url)) h.emplace_back("Authorization", "Bearer " + config_.api_key);
  h.emplace_back("Content-Type", "application/json");
  return h;
}

// The address is checked before the headers are built, so a new operation has to send through here
// and not call wire::post itself.
Result<net::Response> OrvaneCloudProvider::post(std::string body) const {
  // The prompts are patient data: never over plain HTTP to another machine.
  if (!cloud::is_permitted_address(config_.url))
    return fail(OrvaneError::network("refused to send to \"" + config_.url + "\": not an https address"));
  return wire::post(client_->options(), config_.url, request_headers(), body);
}

Result<std::string> OrvaneCloudProvider::generate(std::string_view system_prompt, std::string_view user_prompt) const {
  auto reply = ORVANE_TRY(post(generate_body(system_prompt, user_prompt)));
  if (!reply.success()) return fail(wire::reply_failure(std::string(kLabel), reply, config_.api_key));
  auto response = ORVANE_TRY(decode<OpenAIResponse>(reply, "Orvane Cloud response parse error: ", config_.api_key));
  // Keeps front() below from being called on an empty vector.
  if (response.choices.empty()) return fail(OrvaneError::parse("Empty response from Orvane Cloud"));
  auto& m = response.choices.front().message;
  std::string out;
  // Reasoning comes before the answer in the result; an empty one adds no block.
  if (m.reasoning_content && !m.reasoning_content->empty()) append_thinking_block(out, *m.reasoning_content);
  out += m.content.value_or("");
  // Looks at reasoning and content together, after a null content has counted as empty text.
  if (text::trim(out).empty()) return fail(OrvaneError::parse("Empty response from Orvane Cloud"));
  return out;
}

Result<std::string> OrvaneCloudProvider::ocr_document(std::string_view instruction, std::string_view document_base64,
                                                      std::string_view media_type) const {
  auto reply = ORVANE_TRY(post(ocr_body(instruction, document_base64, media_type)));
  if (!reply.success()) return fail(wire::reply_failure(std::string(kOcrLabel), reply, config_.api_key));
  auto response =
      ORVANE_TRY(decode<OpenAIResponse>(reply, "Orvane Cloud OCR response parse error: ", config_.api_key));
  std::string out;
  // No choices and a null content both leave the text empty, so the one test below covers them.
  // Reasoning is not added here, unlike in generate.
  if (!response.choices.empty()) out = response.choices.front().message.content.value_or("");
  if (text::trim(out).empty()) return fail(OrvaneError::parse("Empty OCR response from Orvane Cloud"));
  return out;
}

}  // namespace orvane::modules::llm::orvane_cloud
