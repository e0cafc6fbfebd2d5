// Credentials are masked in text before an error or a log line quotes it.
#include "modules/cloud/redact.hpp"

#include <gtest/gtest.h>

namespace {

using orvane::modules::cloud::redact_secrets;

// A token is "sk-" plus at least six letters, digits, '_' or '-'; its first five characters stay
// and the rest becomes the marker. So "sk-123456" gives "sk-12[REDACTED]". A listed member has its
// whole value replaced and is written with one blank after the colon, even if the input had none.
// When a member's value is itself a token, no "sk-ab" prefix remains.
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
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

// What a hostile service may echo of the key it was sent.
TEST(RedactSecrets, MasksEveryLongRunOfTheKeyAndOfItsEncodings) {
  // These 28 bytes leave a remainder of 1 when divided by 3, so the Base64 form ends in "==", and
  // the rows check it with and without that padding.
  const std::string key = "gsk_7Q2xZ9pLmN4vB8cR1tY6uW3e";
  // Chosen so that the encodings differ from the plain text: '+', '?', '>' and '/' get
  // percent-encoded, and the Base64 form contains '+', which the URL-safe alphabet writes as '-'.
  const std::string symbols = "Ab1+Cd~~~?>>Ef3/Gh";
  // The shortest run masked is eight characters; seven are kept, so a seven-character key is not
  // masked at all. Base64 works in groups of three bytes, so a key's encoding depends on what
  // precedes it: "Bearer " shifts it by one byte and "user:" by two. The character before the mask
  // in those rows mixes bits of the prefix and the key, which is why it stays.
  struct Case {
    const char* name;
    // Empty means that no key is known, which leaves just the general token and member rules.
    std::string key;
    std::string in;
    std::string out;
  } cases[] = {
      {"the whole key", key, R"({"error":"bad key gsk_7Q2xZ9pLmN4vB8cR1tY6uW3e"})", R"({"error":"bad key [REDACTED]"})"},
      {"twice", key, "gsk_7Q2xZ9pLmN4vB8cR1tY6uW3e/gsk_7Q2xZ9pLmN4vB8cR1tY6uW3e", "[REDACTED]/[REDACTED]"},
      {"its first half", key, "key gsk_7Q2xZ9pLmN4v rejected", "key [REDACTED] rejected"},
      {"its last half", key, "ends in B8cR1tY6uW3e.", "ends in [REDACTED]."},
      {"eight characters of its middle", key, "(9pLmN4vB)", "([REDACTED])"},
      {"seven characters are kept", key, "(9pLmN4v)", "(9pLmN4v)"},
      {"runs that overlap join", key, "7Q2xZ9pLmN4vB8cR1", "[REDACTED]"},
      {"its Base64", key, "token Z3NrXzdRMnhaOXBMbU40dkI4Y1IxdFk2dVczZQ== seen", "token [REDACTED] seen"},
      {"its Base64 without padding", key, "Z3NrXzdRMnhaOXBMbU40dkI4Y1IxdFk2dVczZQ", "[REDACTED]"},
      {"inside the Base64 of a header", key, "QmVhcmVyIGdza183UTJ4WjlwTG1ONHZCOGNSMXRZNnVXM2U=",
       "QmVhcmVyIG[REDACTED]"},
      {"inside the Base64 of user:key", key, "Basic dXNlcjpnc2tfN1EyeFo5cExtTjR2QjhjUjF0WTZ1VzNl",
       "Basic dXNlcjp[REDACTED]"},
      {"percent-encoded", symbols, "?key=Ab1%2BCd~~~%3F%3E%3EEf3%2FGh&x=1", "?key=[REDACTED]&x=1"},
      {"percent-encoded in lower case", symbols, "?key=Ab1%2bCd~~~%3f%3e%3eEf3%2fGh", "?key=[REDACTED]"},
      {"Base64", symbols, "QWIxK0Nkfn5+Pz4+RWYzL0do", "[REDACTED]"},
      {"URL-safe Base64", symbols, "QWIxK0Nkfn5-Pz4-RWYzL0do", "[REDACTED]"},
      {"no key given", "", "gsk_7Q2xZ9pLmN4vB8cR1tY6uW3e", "gsk_7Q2xZ9pLmN4vB8cR1tY6uW3e"},
      {"a key too short to mask", "abc1234", "abc1234 abc1234", "abc1234 abc1234"},
      {"other text stays", key, "model llama-3.1-8b-instant not found", "model llama-3.1-8b-instant not found"},
      {"the other rules still apply", key, R"({"api_key":"other"} sk-abcdefghij)",
       R"({"api_key": "[REDACTED]"} sk-ab[REDACTED])"},
  };
  // The key is passed as a second argument; the general rules apply in the same call, as the last
  // row shows.
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in, c.key), c.out) << c.name;
}

}  // namespace
