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
  write_file(dir / "brief.PDF", "ABC");
  auto r = ct::ocr_document("Anthropic", "claude-x", "sk-ant-key", std::nullopt, 2048, (dir / "brief.PDF").string());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "# Brief");
  auto body = nlohmann::json::parse(fake.last().body);
  EXPECT_EQ(body["max_tokens"], 2048);
  EXPECT_EQ(body["messages"][0]["content"][0]["source"]["data"], "QUJD");
  EXPECT_EQ(body["messages"][0]["content"][0]["source"]["media_type"], "application/pdf");
  EXPECT_EQ(body["messages"][0]["content"][1]["text"], std::string(ct::kOcrInstruction));
}

TEST(OcrDocument, RefusalsComeBeforeTheNetwork) {
  HostedPeer fake;
  TempDir dir;
  write_file(dir / "x.png", "png");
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

}  // namespace
}  // namespace orvane
