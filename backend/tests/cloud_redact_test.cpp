// Credentials are masked in reply bodies before an error quotes them.
#include <gtest/gtest.h>

#include "cloud.hpp"

namespace {

TEST(RedactSecrets, MasksKeyTokensAndKeyMembers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"key sk-abcdefghij done", "key sk-ab[REDACTED] done"},
      {"sk-123456", "sk-12[REDACTED]"},                  // 9 characters
      {"sk-12345", "sk-12345"},                          // 8: kept
      {"sk-ab_c-d9XYZ.rest", "sk-ab[REDACTED].rest"},    // the token ends at '.'
      {"task-abcdefghijk", "task-ab[REDACTED]"},           // also inside a word
      {"SK-abcdefghijk", "SK-abcdefghijk"},              // case-sensitive
      {"sk-sk-abcdefghij", "sk-sk[REDACTED]"},
      {"sk-1 sk-abcdefghij", "sk-1 sk-ab[REDACTED]"},
      {R"({"api_key":"abc"})", R"({"api_key": "[REDACTED]"})"},
      {R"({"apiKey": "abc", "x": 1})", R"({"apiKey": "[REDACTED]", "x": 1})"},
      {R"({"litellm_key":"k1","authorization":"Bearer t"})",
       R"({"litellm_key": "[REDACTED]","authorization": "[REDACTED]"})"},
      {R"({"Authorization":"Bearer t"})", R"({"Authorization":"Bearer t"})"},
      {R"({"api_key":"a\"b"})", R"({"api_key": "[REDACTED]"b"})"},  // escapes are not read
      {R"({"api_key":  "abc"})", R"({"api_key":  "abc"})"},            // two blanks: not a match
      {R"({"api_key": 12})", R"({"api_key": 12})"},
      {R"({"api_key":"open)", R"({"api_key":"open)"},                  // no closing quote
      {R"({"api_key":"a","api_key":"b"})", R"({"api_key": "[REDACTED]","api_key": "[REDACTED]"})"},
      {R"({"api_key":"sk-abcdefghijkl"})", R"({"api_key": "[REDACTED]"})"},
      {"", ""},
      {"caf\xc3\xa9 sk-\xc3\xa9", "caf\xc3\xa9 sk-\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(orvane::cloud::redact_secrets(c.in), c.out) << c.in;
}

}  // namespace
