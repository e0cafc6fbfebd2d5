#include "modules/reports/quick_frontmatter.hpp"

#include <array>

namespace orvane::modules::reports {

namespace {

struct Scalar {
  std::string_view text;
  bool quoted = false;
  bool null() const {
    return !quoted && (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
  }
};

bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// No control characters, C1 controls or byte-order marks: those are the full
// reader's to judge.
bool printable(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0) return false;
    if (c == 0xEF && line.substr(i, 3) == "\xEF\xBB\xBF") return false;
  }
  return true;
}

// The value after "key: ", or none when it is not a simple scalar.
std::optional<Scalar> scalar_of(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.empty()) return Scalar{};
  if (v.find(" #") != std::string_view::npos || v.find('\t') != std::string_view::npos) return std::nullopt;
  char q = v.front();
  if (q == '"' || q == '\'') {
    if (v.size() < 2 || v.back() != q) return std::nullopt;
    std::string_view inner = v.substr(1, v.size() - 2);
    if (inner.find(q) != std::string_view::npos || (q == '"' && inner.find('\\') != std::string_view::npos))
      return std::nullopt;
    return Scalar{inner, true};
  }
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(q) != std::string_view::npos) return std::nullopt;
  if (v.back() == ':' || v.find(": ") != std::string_view::npos) return std::nullopt;
  return Scalar{v, false};
}

bool set_text(std::optional<std::string>& out, const Scalar& s) {
  if (s.null()) out.reset();
  else out = std::string(s.text);
  return true;
}

}  // namespace

std::optional<ReportFrontmatter> quick_report_frontmatter(std::string_view yaml) {
  ReportFrontmatter r;
  std::array<std::string_view, 40> seen{};
  std::size_t count = 0;
  while (!yaml.empty()) {
    auto nl = yaml.find('\n');
    std::string_view line = yaml.substr(0, nl);
    yaml = nl == std::string_view::npos ? std::string_view() : yaml.substr(nl + 1);
    if (!printable(line)) return std::nullopt;
    if (line.empty() || line.front() == '#') continue;
    std::size_t k = 0;
    while (k < line.size() && key_char(line[k])) ++k;
    if (k == 0 || (line[0] >= '0' && line[0] <= '9') || k >= line.size() || line[k] != ':') return std::nullopt;
    if (k + 1 < line.size() && line[k + 1] != ' ') return std::nullopt;
    std::string_view key = line.substr(0, k);
    for (std::size_t i = 0; i < count; ++i)
      if (seen[i] == key) return std::nullopt;  // duplicates: the full reader decides
    if (count == seen.size()) return std::nullopt;
    seen[count++] = key;
    auto s = scalar_of(line.substr(k + 1));
    if (!s) return std::nullopt;

    if (key == "type") set_text(r.type, *s);
    else if (key == "author_specialty") set_text(r.author_specialty, *s);
    else if (key == "author_name") set_text(r.author_name, *s);
    else if (key == "attachment") set_text(r.attachment, *s);
    else if (key == "error") set_text(r.error, *s);
    else if (key == "title") set_text(r.title, *s);
    else if (key == "appointment_datetime") set_text(r.appointment_datetime, *s);
    else if (key == "work_capacity_parsed_at") set_text(r.work_capacity_parsed_at, *s);
    else if (key == "status") {
      if (s->null()) continue;
      if (s->text == "generating") r.status = ReportStatus::Generating;
      else if (s->text == "failed") r.status = ReportStatus::Failed;
      else if (s->text == "ready_for_review") r.status = ReportStatus::ReadyForReview;
      else return std::nullopt;
    } else if (key == "created_at") {
      if (s->null()) continue;
      std::string_view t = s->text;
      if (s->quoted || t.empty() || t.size() > 19) return std::nullopt;
      std::uint64_t v = 0;
      for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      r.created_at = v;
    } else if (key == "hours_limitation" || key == "work_resumption" || key == "limitations") {
      if (!s->null()) return std::nullopt;
    }
  }
  if (count == 0) return std::nullopt;
  return r;
}

}  // namespace orvane::modules::reports
