/*
 * Sends one chat request to the server at the configured address and returns the message text.
 * generate calls HttpClient itself, not wire::post, and so can tell a failed connection from other
 * send errors and answer it with advice on starting the server. An error status is then sorted
 * into a missing model or a general failure, and only a success is decoded.
 */
#include "modules/llm/ollama.hpp"

#include <utility>

#include "modules/llm/wire.hpp"

namespace orvane::modules::llm::ollama {

OllamaProvider::OllamaProvider(std::string base_url, std::string model, std::uint32_t max_tokens, float temperature,
                               net::HttpOptions http)
    : base_url_(std::move(base_url)),
      model_(std::move(model)),
      max_tokens_(max_tokens),
      temperature_(temperature),
      http_(std::move(http)) {}

std::string OllamaProvider::endpoint() const {
  // Strips a copy, so "host//" gives "host/api/chat" while error texts still quote the address as
  // it was given.
  std::string base = base_url_;
  while (base.ends_with('/')) base.pop_back();
  return base + "/api/chat";
}

std::string OllamaProvider::request_body(std::string_view system_prompt, std::string_view user_prompt) const {
  OllamaRequest request{model_,
                        {{"system", std::string(system_prompt)}, {"user", std::string(user_prompt)}},
                        false,
                        {max_tokens_, temperature_}};
  return wire::body_text(frontmatter::encode_json(request));
}

Result<std::string> OllamaProvider::generate(std::string_view system_prompt, std::string_view user_prompt) const {
  const std::string body = request_body(system_prompt, user_prompt);
  auto sent = net::HttpClient(http_).send(endpoint(), {{"Content-Type", "application/json"}}, &body);
  if (!sent) {
    if (sent.error().connect)
      return fail(OrvaneError::network("Cannot connect to Ollama at " + base_url_ +
                                       ". Is the server running? Start it with: ollama serve"));
    return fail(sent.error().error());
  }
  const net::Response& reply = *sent;
  if (!reply.success()) {
    // A 404 is taken as a missing model whatever its body says; another status needs "not found"
    // in a body read without error. Both are reported as 404, so a 500 with that text becomes one
    // too.
    if (reply.status == 404 || (!reply.body_error && reply.body.find("not found") != std::string::npos))
      return fail(OrvaneError::api("Ollama", 404,
                                   "Model '" + model_ + "' not found. Pull it first with: ollama pull " + model_));
    return fail(wire::reply_failure("Ollama", reply, {}));
  }
  auto response = ORVANE_TRY(wire::decode_reply<OllamaResponse>(reply, "Ollama response: ", {}));
  return std::move(response.message.content);
}

}  // namespace orvane::modules::llm::ollama
