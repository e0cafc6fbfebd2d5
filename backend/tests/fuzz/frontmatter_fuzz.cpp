// libFuzzer target over the front-matter splitter, the line mapper, the YAML
// reader and writer, and the record readers. Aborts on any broken invariant.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/records.hpp"

namespace fm = orvane::modules::frontmatter;
namespace reports = orvane::modules::reports;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool valid_utf8(std::string_view s) {
  auto n = fm::parse_yaml("v: " + fm::yaml_scalar(s));
  return n.has_value();
}

void check_split(std::string_view text) {
  auto s = fm::split_fences(text);
  auto mapped = fm::map_frontmatter_lines(text, [](std::string_view l) { return std::string(l); });
  check(s.has_value() == mapped.has_value());
  if (!s) return;
  check(s->yaml.data() >= text.data() && s->body.data() + s->body.size() == text.data() + text.size());
  // The rebuilt text splits into the same body, unless a YAML line was a
  // document marker padded with CRs (YAML that does not parse anyway).
  bool padded_marker = false;
  for (std::size_t pos = 0; pos < s->yaml.size();) {
    std::size_t nl = s->yaml.find('\n', pos);
    std::string_view line = s->yaml.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    while (line.ends_with('\r')) line.remove_suffix(1);
    padded_marker = padded_marker || line == "---";
    pos = nl == std::string_view::npos ? s->yaml.size() : nl + 1;
  }
  auto again = fm::split_fences(*mapped);
  check(again.has_value());
  check(padded_marker || again->body == s->body);
}

void check_yaml(std::string_view yaml) {
  auto node = fm::parse_yaml(yaml);
  if (!node) return;
  // Whatever reads, the writer gives back as the same tree.
  auto text = fm::emit_yaml(*node);
  auto back = fm::parse_yaml(text);
  check(back && *back == *node);
  (void)fm::to_json(*node);
  if (auto e = fm::decode<reports::EpisodeMetadata>(*node)) {
    auto round = fm::decode<reports::EpisodeMetadata>(fm::parse_yaml(fm::emit_yaml(fm::encode(*e))).value());
    check(round && *round == *e);
  }
  (void)reports::parse_report_frontmatter(yaml);
}

void check_scalar(std::string_view text) {
  std::string line = fm::yaml_value_line("episode", text);
  auto node = fm::parse_yaml(line);
  if (!node) return;  // bytes that are not UTF-8
  check(node->entries().size() == 1 && node->find("episode") && node->find("episode")->scalar() == text);
}

void check_reader(std::string_view text) {
  static int fd = ::memfd_create("frontmatter-fuzz", 0);
  check(fd >= 0 && ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  auto doc = fm::read_frontmatter<fm::Node>("/proc/self/fd/" + std::to_string(fd));
  auto split = fm::split_fences(text);
  if (doc) check(split && doc->body == split->body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_split(text);
  if (auto s = fm::split_fences(text)) check_yaml(s->yaml);
  else check_yaml(text);
  if (size < 256 && valid_utf8(text)) check_scalar(text);
  check_reader(text);
  return 0;
}
