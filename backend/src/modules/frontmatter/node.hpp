#pragma once
// An ordered YAML value of our own, so no code outside this module sees the
// YAML library. Mappings keep the order of their keys; scalars keep whether
// they were written plain (then the core schema gives them a type) or quoted
// (always a text).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bounded_json.hpp"

namespace orvane::modules::frontmatter {

// 1-based position in the parsed text; line 0 when the node was built in code.
struct Mark {
  int line = 0;
  int column = 0;
};

class Node {
 public:
  enum class Kind : std::uint8_t { Null, Scalar, Sequence, Mapping };
  using Entry = std::pair<std::string, Node>;

  Node() = default;  // null
  static Node null() { return {}; }
  // A null written as `word` ("~", "null", ...): a text field reads the word.
  static Node null_spelled(std::string word);
  // A text; the writer leaves it bare only when the bare form reads back as it.
  static Node text(std::string s);
  // A plain scalar, typed by the core schema when read (numbers, booleans).
  static Node plain(std::string s);
  static Node boolean(bool b) { return plain(b ? "true" : "false"); }
  static Node unsigned_int(std::uint64_t v) { return plain(std::to_string(v)); }
  static Node signed_int(std::int64_t v) { return plain(std::to_string(v)); }
  // Shortest form that reads back as the same double, with a decimal point.
  static Node real(double v);
  static Node sequence(std::vector<Node> items = {});
  static Node mapping(std::vector<Entry> entries = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_scalar() const { return kind_ == Kind::Scalar; }
  bool is_sequence() const { return kind_ == Kind::Sequence; }
  bool is_mapping() const { return kind_ == Kind::Mapping; }
  // A null that was an empty value ("key:") rather than ~ or null.
  bool is_empty_null() const { return kind_ == Kind::Null && empty_null_; }
  // Came from a JSON value: JSON's stricter typing applies when it is read.
  bool from_json() const { return from_json_; }
  Mark mark() const { return mark_; }

  // Scalars; for a null read from YAML, the word it was written as.
  const std::string& scalar() const { return scalar_; }
  bool quoted() const { return quoted_; }
  std::optional<bool> as_bool() const;          // plain true/false in the YAML spellings
  std::optional<std::uint64_t> as_u64() const;  // plain digits, optional "+", 0x/0o/0b
  std::optional<std::int64_t> as_i64() const;
  std::optional<double> as_double() const;      // plain number, .inf, .nan

  // Sequences.
  const std::vector<Node>& items() const { return items_; }
  std::vector<Node>& items() { return items_; }

  // Mappings, in document order (a repeated key appears twice).
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  const Node* find(std::string_view key) const;  // first entry of that key
  Node* find(std::string_view key);
  // Replaces the value in place, or appends the key at the end.
  void set(std::string_view key, Node value);
  // Removes the key; the last entry moves into its place. False when absent.
  bool remove_moving_last(std::string_view key);

  bool operator==(const Node& o) const;

 private:
  friend class NodeBuilder;
  friend class JsonNodeBuilder;
  friend struct JsonToNode;

  Kind kind_ = Kind::Null;
  bool quoted_ = false;
  bool empty_null_ = false;
  bool from_json_ = false;
  Mark mark_;
  std::string scalar_;
  std::vector<Node> items_;
  std::vector<Entry> entries_;
};

// Collections nest at most this deep in a parsed text, as in any JSON from
// outside; an alias adds the depth of its anchor's value where it stands.
// Every way a node comes from outside keeps it (the readers and `from_json`),
// so the recursive steps on nodes (copy, comparison, `to_json`, `emit_yaml`)
// stay shallow.
inline constexpr std::size_t kMaxNesting = bounded_json::kMaxNesting;
// Bounds of what aliases may copy in one text, so a few lines cannot expand
// into gigabytes.
inline constexpr std::size_t kMaxAliases = 10000;
inline constexpr std::size_t kMaxAliasExpansion = 1u << 16;  // nodes plus text bytes

// Parses a text holding exactly one YAML document. The error text names the
// problem and its line and column, counted from the first line of the text.
std::expected<Node, std::string> parse_yaml(std::string_view text);
// The same, but a text with no document at all (empty, or only comments) is
// none rather than an error.
std::expected<std::optional<Node>, std::string> parse_yaml_stream(std::string_view text);

// Parses JSON text as `from_json` values, keeping a key given twice as two
// entries so the record readers can refuse it. Nesting as for YAML.
std::expected<Node, std::string> parse_json(std::string_view text);

// Block-style YAML of a node, ending with a line feed.
std::string emit_yaml(const Node& node);

// A text as a YAML scalar that reads back unchanged: bare when that is safe,
// else double-quoted with escapes.
std::string yaml_scalar(std::string_view text);

// JSON forms. Plain scalars become what the core schema makes of them; a later
// key of a mapping wins over an earlier one of the same text. `from_json`
// refuses a value nesting deeper than kMaxNesting, checked as each level
// opens, so its own recursion stays shallow.
nlohmann::ordered_json to_json(const Node& node);
std::expected<Node, std::string> from_json(const nlohmann::ordered_json& j);

}  // namespace orvane::modules::frontmatter
