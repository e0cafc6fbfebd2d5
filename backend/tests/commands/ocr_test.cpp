#include <gtest/gtest.h>

#include "commands/transcription.hpp"
#include "modules/llm/llm_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace ct = commands::transcription;
using test_support::HostedPeer;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kNotReadable =
    "Validation error: Text extraction works on PDFs and images (PNG, JPEG, GIF, WebP). Other file types — including "
    "DICOM imaging — are stored as attachments without extraction.";

TEST(OcrMediaType, ByExtensionInAnyCase) {
  struct Case {
    const char* name;
    std::optional<std::string> type;
  } cases[] = {{"a.pdf", "application/pdf"}, {"SCAN.PDF", "application/pdf"}, {"x.png", "image/png"},
               {"x.jpg", "image/jpeg"},      {"x.JPEG", "image/jpeg"},      {"x.gif", "image/gif"},
               {"x.webp", "image/webp"},     {"x.tif", std::nullopt},       {"x.dcm", std::nullopt},
               {".pdf", std::nullopt},       {"pdf", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ct::ocr_media_type(c.name), c.type) << c.name;
}

TEST(OcrDocument, SendsTheFileWithTheFixedInstructionToClaude) {
  EXPECT_EQ(ct::kOcrInstruction.size(), 276u);
  HostedPeer fake;
  fake.peer.reply_with({.body = R"({"content":[{"type":"text","text":"# Brief"}]})"});
  TempDir dir;
  write_file(dir / "brief.PDF", "%PDF-1.4 brief");
  auto r = ct::ocr_document("Anthropic", "claude-x", "sk-ant-key", std::nullopt, 2048, (dir / "brief.PDF").string());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "# Brief");
  auto body = nlohmann::json::parse(fake.last().body);
  EXPECT_EQ(body["max_tokens"], 2048);
  EXPECT_EQ(body["messages"][0]["content"][0]["source"]["data"], "JVBERi0xLjQgYnJpZWY=");
  EXPECT_EQ(body["messages"][0]["content"][0]["source"]["media_type"], "application/pdf");
  EXPECT_EQ(body["messages"][0]["content"][1]["text"], std::string(ct::kOcrInstruction));
}

TEST(OcrDocument, RefusalsComeBeforeTheNetwork) {
  HostedPeer fake;
  TempDir dir;
  write_file(dir / "x.png", "\x89PNG\r\n\x1a\n");
  write_file(dir / "scan.dcm", "dicom");
  struct Case {
    std::string provider;
    std::optional<std::string> endpoint;
    std::string path;
    std::string display;
  } cases[] = {
      {"anthropic", {}, (dir / "scan.dcm").string(), std::string(kNotReadable)},
      {"anthropic", {}, (dir / "gone.pdf").string(),
       "File not found: Could not read '" + (dir / "gone.pdf").string() + "': No such file or directory"},
      {"orvane-cloud", std::string(""), (dir / "x.png").string(),
       "Configuration error: Orvane Cloud requires an endpoint URL. Set it in Settings → API Keys."},
      {"Groq", {}, (dir / "x.png").string(),
       "Configuration error: Document OCR needs a Claude model (Anthropic or Orvane Cloud), not 'groq'. Switch the "
       "active profile in Settings."},
  };
  for (const auto& c : cases) {
    auto r = ct::ocr_document(c.provider, "m", "k", c.endpoint, 100, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().display().starts_with(c.display)) << r.error().display();
  }
  EXPECT_TRUE(fake.peer.requests().empty());
}

// What is sent is judged by its bytes, and the name is never followed when it
// is a link: a renamed text file or a link to a key goes nowhere.
TEST(OcrDocument, TheFileIsJudgedByItsContentAndNeverFollowed) {
  HostedPeer fake;
  fake.peer.reply_with({.body = R"({"content":[{"type":"text","text":"ok"}]})"});
  TempDir dir;
  write_file(dir / "key", "PRIVATE KEY");
  std::filesystem::create_symlink(dir / "key", dir / "key.pdf");
  struct Case {
    const char* name;
    std::string bytes;  // empty: made above
    const char* sent_as;  // nullptr: refused
    const char* error;
  } cases[] = {
      {"scan.pdf", "%PDF-1.7\n", "application/pdf", nullptr},
      {"photo.JPG", "\xff\xd8\xff\xe0rest", "image/jpeg", nullptr},
      {"renamed.png", "\xff\xd8\xff\xdbrest", "image/jpeg", nullptr},
      {"anim.gif", "GIF89a..", "image/gif", nullptr},
      {"pic.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp", nullptr},
      {"letter.pdf", "Dear doctor", nullptr, "is not a PDF or an image (PNG, JPEG, GIF, WebP)"},
      {"short.webp", "RIFF", nullptr, "is not a PDF or an image"},
      {"key.pdf", "", nullptr, "is a symbolic link"},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) write_file(dir / c.name, c.bytes);
    auto r = ct::ocr_document("anthropic", "m", "k", std::nullopt, 100, (dir / c.name).string());
    if (!c.sent_as) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), ErrorKind::ValidationError);
      EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
      EXPECT_EQ(fake.peer.requests().size(), sent);
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(fake.peer.requests().size(), ++sent);
    auto body = nlohmann::json::parse(fake.last().body);
    EXPECT_EQ(body["messages"][0]["content"][0]["source"]["media_type"], c.sent_as);
  }
  for (const auto& req : fake.peer.requests()) EXPECT_EQ(req.body.find("UFJJVkFURSBLRVk"), std::string::npos);
}

// The document reader's answer nested 100,000 deep is a ParseError, not the
// end of the process; one within the bound is read.
TEST(OcrDocument, ADeeplyNestedAnswerIsRefused) {
  HostedPeer fake;
  TempDir dir;
  write_file(dir / "scan.pdf", "%PDF-1.7\n");
  auto answer = [](std::size_t depth) {
    const std::size_t n = depth - 3;  // object, content, block
    return R"({"content":[{"type":"text","text":"# Scan","pad":)" + std::string(n, '[') + std::string(n, ']') + "}]}";
  };
  for (std::size_t depth : {std::size_t{128}, std::size_t{129}, std::size_t{100000}}) {
    SCOPED_TRACE(depth);
    fake.peer.reply_with({.body = answer(depth)});
    auto r = ct::ocr_document("anthropic", "m", "k", std::nullopt, 100, (dir / "scan.pdf").string());
    if (depth <= 128) {
      EXPECT_EQ(r, "# Scan");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Failed to parse response: Anthropic OCR response: error decoding response body: "
                                   "collections nest deeper than 128 levels");
  }
}

}  // namespace
}  // namespace orvane
