#pragma once
// Small file-system helpers of the vault: plain blocking calls that report
// failure by value, names as UTF-8 text, byte-order sorting.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/fs.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::vault::vault_fs {

namespace fs = std::filesystem;

// Vault roots handed out by `get_reports_dir`. A path below a registered root
// is kept inside it by every helper here and by `write_file_atomic`: links
// are followed only to places inside the root's own real folder.
void register_root(const fs::path& root);

// Read: the path, links followed, lies inside its vault. Change (write,
// create, delete, rename): the folder holding the final name does; the final
// name itself is never followed by the helpers that change it. A path under
// no registered root passes. Refused with "Path leads outside the vault: <p>".
enum class Access { Read, Change };
Status confine(const fs::path& p, Access access);

// The path with every link resolved; empty when it does not exist.
std::string real_path(const fs::path& p);

// Something exists at the path (links followed), whatever it is; false for
// a path leading outside its vault, as for the three below.
bool exists(const fs::path& p);
// Anything is there, a dangling symbolic link included.
bool entry_exists(const fs::path& p);
bool is_dir(const fs::path& p);   // links followed
bool is_file(const fs::path& p);  // regular file, links followed

// A name from the file system as text, invalid UTF-8 replaced by U+FFFD.
std::string name_text(const fs::path& name);
using text::valid_utf8;

struct Entry {
  std::string raw;   // the bytes of the name, to reach it
  std::string name;  // as text (see name_text)
  bool dir = false;   // links followed
  bool file = false;  // regular file, links followed
};

// The entries of a folder; none when it cannot be listed (errno in *err).
// Entries whose kind cannot be queried, links leading outside the vault and
// names that are not valid UTF-8 (one log line per folder) are left out.
std::optional<std::vector<Entry>> list(const fs::path& dir, int* err = nullptr);

// An open folder: its entries, and files and folders opened relative to it,
// so a walk of the vault resolves each path component once.
class Dir {
 public:
  static std::optional<Dir> open(const fs::path& p, int* err = nullptr);
  // A folder below this one; `rel` may have several components.
  std::optional<Dir> sub(const std::string& rel, int* err = nullptr) const;
  // The entries as `list` gives them.
  std::vector<Entry> entries() const;
  Result<std::string> read_text(const std::string& name) const;
  // The same, as a view into a buffer of this thread that the next read
  // on the thread reuses: for texts looked at once and dropped.
  Result<std::string_view> read_view(const std::string& name) const;
  bool exists(const std::string& name) const;

  Dir(Dir&& o) noexcept : fd_(o.fd_), listed_(o.listed_), root_(std::move(o.root_)) { o.fd_ = -1; }
  Dir& operator=(Dir&& o) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

 private:
  Dir(int fd, std::string root) : fd_(fd), root_(std::move(root)) {}
  int open_below(const std::string& rel, int flags, int* err) const;
  int fd_;
  mutable bool listed_ = false;  // a second listing starts from the top
  std::string root_;             // real folder of its vault; empty: none
};

// The system's text of an errno value, as the I/O conversion writes it.
std::string errno_text(int e);

// The file name without its last extension (".md" keeps its whole name).
std::string_view stem_of(std::string_view name);
std::string_view extension_of(std::string_view name);

// Whole file as text; the I/O conversion on failure, FileReadError when the
// bytes are not UTF-8.
Result<std::string> read_text(const fs::path& p);

// The extension after the last ".", none for a name whose only dot leads it.
bool has_md_extension(std::string_view name);

// Byte order of UTF-8 text, a prefix first (std::string's own order).
void sort_bytes(std::vector<std::string>& names);

// The path is the file-system root, the home folder or a folder holding it
// ($HOME and the account's own home both count), links resolved where the
// path exists.
bool holds_home(const fs::path& p);

// Removes a folder tree without following any symbolic link inside it.
// A link is removed as a link. A folder that holds the home folder is
// refused (DeleteError), whatever asked for it.
Status remove_tree_nofollow(const fs::path& dir);

// Names of the regular files of a folder (links followed), valid UTF-8 and
// not starting with ".", in byte order.
Result<std::vector<std::string>> list_visible_files(const fs::path& dir);

// Moves `from` to `to` only when nothing is at `to`: 0 or the errno value
// (EEXIST for a taken name). Where the file system has no such rename, the
// name is checked first.
int rename_noreplace(const fs::path& from, const fs::path& to);

// Creates the folder and its missing parents unless it is there; anything
// else of that name (a file, a dangling link) is refused. `made`, when
// given, is set to the topmost folder this call created (empty: none).
Status ensure_directory(const fs::path& p, fs::path* made = nullptr);

// An existing folder, opened as the helpers here open one (inside its
// vault); -1 and errno when it cannot be.
platform::UniqueFd open_folder(const fs::path& p);

// Removes the folder when it is empty: 0 or the errno value (ENOTEMPTY
// when it is not).
int remove_empty_folder(const fs::path& p);

// Removes one file (a link as a link); the errno's conversion on failure.
Status remove_file(const fs::path& p);

// True for a name that would leave its folder or break a path:
// "/", "\", "..", NUL or another control character.
bool bad_file_name(std::string_view name);

}  // namespace orvane::modules::vault::vault_fs
