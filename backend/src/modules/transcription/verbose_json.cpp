/*
 * Turns a transcription reply into a `Transcript`. Only a missing or non-string "text" or
 * unparsable JSON fails; other fields of the wrong type fall back to 0, empty or no speaker.
 * Segments are taken as sent, and words are grouped into segments only when that gave none.
 */
#include "modules/transcription/verbose_json.hpp"

#include "bounded_json.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::transcription::verbose_json {

namespace {

using nlohmann::json;

double seconds(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The string at `key` when it is one: the label, or none when blank.
std::optional<std::optional<std::string>> label(const json& o, const char* key) {
  auto it = o.find(key);
  // The outer none means no string here, so the caller may try another key; the inner none means a
  // blank label, which settles it as no speaker.
  if (it == o.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (text::trim(s).empty()) return std::optional<std::string>{};
  return std::optional<std::string>{s};
}

std::string trimmed_text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  return std::string(text::trim(it->get_ref<const std::string&>()));
}

}  // namespace

Result<Transcript> parse_verbose_json(std::string_view body) {
  auto parsed = bounded_json::parse(body);
  if (!parsed) return fail(OrvaneError::parse("Failed to parse JSON: " + parsed.error()));
  const json& j = *parsed;
  auto text = j.is_object() ? j.find("text") : j.end();
  if (!j.is_object() || text == j.end() || !text->is_string())
    return fail(OrvaneError::transcription("Transcription response did not contain 'text' field."));
  Transcript t{text->get<std::string>(), {}};

  if (auto segs = j.find("segments"); segs != j.end() && segs->is_array()) {
    for (const auto& s : *segs) {
      if (!s.is_object()) {
        // An odd entry keeps its place as an empty segment, and so also keeps the words from being
        // used.
        t.segments.push_back({});
        continue;
      }
      TranscriptSegment seg{seconds(s, "start"), seconds(s, "end"), std::nullopt, trimmed_text(s, "text")};
      if (auto l = label(s, "speaker_id")) seg.speaker = *l;
      else if (auto l2 = label(s, "speaker")) seg.speaker = *l2;
      t.segments.push_back(std::move(seg));
    }
  }
  if (!t.segments.empty()) return t;

  auto words = j.find("words");
  if (words == j.end() || !words->is_array()) return t;
  std::vector<TranscriptSegment> built;
  bool any_speaker = false;
  for (const auto& w : *words) {
    if (!w.is_object()) continue;
    std::string word = trimmed_text(w, "word");
    if (word.empty()) continue;
    std::optional<std::string> speaker;
    if (auto l = label(w, "speaker_id")) speaker = *l;
    any_speaker = any_speaker || speaker.has_value();
    // "Hi" (0 to 0.4) and "there" (0.5 to 0.9) by A, then "yes" by B, give "Hi there" from 0 to
    // 0.9 and a separate "yes". Neighbours without a speaker join as well.
    if (!built.empty() && built.back().speaker == speaker) {
      built.back().text += " " + word;
      built.back().end = seconds(w, "end");
    } else {
      built.push_back({seconds(w, "start"), seconds(w, "end"), std::move(speaker), std::move(word)});
    }
  }
  // With no speaker at all the segments stay empty and the text stands alone.
  if (any_speaker) t.segments = std::move(built);
  return t;
}

}  // namespace orvane::modules::transcription::verbose_json
