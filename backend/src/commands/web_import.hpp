#pragma once
// The text of one web page for the organisation import: fetched over HTTP(S)
// and reduced to plain text.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::web_import {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
inline constexpr std::size_t kMaxTextChars = 12000;
// Of a page's body; what came before the cut is converted.
inline constexpr std::uint64_t kMaxBodyBytes = 5ull << 20;
inline constexpr long kMaxRedirects = 10;

struct FetchOptions {
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // A PEM bundle in place of the system's trusted CAs: for tests only.
  std::filesystem::path ca_file;
};

// The text of the page at `url` (scheme "https://" put in front unless it
// begins with "http://" or "https://").
Result<std::string> fetch_url_text(std::string_view url, const FetchOptions& options = {});

// Scripts and styles removed, tags dropped, a few entities decoded, white
// space collapsed, at most 12000 characters.
std::string html_to_text(std::string_view html);
// Every block from "<tag" to "</tag>" removed, letters matched in any case;
// an unclosed block runs to the end.
std::string remove_block(std::string_view text, std::string_view tag);

// The body as text by the charset of the Content-Type (UTF-8 when none or an
// unknown one); a byte-order mark wins and is dropped.
std::string decode_body(std::string_view body, std::string_view content_type);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::web_import
