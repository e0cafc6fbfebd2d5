#pragma once
// The one error type of the back end and its wire form.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvane {

// Variants in declaration order; the order is part of the wire contract.
#define ORVANE_TEXT_VARIANTS(X)                                    \
  X(FileNotFound, file_not_found, "File not found: ")              \
  X(FileReadError, file_read, "Failed to read file: ")             \
  X(FileWriteError, file_write, "Failed to write file: ")          \
  X(DirectoryError, directory, "Failed to create directory: ")     \
  X(DeleteError, delete_error, "Failed to delete file: ")          \
  X(RenameError, rename, "Failed to rename file: ")                \
  X(NetworkError, network, "Network error: ")                      \
  X(ParseError, parse, "Failed to parse response: ")               \
  X(MissingApiKey, missing_api_key, "API key is missing for ")     \
  X(UnknownProvider, unknown_provider, "Unknown provider: ")       \
  X(TranscriptionError, transcription, "Transcription failed: ")   \
  X(FfmpegNotFound, ffmpeg_not_found, "FFmpeg is not installed: ") \
  X(ChunkingError, chunking, "Audio chunking failed: ")            \
  X(ReportNotFound, report_not_found, "Report not found: ")        \
  X(SerializationError, serialization, "Serialization error: ")    \
  X(AppDataError, app_data, "Failed to get app data directory: ")  \
  X(ConfigError, config, "Configuration error: ")                  \
  X(FrontmatterMissing, frontmatter_missing, "Frontmatter missing in ") \
  X(ValidationError, validation, "Validation error: ")             \
  X(InternalError, internal, "Internal error: ")

// Every variant in declaration order; the enum and the wire names are made
// from this one list.
#define ORVANE_ERROR_KINDS(X)                                                                          \
  X(FileNotFound) X(FileReadError) X(FileWriteError) X(DirectoryError) X(DeleteError) X(RenameError) \
  X(NetworkError) X(ApiError) X(ParseError) X(MissingApiKey) X(UnknownProvider) X(TranscriptionError) \
  X(FfmpegNotFound) X(ChunkingError) X(ReportNotFound) X(SerializationError) X(AppDataError)          \
  X(ConfigError) X(FrontmatterMissing) X(FrontmatterInvalidYaml) X(FrontmatterSchemaMismatch)         \
  X(ValidationError) X(InternalError)

enum class ErrorKind : std::uint8_t {
#define ORVANE_KIND(Name) Name,
  ORVANE_ERROR_KINDS(ORVANE_KIND)
#undef ORVANE_KIND
};

#define ORVANE_ONE(Name) +1
inline constexpr int kErrorKindCount = 0 ORVANE_ERROR_KINDS(ORVANE_ONE);
#undef ORVANE_ONE
static_assert(kErrorKindCount == 23);

class OrvaneError {
 public:
#define ORVANE_CTOR(Name, fn, prefix) \
  static OrvaneError fn(std::string text) { return OrvaneError(ErrorKind::Name, std::move(text)); }
  ORVANE_TEXT_VARIANTS(ORVANE_CTOR)
#undef ORVANE_CTOR

  static OrvaneError api(std::string provider, std::uint16_t status, std::string message);
  static OrvaneError frontmatter_invalid_yaml(std::string path, std::string message);
  static OrvaneError frontmatter_schema_mismatch(std::string path, std::string field);

  // I/O conversion: not-found becomes FileNotFound, every other kind FileReadError.
  static OrvaneError from_io(std::error_code ec);
  static OrvaneError from_errno(int err);
  static OrvaneError from_io(const std::filesystem::filesystem_error& e) { return from_io(e.code()); }
  // HTTP client failure (not a non-success reply).
  static OrvaneError from_http(std::string text) { return network(std::move(text)); }
  static OrvaneError from_json(const std::exception& e) { return parse(e.what()); }
  static OrvaneError from_yaml(std::string text) { return serialization(std::move(text)); }

  ErrorKind kind() const { return kind_; }
  std::string_view type_name() const;
  // The one-text payload; for the record variants, their message (ApiError,
  // FrontmatterInvalidYaml) or field (FrontmatterSchemaMismatch).
  const std::string& text() const { return text_; }
  const std::string& provider() const { return aux_; }
  const std::string& path() const { return aux_; }
  std::uint16_t status() const { return status_; }

  std::string display() const;
  nlohmann::json wire() const;

  bool operator==(const OrvaneError&) const = default;

 private:
  OrvaneError(ErrorKind k, std::string text, std::string aux = {}, std::uint16_t status = 0)
      : kind_(k), text_(std::move(text)), aux_(std::move(aux)), status_(status) {}

  ErrorKind kind_;
  std::string text_;
  std::string aux_;
  std::uint16_t status_;
};

std::string_view error_kind_name(ErrorKind k);

namespace error {
// ApiError from a failed reply: the message is body.error.message when the
// whole body is such a JSON object, else the whole body unchanged.
OrvaneError api_error(std::string provider, std::uint16_t status, std::string_view body);
}  // namespace error

template <class T>
using Result = std::expected<T, OrvaneError>;
using Status = Result<void>;

inline std::unexpected<OrvaneError> fail(OrvaneError e) { return std::unexpected(std::move(e)); }

// JSON text as the bridge sends it: UTF-8 kept, invalid byte sequences replaced.
std::string json_text(const nlohmann::json& j, int indent = -1);
std::string json_text(const nlohmann::ordered_json& j, int indent = -1);

}  // namespace orvane

namespace orvane::result_detail {
template <class R>
decltype(auto) try_value(R&& r) {
  if constexpr (std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
    return;
  } else if constexpr (std::is_lvalue_reference_v<R>) {
    return *r;  // a named result stays usable after the unwrap
  } else {
    return typename std::remove_cvref_t<R>::value_type(std::move(*r));
  }
}
}  // namespace orvane::result_detail

// Unwraps a Result inside a function returning Result<...>: yields the value
// (nothing for a Status) or returns the failure. A GNU statement expression,
// so `auto x = ORVANE_TRY(f());` reads as one step; g++ and clang take it.
#define ORVANE_TRY(expr)                                                  \
  ({                                                                      \
    auto&& orvane_try_r_ = (expr);                                        \
    if (!orvane_try_r_) return std::unexpected(orvane_try_r_.error());    \
    ::orvane::result_detail::try_value(std::forward<decltype(orvane_try_r_)>(orvane_try_r_)); \
  })
