// The text of a scanned document or photograph, read by a Claude model.
#include <sodium.h>

#include <algorithm>
#include <cerrno>

#include "commands/llm.hpp"
#include "commands/transcription.hpp"
#include "modules/text/unicode.hpp"
#include "modules/llm/anthropic.hpp"
#include "modules/llm/orvane_cloud.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"

namespace orvane::commands::transcription {

namespace {

// Uses the standard alphabet with padding. The length from libsodium counts a terminating NUL: 3
// bytes need 5 characters, cut to 4 by the resize, and empty input needs 1, cut to an empty
// string.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

constexpr std::string_view kNotReadable =
    "Text extraction works on PDFs and images (PNG, JPEG, GIF, WebP). Other file types — including DICOM imaging — "
    "are stored as attachments without extraction.";

}  // namespace

// Compares the leading bytes with each format's signature, which must start at the very first
// byte. Empty or shorter input matches nothing and gives nullopt.
std::optional<std::string> ocr_content_type(std::string_view bytes) {
  if (bytes.starts_with("%PDF-")) return "application/pdf";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // RIFF is a container shared with other formats such as WAV, so the form type in bytes 8 to 11
  // has to be read too. The size test comes first because substr throws when its start lies past
  // the end.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

std::optional<std::string> ocr_media_type(const fs::path& path) {
  std::string name = path.filename().native();
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".pdf" gives nullopt, while
  // "scan.old.PDF" counts as "pdf".
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string ext = modules::text::to_lower(name.substr(dot + 1));
  if (ext == "pdf") return "application/pdf";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  return std::nullopt;
}

// The provider name is matched without regard to case. `endpoint` matters only for "orvane-cloud";
// any name other than the two handled here is a configuration error.
Result<modules::llm::LlmProviderPtr> get_ocr_provider(const std::string& provider, const std::string& model,
                                                      const std::string& api_key, std::uint32_t max_tokens,
                                                      const std::optional<std::string>& endpoint) {
  namespace a = modules::llm::anthropic;
  const std::string id = modules::text::to_lower(provider);
  if (id == "anthropic")
    return std::make_unique<a::AnthropicProvider>(
        a::AnthropicConfig{api_key, model, std::nullopt, std::nullopt, max_tokens, 0.0f, false});
  if (id == "orvane-cloud") {
    namespace oc = modules::llm::orvane_cloud;
    oc::OrvaneCloudConfig config;
    // A chat URL that cannot be worked out ends the call here, before a provider exists.
    config.url = ORVANE_TRY(llm::cloud_chat_url(endpoint));
    config.api_key = api_key;
    config.model = model;
    config.max_tokens = max_tokens;
    return std::make_unique<oc::OrvaneCloudProvider>(std::move(config));
  }
  return fail(OrvaneError::config("Document OCR needs a Claude model (Anthropic or Orvane Cloud), not '" + id +
                                  "'. Switch the active profile in Settings."));
}

// Goes from the cheapest check to the costliest: the name, the open file, the content, and only
// then the provider and its request.
Result<std::string> ocr_document(const std::string& provider, const std::string& model, const std::string& api_key,
                                 const std::optional<std::string>& endpoint, std::uint32_t max_tokens,
                                 const CheckedPath& source) {
  const std::string& source_path = source.text();
  // At this point the type serves only to turn away unsupported names before the file is read; the
  // value itself is replaced further down.
  auto media = ocr_media_type(source_path);
  if (!media) return fail(OrvaneError::validation(std::string(kNotReadable)));
  // The file held since the check, never what a link there points at.
  if (source.fd() < 0 && source.open_error() == ELOOP)
    return fail(OrvaneError::validation("Refused: " + source_path + " is a symbolic link"));
  // A negative descriptor means the earlier open failed, so its saved error takes the place of a
  // read result and both cases share the message below.
  auto bytes = source.fd() < 0 ? std::expected<std::string, int>(std::unexpected(source.open_error()))
                               : platform::read_all_fd(source.fd());
  if (!bytes)
    return fail(OrvaneError::file_not_found("Could not read '" + source_path +
                                            "': " + modules::vault::vault_fs::errno_text(bytes.error())));
  // Judged by its bytes: a file renamed to ".pdf" is not sent.
  media = ocr_content_type(*bytes);
  if (!media)
    return fail(OrvaneError::validation("The content of '" + source_path +
                                        "' is not a PDF or an image (PNG, JPEG, GIF, WebP)"));
  const std::string data = base64(*bytes);
  auto llm = ORVANE_TRY(get_ocr_provider(provider, model, api_key, max_tokens, endpoint));
  // Sends the type found in the bytes, so a PNG named "scan.jpg" goes out as "image/png".
  return llm->ocr_document(kOcrInstruction, data, *media);
}

}  // namespace orvane::commands::transcription
