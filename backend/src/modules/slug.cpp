/*
 * Turns free text into lowercase names joined by single hyphens, in two ways. slugify folds
 * accented Latin letters to ASCII and limits the length, while note_slug keeps whatever
 * is_alphanumeric accepts, in any script, without a limit. Both go through the text by code point
 * and feed a Joiner, which decides where hyphens go.
 */
#include "modules/slug.hpp"

#include <cstdint>

#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::slug {

namespace {

constexpr std::size_t kMaxBytes = 80;

// Spelled-out forms of the Latin-1 letters U+00C0–U+00FF; null where a
// character is a separator.
constexpr const char* kLatin1[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",        // C0–CF
    nullptr, "N", "O", "O", "O", "O", "O", nullptr, "O", "U", "U", "U", "U", "Y", nullptr, "ss",  // D0–DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",        // E0–EF
    nullptr, "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", nullptr, "y",   // F0–FF
};

// Kept runs joined by single "-": a separator only between two kept runs.
class Joiner {
 public:
  // The hyphen is written only when a further piece arrives, so gaps at either end vanish: " a, b
  // " gives "a-b".
  void keep(std::string_view piece) {
    if (gap_ && !out_.empty()) out_ += '-';
    gap_ = false;
    out_ += piece;
  }
  void separate() { gap_ = true; }
  std::string& text() { return out_; }

 private:
  std::string out_;
  bool gap_ = false;
};

}  // namespace

std::string slugify(std::string_view text) {
  Joiner j;
  auto take = [&](char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) j.keep(std::string_view(&c, 1));
    else j.separate();
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = text::next_code_point(text, i);
    const char* fold = nullptr;
    if (cp >= 0xC0 && cp <= 0xFF) fold = kLatin1[cp - 0xC0];
    else if (cp == 0x152) fold = "OE";
    else if (cp == 0x153) fold = "oe";
    if (fold) {
      for (const char* f = fold; *f; ++f) take(*f);
    } else {
      take(cp < 0x80 ? static_cast<char>(cp) : ' ');
    }
  }
  std::string& out = j.text();
  if (out.size() > kMaxBytes) {
    // Everything is ASCII by now, so the cut splits no character. It can leave one hyphen at the
    // end, never two.
    out.resize(kMaxBytes);
    if (out.ends_with('-')) out.pop_back();
  }
  // Text with nothing to keep, such as "!!!", becomes "untitled"; note_slug returns an empty
  // string there.
  return out.empty() ? "untitled" : out;
}

std::string note_slug(std::string_view title) {
  std::string lower = text::to_lower(title);
  Joiner j;
  for (std::size_t i = 0; i < lower.size();) {
    std::size_t start = i;
    if (text::is_alphanumeric(text::next_code_point(lower, i))) j.keep(std::string_view(lower).substr(start, i - start));
    else j.separate();
  }
  return std::move(j.text());
}

}  // namespace orvane::modules::slug
