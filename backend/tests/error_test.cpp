/*
 * Pins down the error type's contract: how each kind is built, named, displayed and turned into
 * JSON, and how foreign failures map onto a kind. The first tests run tables of inputs and
 * expected strings, so a change of wording, key order or enum order shows up as a failed row. The
 * conversion tests feed in system error codes, a JSON exception and plain HTTP and YAML messages.
 * The last part chains small helpers through ORVANE_TRY to show that the first failure leaves the
 * calling function and that later steps do not run.
 */
#include "error.hpp"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

using namespace orvane;

// The text is the string at error.message when the whole body parses as JSON and has one there;
// otherwise it is the body unchanged. A number such as 42, a plain string under "error", or text
// after the closing brace each lead to the unchanged body. An empty message still counts as found:
// the padded row yields "", not its body.
TEST(ApiError, MessageTakenFromBody) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"error": {"message": "rate limited", "type": "x"}})", "rate limited"},
      {R"(  {"error": {"message": ""}}  )", ""},
      {R"({"error": {"message": 42}})", R"({"error": {"message": 42}})"},
      {R"({"error": "boom"})", R"({"error": "boom"})"},
      {R"({"message": "no error key"})", R"({"message": "no error key"})"},
      {"<html>502 Bad Gateway</html>", "<html>502 Bad Gateway</html>"},
      {R"({"error": {"message": "a"}} trailing)", R"({"error": {"message": "a"}} trailing)"},
      {R"(["error"])", R"(["error"])"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto e = error::api_error("Anthropic", 429, c.body);
    EXPECT_EQ(e.kind(), ErrorKind::ApiError) << c.body;
    EXPECT_EQ(e.text(), c.message) << c.body;
    EXPECT_EQ(e.provider(), "Anthropic");
    EXPECT_EQ(e.status(), 429);
  }
  // Display joins the three parts: provider, status in brackets, then the text extracted from the
  // body and not the raw JSON.
  EXPECT_EQ(error::api_error("Groq", 500, R"({"error":{"message":"down"}})").display(), "Groq API error (500): down");
}

// The comparison is on exact text, so key order matters: "message" comes before "type", and
// "provider" before "status". Errors with one text carry it as a plain string, while those with
// extra fields nest an object under "message".
TEST(ErrorWire, ExactJsonText) {
  struct Case {
    OrvaneError error;
    const char* wire;
  } cases[] = {
      {OrvaneError::api("Anthropic", 401, "bad key"),
       R"({"message":{"message":"bad key","provider":"Anthropic","status":401},"type":"ApiError"})"},
      {OrvaneError::frontmatter_invalid_yaml("/v/a.md", "bad indent"),
       R"({"message":{"message":"bad indent","path":"/v/a.md"},"type":"FrontmatterInvalidYaml"})"},
      {OrvaneError::frontmatter_schema_mismatch("/v/a.md", "status"),
       R"({"message":{"field":"status","path":"/v/a.md"},"type":"FrontmatterSchemaMismatch"})"},
      {OrvaneError::validation("Patient name cannot be empty"),
       R"({"message":"Patient name cannot be empty","type":"ValidationError"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text(c.error.wire()), c.wire);
}

// Rows must stand in the order of the ErrorKind enumerators, because the loop compares each row's
// index with the numeric value of its kind. A new kind therefore needs its row at the matching
// place, not just at the end.
TEST(ErrorDisplay, EveryVariantHasItsText) {
  struct Case {
    OrvaneError error;
    const char* type;
    const char* display;
  } cases[] = {
      {OrvaneError::file_not_found("x"), "FileNotFound", "File not found: x"},
      {OrvaneError::file_read("x"), "FileReadError", "Failed to read file: x"},
      {OrvaneError::file_write("x"), "FileWriteError", "Failed to write file: x"},
      {OrvaneError::directory("x"), "DirectoryError", "Failed to create directory: x"},
      {OrvaneError::delete_error("x"), "DeleteError", "Failed to delete file: x"},
      {OrvaneError::rename("x"), "RenameError", "Failed to rename file: x"},
      {OrvaneError::network("x"), "NetworkError", "Network error: x"},
      {OrvaneError::api("P", 7, "x"), "ApiError", "P API error (7): x"},
      {OrvaneError::parse("x"), "ParseError", "Failed to parse response: x"},
      {OrvaneError::missing_api_key("x"), "MissingApiKey", "API key is missing for x"},
      {OrvaneError::unknown_provider("x"), "UnknownProvider", "Unknown provider: x"},
      {OrvaneError::transcription("x"), "TranscriptionError", "Transcription failed: x"},
      {OrvaneError::ffmpeg_not_found("x"), "FfmpegNotFound", "FFmpeg is not installed: x"},
      {OrvaneError::chunking("x"), "ChunkingError", "Audio chunking failed: x"},
      {OrvaneError::report_not_found("x"), "ReportNotFound", "Report not found: x"},
      {OrvaneError::serialization("x"), "SerializationError", "Serialization error: x"},
      {OrvaneError::app_data("x"), "AppDataError", "Failed to get app data directory: x"},
      {OrvaneError::config("x"), "ConfigError", "Configuration error: x"},
      {OrvaneError::frontmatter_missing("x"), "FrontmatterMissing", "Frontmatter missing in x"},
      {OrvaneError::frontmatter_invalid_yaml("p", "m"), "FrontmatterInvalidYaml", "Invalid YAML frontmatter in p: m"},
      {OrvaneError::frontmatter_schema_mismatch("p", "f"), "FrontmatterSchemaMismatch",
       "Frontmatter schema mismatch in p: f"},
      {OrvaneError::validation("x"), "ValidationError", "Validation error: x"},
      {OrvaneError::internal("x"), "InternalError", "Internal error: x"},
  };
  // Adding a kind stops the build here until the count is updated, and the next check then fails
  // until the table has grown as well.
  static_assert(kErrorKindCount == 23);
  ASSERT_EQ(std::size(cases), 23u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The api row, for example, is at index 7, so ErrorKind::ApiError must have the value 7.
    EXPECT_EQ(static_cast<size_t>(cases[i].error.kind()), i) << "declaration order";
    EXPECT_EQ(cases[i].error.type_name(), cases[i].type);
    EXPECT_EQ(cases[i].error.display(), cases[i].display);
  }
}

TEST(ErrorConversion, IoErrorKinds) {
  // The text is the system's message followed by the error number, here 2 for ENOENT.
  auto missing = OrvaneError::from_io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing.kind(), ErrorKind::FileNotFound);
  EXPECT_EQ(missing.text(), "No such file or directory (os error 2)");

  // A refused permission has no kind of its own and becomes FileReadError, even though the error
  // number does not say whether a read or a write failed.
  auto denied = OrvaneError::from_errno(EACCES);
  EXPECT_EQ(denied.kind(), ErrorKind::FileReadError);
  EXPECT_EQ(denied.text(), "Permission denied (os error 13)");

  // A real failing operation goes through the same rule.
  std::error_code ec;
  // The folder does not exist, so the rename fails with ENOENT; the overload taking ec reports
  // that there instead of throwing.
  std::filesystem::rename("/nonexistent-orvane/a", "/nonexistent-orvane/b", ec);
  EXPECT_EQ(OrvaneError::from_io(ec).kind(), ErrorKind::FileNotFound);
}

TEST(ErrorConversion, OtherFacilities) {
  EXPECT_EQ(OrvaneError::from_http("timeout").kind(), ErrorKind::NetworkError);
  try {
    // An unfinished object makes the parser throw, so FAIL() is reached only if it accepts the
    // text.
    auto j = nlohmann::json::parse("{");
    (void)j;
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(OrvaneError::from_json(e).kind(), ErrorKind::ParseError);
  }
  // YAML failures become SerializationError, whereas JSON failures above become ParseError.
  EXPECT_EQ(OrvaneError::from_yaml("bad").kind(), ErrorKind::SerializationError);
}

namespace {
Result<std::string> word(bool ok) {
  if (!ok) return fail(OrvaneError::file_read("no word"));
  return std::string("word");
}
// The counter rises only on success, so a caller can tell whether this step was reached and
// passed.
Status step(bool ok, int& steps) {
  if (!ok) return fail(OrvaneError::file_read("no step"));
  ++steps;
  return {};
}
// Each ORVANE_TRY yields the value or returns the error from this function at once. The order is
// word, step, then the named result, so a failing first leaves steps untouched.
Result<std::string> twice(bool first, bool second, int& steps) {
  auto a = ORVANE_TRY(word(first));
  ORVANE_TRY(step(second, steps));
  const Result<std::string> named = word(true);
  auto b = ORVANE_TRY(named);  // a named result is copied, not moved from
  // named must still hold its text here: it supplies the third "word" of the expected
  // "wordwordword".
  return a + b + *named;
}
}  // namespace

TEST(OrvaneTry, YieldsValueOrReturnsFirstFailure) {
  int steps = 0;
  EXPECT_EQ(twice(true, true, steps), "wordwordword");
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(twice(false, true, steps).error().text(), "no word");
  // Still 1 from the first call: the failing word returned before step could run.
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(twice(true, false, steps).error().text(), "no step");
}
