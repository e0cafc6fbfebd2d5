#pragma once
// Markdown files that open with a YAML block between "---" fences: splitting,
// reading into records, writing, line rewrites, and atomic replacement.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/frontmatter/node.hpp"

namespace orvane::modules::frontmatter {

// The YAML text and the body, as views into the split text.
struct Split {
  std::string_view yaml;
  std::string_view body;
};

// Front matter of a whole text: BOM and leading CR/LF skipped, "---" LF or
// "---" CR LF, YAML up to the closing fence, one line break dropped before
// the body. None when there is no opening or no closing fence.
std::optional<Split> split_fences(std::string_view text);

// On the text after an opening fence: the YAML text (line break of its last
// line included) and the rest after the first line that is "---" (less one
// trailing CR). `body` here is that rest, with nothing dropped.
std::optional<Split> split_at_closing_fence(std::string_view text);

// "---\n" + yaml (trailing LFs removed) + "\n---\n\n" + body.
std::string compose(std::string_view yaml, std::string_view body);

using LineRule = std::function<std::string(std::string_view line)>;

// Passes each front-matter line (LF and one CR removed) through the rule and
// rebuilds the text in the written form. None when there is no front matter.
std::optional<std::string> map_frontmatter_lines(std::string_view text, const LineRule& rule);

// Episode rename: a line starting "episode:" becomes "episode: <name>".
LineRule episode_rename_rule(std::string new_episode);
// Move: a "specialty:" line takes the new specialty when one is given, else an
// "episode:" line takes the new episode when one is given.
LineRule move_rule(std::optional<std::string> new_specialty, std::optional<std::string> new_episode);

// Replaces the file through a unique hidden temporary sibling
// (".<name>.<random>.tmp"): written, flushed to disk, renamed over the target,
// folder synced; a replaced file keeps its permission bits. On failure the
// temporary file is gone and the target is as it was. No folder is created.
// Inside a vault the folder must lie inside it (see vault_fs::confine).
// Temporary siblings of that form older than an hour, left by a write that
// was cut off, are removed once the write is done. Contents over
// kMaxWrittenBytes are refused (ValidationError) before anything is written:
// a page's arguments, capped at that size, may grow many times over when
// written (indented nesting); none of the files the app keeps needs more.
inline constexpr std::size_t kMaxWrittenBytes = 16u << 20;
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents);

// The no-replace mode: the temporary file takes the name only while nothing
// is there. False, and nothing written, when the name is taken.
struct NoReplace {};
inline constexpr NoReplace no_replace{};
Result<bool> write_file_atomic(const std::filesystem::path& path, std::string_view contents, NoReplace);

// The same, as `name` in an open folder (one resolved once, held since).
Result<bool> write_in_folder(int dir, const std::string& name, std::string_view contents, bool no_replace);

template <class T>
struct Document {
  T record;
  std::string body;
};

namespace detail {
Result<std::string> read_utf8_file(const std::filesystem::path& path);
Result<std::pair<Node, std::string>> read_node_document(const std::filesystem::path& path);
Status write_node_document(const std::filesystem::path& path, const Node& node, std::string_view body);
}  // namespace detail

// Reads a document into a record type (a `Record`, `Node`, or a JSON value).
// Errors: FileReadError (any read failure, a missing file too),
// FrontmatterMissing, FrontmatterInvalidYaml.
template <class T>
Result<Document<T>> read_frontmatter(const std::filesystem::path& path) {
  auto doc = ORVANE_TRY(detail::read_node_document(path));
  auto& [node, body] = doc;
  if constexpr (std::is_same_v<T, Node>) {
    return Document<T>{std::move(node), std::move(body)};
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json> || std::is_same_v<T, nlohmann::json>) {
    return Document<T>{T(to_json(node)), std::move(body)};
  } else {
    auto record = decode<T>(node);
    if (!record) return fail(OrvaneError::frontmatter_invalid_yaml(path.string(), record.error()));
    return Document<T>{std::move(*record), std::move(body)};
  }
}

// Writes the record as block YAML in its key order, then the body exactly.
template <class T>
Status write_frontmatter(const std::filesystem::path& path, const T& record, std::string_view body) {
  return detail::write_node_document(path, encode(record), body);
}

// Line rules write names after "episode:"/"specialty:" in this form.
std::string yaml_value_line(std::string_view key, std::string_view text);

namespace detail {
// Syscalls of write_file_atomic, replaceable by tests to inject failures;
// names are of the open folder `dir`.
struct FileOps {
  int (*open)(int dir, const char* name, int flags, unsigned mode);
  long (*write)(int fd, const void* buf, unsigned long n);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(int dir, const char* from, const char* to);
  int (*unlink)(int dir, const char* name);
};
FileOps& file_ops();
const FileOps& real_file_ops();
}  // namespace detail

}  // namespace orvane::modules::frontmatter
