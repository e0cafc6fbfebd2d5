#pragma once
// JSON text written straight from values: byte for byte what `json_text`
// gives (compact, UTF-8 kept, a string that is not valid UTF-8 with
// replacement characters), for text built without a document first.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::modules::text {

// How many of the 8 bytes at `p` come before the first control character,
// '"', '\\' or non-ASCII byte (8: none). Flags above the first may be false
// (borrows), the first never is. Inline: the readers and writers call it for
// every 8 bytes of a prompt or a reply.
inline unsigned json_plain_prefix(const char* p) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t flags =
      ((w - kOnes * 0x20) | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\')) | w) & kHighs;
  return static_cast<unsigned>(std::countr_zero(flags)) / 8;
}

void append_json_string(std::string& out, std::string_view s);
void append_json(std::string& out, const nlohmann::json& v);
void append_json(std::string& out, const nlohmann::ordered_json& v);

// How many times its compact text an indented file may grow.
inline constexpr std::size_t kMaxIndentGrowth = 4;

// The value as `json_text(v, 2)` writes it (two-space indentation, one member
// or element per line), as deep as the text stays within kMaxIndentGrowth
// times the compact text; the levels below that are written compact. An
// ordinary file is indented all the way; one nested deep, or holding long
// lists of tiny values, cannot grow by its indentation.
std::string indented_json(const nlohmann::json& v);
std::string indented_json(const nlohmann::ordered_json& v);

}  // namespace orvane::modules::text
