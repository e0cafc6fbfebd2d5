#pragma once
// Credentials masked in text that may leave the process (error replies, the
// error of a failed report, log lines): the one redaction every error text of
// a provider or the maker's service goes through.

#include <string>
#include <string_view>

namespace orvane::modules::cloud {

// Masks, with "[REDACTED]":
// - with a key given (8 characters or more): every run of 8 or more
//   characters of the key, of its Base64 forms (standard and URL-safe, at each
//   of the three byte alignments it may take inside a longer text) and of its
//   percent-encoded forms, so half a key, or a key a service echoes encoded,
//   is masked as well as the whole;
// - tokens that start like an OpenAI-style secret key ("sk-") and are longer
//   than 8 characters, all but their first 5;
// - the quoted values of the JSON members litellm_key, api_key, apiKey and
//   authorization.
std::string redact_secrets(std::string_view text, std::string_view key = {});

// Whether the text holds a token shaped like a provider's key: "gsk_" or
// "sk-" (so "sk-ant-" too) starting a run of key characters (letters, digits,
// "-", "_") with 20 or more of them after the prefix. "task-list" or a short
// "sk-1" is no key.
bool holds_key_shape(std::string_view text);

}  // namespace orvane::modules::cloud
