#pragma once
// Small file-system helpers of the vault: plain blocking calls that report
// failure by value, names as UTF-8 text, byte-order sorting.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/fs.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::vault::vault_fs {

namespace fs = std::filesystem;

// Vault roots. `bind_root` opens the folder a root's path names (links
// followed: a vault may be a link) and binds the path to what it opened: from
// then on every helper here, `write_file_atomic` and `PathLock` reach a path
// below that root through the folder held open, never by its name again, each
// step below it taken without following a link, or following one only where
// it lands inside the vault (checked on what was opened). A link swapped in on
// the way meanwhile, the root's own included, leads nowhere else. `accept` sees
// the real path of the folder opened (empty: none there yet) and may refuse it,
// which leaves the binding as it was. A root not made yet is bound once it is
// made, to a plain folder (no link) there. A path under no bound root is
// reached by its name. `Unbound` binds only a root not bound yet, or whose
// folder was removed since.
enum class BindWhen { Always, Unbound };
Status bind_root(const fs::path& root, const std::function<Status(const std::string& real)>& accept,
                 BindWhen when = BindWhen::Always);

// Read: the path, links followed, lies inside its vault. Change (write,
// create, delete, rename): the folder holding the final name does; the final
// name itself is never followed by the helpers that change it. A path under
// no bound root passes. Refused with "Path leads outside the vault: <p>".
enum class Access { Read, Change };
Status confine(const fs::path& p, Access access);

// The folder that holds a path's final name, opened as the helpers here open
// folders, and the name: to create, replace or remove it there.
struct Parent {
  platform::UniqueFd dir;
  std::string name;
};
// Refused as confine refuses (ValidationError), or the errno's conversion.
Result<Parent> open_parent(const fs::path& p);

// The file at the path opened with `flags` (O_CLOEXEC is added) as the
// helpers here open files; -1 and errno when it cannot be (EACCES for a path
// leading outside its vault).
platform::UniqueFd open_file(const fs::path& p, int flags);

// `rel` below the open folder `dir`, no step of it a link and none leading
// above `dir` (ELOOP, EXDEV); -1 and errno otherwise.
platform::UniqueFd open_beneath(int dir, const std::string& rel, int flags);

// Where an open descriptor stands now; empty when that cannot be told.
std::string path_of(int fd);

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
struct HeldRoot;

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
  Dir(int fd, std::shared_ptr<const HeldRoot> root) : fd_(fd), root_(std::move(root)) {}
  int open_below(const std::string& rel, int flags, int* err) const;
  int fd_;
  mutable bool listed_ = false;  // a second listing starts from the top
  std::shared_ptr<const HeldRoot> root_;  // the folder of its vault; null: none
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
// (EEXIST for a taken name, EPERM for a path leading outside its vault).
// Where the file system has no such rename, the name is checked first.
int rename_noreplace(const fs::path& from, const fs::path& to);
// Moves `from` to `to`, replacing what is there: 0 or the errno value.
int rename_over(const fs::path& from, const fs::path& to);

// A new file, refused when anything has the name (a link included): its
// descriptor open for writing, or -1 and errno.
platform::UniqueFd create_new_file(const fs::path& p, unsigned mode = 0666);

// Makes one folder whose parent is there: 0 or the errno value (EEXIST when
// the name is taken).
int make_folder(const fs::path& p);

// A link is at the path (the path's last step itself).
bool is_link(const fs::path& p);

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
