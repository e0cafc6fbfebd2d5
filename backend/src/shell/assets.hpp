#pragma once
// The interface build, compiled in Brotli-compressed, and the page's policy.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::shell {

struct EmbeddedAsset {
  const char* path;  // with a leading "/"
  const char* mime;
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
extern const char* const kScriptBundlePath;
extern const char* const kScriptHashSource;  // 'sha256-<base64>'

const EmbeddedAsset* find_asset(std::string_view path);
// The file's bytes; none when the compressed data is damaged.
std::optional<std::string> decompress(const EmbeddedAsset& asset);

// The six directives in their order, the script bundle's hash in script-src.
std::string content_security_policy();

}  // namespace orvane::shell
