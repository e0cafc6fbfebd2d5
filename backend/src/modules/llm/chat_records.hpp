#pragma once
// The message records that the chat-style peers (Groq, Ollama) share.

#include <string>

#include "modules/frontmatter/codec.hpp"

namespace orvane::modules::llm {

// One prompt of a request: "role" then "content".
struct ChatMessage {
  std::string role;
  std::string content;
};

// The answer's message: `content` required, null not accepted.
struct ChatReplyMessage {
  std::string content;
};

}  // namespace orvane::modules::llm

namespace orvane::modules::frontmatter {
template <>
struct RecordTraits<llm::ChatMessage> {
  static constexpr std::string_view name = "ChatMessage";
  static constexpr auto fields =
      std::make_tuple(field("role", &llm::ChatMessage::role), field("content", &llm::ChatMessage::content));
};
template <>
struct RecordTraits<llm::ChatReplyMessage> {
  static constexpr std::string_view name = "ChatReplyMessage";
  static constexpr auto fields = std::make_tuple(field("content", &llm::ChatReplyMessage::content));
};
}  // namespace orvane::modules::frontmatter
