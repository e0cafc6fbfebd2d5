#pragma once
// The one interface through which the back end talks to a language model.
//
// A provider object is built for one request, holds everything that request
// needs, and sends exactly one HTTP request per operation: no retries, no
// streaming, nothing kept between calls. Operations block their calling
// worker thread until the answer (or failure) is in.

#include <memory>
#include <string>
#include <string_view>

#include "error.hpp"
#include "net/http_client.hpp"

namespace orvane::modules::llm {

inline constexpr std::string_view kOcrNeedsClaude =
    "Document OCR needs a Claude model. Switch the active profile to Anthropic or Orvane Cloud.";

class LlmProvider {
 public:
  virtual ~LlmProvider() = default;

  // The model's answer; reasoning that the service returns apart from the
  // answer comes inside it as thinking blocks.
  virtual Result<std::string> generate(std::string_view system_prompt, std::string_view user_prompt) const = 0;

  // The text of a document given as standard Base64 (no line breaks) with its
  // MIME type. By default refused without any network traffic.
  virtual Result<std::string> ocr_document(std::string_view instruction, std::string_view document_base64,
                                           std::string_view media_type) const;
};

using LlmProviderPtr = std::unique_ptr<LlmProvider>;

// The client settings of a provider's call: no time-out on the request, as a
// long generation may take minutes (connecting keeps its limit); redirects
// are not followed, so the credential goes nowhere but the address given.
net::HttpOptions provider_http_options();

// One piece of reasoning as it stands in the returned text: a line
// "<thinking>", the reasoning as received, a line "</thinking>", a blank line.
void append_thinking_block(std::string& out, std::string_view reasoning);

}  // namespace orvane::modules::llm
