/*
 * Looks up embedded interface files by path, unpacks them with the Brotli decoder, and builds the
 * page's content security policy. The lookup returns a pointer into the static table, so nobody
 * frees it, and that entry is what decompress takes.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include "orvane_config.hpp"

namespace orvane::shell {

const EmbeddedAsset* find_asset(std::string_view path) {
  for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i)
    if (path == kEmbeddedAssets[i].path) return &kEmbeddedAssets[i];
  return nullptr;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out;
  auto* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  size_t avail_in = asset.size;
  const uint8_t* next_in = asset.data;
  BrotliDecoderResult r;
  char buf[1 << 16];
  // Each turn offers an empty 64 KiB buffer and appends only the part that was filled. The decoder
  // itself advances `next_in` and `avail_in` between turns.
  do {
    size_t avail_out = sizeof buf;
    auto* next_out = reinterpret_cast<uint8_t*>(buf);
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // Data that ends too early stops the loop asking for more input, and counts as damaged here.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string content_security_policy() {
  std::string p = "default-src 'self'; script-src 'self' ";
  p += kScriptHashSource;
  p += "; style-src 'self' 'unsafe-inline'; connect-src 'self' https://api.anthropic.com https://api.groq.com "
       "http://localhost:11434 ";
  p += std::string(config::kSiteOrigin) + " " + config::kAccountApiOrigin + " " + config::kProxyOrigin;
  p += "; img-src 'self' data:; font-src 'self'";
  return p;
}

}  // namespace orvane::shell
