#pragma once
// Files that the page hands over or takes away as bytes.
//
// An upload is written to disk as it arrives, never held whole: a file the
// user picked or dropped in the browser (kept as a private copy, granted to
// the page as that copy), a microphone take (a new temporary recording), or
// a copy of a take at a place the save dialog granted. The space it needs is
// reserved before the first byte, so a disk that is short refuses it at once
// with the sizes in the message.
//
// Over `orvane serve` the private copies and the places of saves live in a
// folder that this process owns: removed when it ends, and by the start-up
// sweep of a later run if it ended otherwise. A file the page saved there is
// handed to the browser as a download under the name the dialog proposed,
// through a ticket good for one fetch.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app.hpp"
#include "bridge/bridge.hpp"
#include "error.hpp"
#include "modules/transcription/temp_files.hpp"
#include "platform/fs.hpp"

namespace orvane::bridge {

// Where an upload goes, by the parameter of its address that names it.
struct UploadTarget {
  enum class Kind { Picked, Take, Copy };
  Kind kind;
  std::string value;  // the file's name, the take's extension, the save dialog's path
};

// From the address's `name`, `take` and `copyTo`: exactly one of them.
Result<UploadTarget> upload_target(const std::optional<std::string>& name, const std::optional<std::string>& take,
                                   const std::optional<std::string>& copy_to);

// One upload on its way to disk. What an upload that never finished wrote is
// removed when the value goes.
class Upload {
 public:
  // Checks the target and the free space for `length` bytes, and makes the file.
  static Result<Upload> begin(const AppHandle& app, const UploadTarget& target, std::uint64_t length);
  Upload(Upload&&) noexcept;
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;
  Upload& operator=(Upload&&) = delete;
  ~Upload();

  Status write(std::string_view bytes);
  // Whether all `length` bytes are written.
  bool complete() const { return written_ == length_; }
  // Once all `length` bytes are written: the file's path (granted, for a picked file).
  Result<std::string> finish();

 private:
  Upload() = default;
  Status flush();
  Status out_of_space() const;

  AppHandle app_;
  UploadTarget::Kind kind_ = UploadTarget::Kind::Take;
  std::string label_;  // the file named in messages
  platform::UniqueFd dir_, file_;
  std::string writing_, final_;  // names in dir_: written, and the name it takes at the end
  std::filesystem::path path_;   // what the page gets
  std::filesystem::path place_;  // a folder of its own, removed with a failed upload
  std::uint64_t length_ = 0, written_ = 0;
  std::string buf_;
  bool done_ = false;
};

// The files `orvane serve` keeps for its page, in a folder it owns.
class ServedFiles {
 public:
  static Result<std::shared_ptr<ServedFiles>> make();

  // A fresh folder for one picked file.
  Result<std::filesystem::path> new_place();
  // A place for a file the page saves, named `name`.
  Result<std::filesystem::path> save_place(const std::string& name);

  struct Download {
    std::shared_ptr<platform::UniqueFd> file;
    std::uint64_t size = 0;
    std::string name;
  };
  // A ticket for one fetch of the file the page saved at `path`, a place of
  // `save_place`; the file is opened now, as it stands.
  Result<std::string> ticket_for(const std::string& path);
  std::optional<Download> redeem(const std::string& ticket);

  // Removes every file kept; nothing is kept after.
  void close();

 private:
  explicit ServedFiles(modules::transcription::temp_files::OwnedFolder folder) : folder_(std::move(folder)) {}
  std::mutex mu_;
  std::optional<modules::transcription::temp_files::OwnedFolder> folder_;
  std::set<std::string> saves_;
  std::map<std::string, Download> tickets_;
};

// The served page's files: made, kept with the application, and the save
// dialog answered with their places ("plugin:dialog|save", named as the
// page's `defaultPath`, or "export").
Result<std::shared_ptr<ServedFiles>> add_served_files(Bridge& bridge);
// Null unless `add_served_files` was called for the application.
std::shared_ptr<ServedFiles> served_files(const AppHandle& app);

// The header that hands a file to the browser as a download named `name`.
std::string attachment_disposition(std::string_view name);

}  // namespace orvane::bridge
