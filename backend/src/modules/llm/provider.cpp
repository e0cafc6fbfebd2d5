/*
 * Shared defaults of the language-model providers: document reading is refused unless a provider
 * overrides it, and the HTTP settings and the text of a thinking block are made here.
 */
#include "modules/llm/provider.hpp"

namespace orvane::modules::llm {

Result<std::string> LlmProvider::ocr_document(std::string_view, std::string_view, std::string_view) const {
  return fail(OrvaneError::config(std::string(kOcrNeedsClaude)));
}

net::HttpOptions provider_http_options() {
  return {.timeout = std::chrono::milliseconds::zero(), .follow_redirects = false};
}

void append_thinking_block(std::string& out, std::string_view reasoning) {
  out.append("<thinking>\n").append(reasoning).append("\n</thinking>\n\n");
}

}  // namespace orvane::modules::llm
