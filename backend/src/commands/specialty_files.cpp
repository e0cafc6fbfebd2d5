// Specialty folders, consultation folders and file uploads.

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/dispatcher.hpp"
#include "modules/vault/vault.hpp"
#include "commands/specialties.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"
#include "modules/text/unicode.hpp"

namespace orvane::commands::specialties {

using modules::vault::CheckedPath;

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;

using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using OptText = std::optional<std::string>;

// Checks the person's folder before the specialty folder, so the error names the level that is
// missing. Nothing is created here: callers that list, delete or upload in a specialty folder rely
// on a missing one being an error.
Result<fs::path> resolve_specialty_dir(const AppHandle& app, const vault::SpecialtyAddress& at,
                                       const OptText& vault_path) {
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  if (!vault_fs::exists(at.person_address().dir(root)))
    return fail(OrvaneError::file_not_found("Patient folder '" + at.person() + "' not found"));
  fs::path dir = at.dir(root);
  if (!vault_fs::exists(dir))
    return fail(OrvaneError::file_not_found("Specialty folder '" + at.specialty() + "' not found for patient '" +
                                            at.person() + "'"));
  return dir;
}

// The episode part of the address is checked first, then the consultation name is added as its
// last component. The result serves as the folder itself or, through a further file(), as the
// parent of a file in it, as delete_consultation_file does.
Result<vault::FileAddress> consultation_of(const std::string& patient, const std::string& specialty,
                                           const std::string& episode, const std::string& consultation) {
  return ORVANE_TRY(vault::EpisodeAddress::from_args(patient, specialty, episode))
      .file({consultation, vault::label::consultation});
}

namespace {

// The pieces of the numbered names store_uploaded_file falls back to; its first try uses the whole
// name instead.
struct Candidate {
  std::string stem;
  // Without a value the counter is appended as "_1"; with one it goes before the extension as "
  // (1)".
  std::optional<std::string> ext;
};

// Stem and extension of a final path component: the last "." that is not the
// leading one splits them; an empty extension is none.
Candidate split_name(const std::string& component) {
  Candidate c;
  auto dot = component.rfind('.');
  std::string stem = component;
  // "a.tar.gz" gives stem "a.tar" and extension "gz", while ".env" keeps its leading dot and stays
  // a stem without extension.
  if (dot != std::string::npos && dot != 0) {
    stem = component.substr(0, dot);
    std::string ext = component.substr(dot + 1);
    // A trailing dot is dropped: "scan." gives stem "scan" and no extension. Bytes that are not
    // UTF-8 are left out, since the stored name is returned as text.
    if (!ext.empty() && vault_fs::valid_utf8(ext)) c.ext = std::move(ext);
  }
  // An empty component, which the caller passes for an unusable name, ends here as "file".
  c.stem = (stem.empty() || !vault_fs::valid_utf8(stem)) ? std::string("file") : stem;
  return c;
}

// Copies from the current position of the source to its end. Neither descriptor is rewound or
// closed, and a failure can leave part of the data written, so the caller must seek first and
// clean up afterwards.
Status copy_contents(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the call before any data moved; it is simply repeated.
      if (errno == EINTR) continue;
      return fail(OrvaneError::from_errno(errno));
    }
    if (n == 0) return {};
    // A write may take fewer bytes than offered. If 65536 were read and 40000 written, the next
    // round offers the remaining 25536 from that offset.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(OrvaneError::from_errno(errno));
      }
      done += w;
    }
  }
}

Status folder_or_created(const fs::path& dir) { return vault_fs::ensure_directory(dir); }

// Something the user named is at the path, following links.
bool present(const fs::path& p) { return vault_fs::exists(p); }

}  // namespace

// Tries names in turn until one can be created, then fills that file from the held descriptor. The
// folder must exist already: the callers check or create it. "scan.pdf" becomes "<date>_scan.pdf",
// then "<date>_scan (1).pdf"; "notes" becomes "<date>_notes", then "<date>_notes_1".
Result<std::string> store_uploaded_file(const fs::path& target_dir, const CheckedPath& source_file,
                                        std::string_view fallback_name) {
  const std::string& source_path = source_file.text();
  // The file held since the check is what is stored, under the name it was
  // checked by.
  if (source_file.fd() < 0)
    return fail(OrvaneError::file_not_found("Source file '" + source_path + "' not found"));
  // Borrowed from the checked path, which keeps owning it, so it must not be closed here.
  const int source = source_file.fd();
  struct stat st;
  if (::fstat(source, &st) != 0) return fail(OrvaneError::from_errno(errno));
  // A folder can be opened but not read. Refusing it now avoids creating a target that the copy
  // could not fill.
  if (S_ISDIR(st.st_mode)) return fail(OrvaneError::from_errno(EISDIR));

  // Taken once, so all names tried in this call carry the same date even if midnight passes
  // meanwhile.
  const std::string date = local_date_text();
  std::string component = fs::path(source_path).filename().string();
  // A path ending in a slash has an empty last component, and "." or ".." names no file.
  bool usable = !component.empty() && component != "." && component != "..";
  std::string name =
      usable && vault_fs::valid_utf8(component) ? component : std::string(fallback_name);
  // Split from the source's own name, not from the fallback. With no usable name and the fallback
  // "uploaded_file", the first try is "<date>_uploaded_file" and the next "<date>_file_1".
  Candidate parts = split_name(usable ? component : std::string());

  // Created exclusively, so a name taken meanwhile (or a dangling link at it,
  // which the copy would follow) is passed over instead of written through.
  for (std::uint64_t n = 0;; ++n) {
    std::string stored = n == 0 ? date + "_" + name
                         : parts.ext ? date + "_" + parts.stem + " (" + std::to_string(n) + ")." + *parts.ext
                                     : date + "_" + parts.stem + "_" + std::to_string(n);
    fs::path target = target_dir / stored;
    // Only a shortcut; the exclusive creation below decides whether the name is free.
    if (vault_fs::entry_exists(target)) continue;
    platform::UniqueFd out = vault_fs::create_new_file(target);
    if (out.get() < 0) {
      // The name was taken between the check and the creation, so the next number is tried. Other
      // errors, such as a full disk or a missing folder, would repeat for each number and end the
      // loop.
      if (errno == EEXIST) continue;
      return fail(OrvaneError::from_errno(errno));
    }
    // The held descriptor keeps its position between uses. Without the rewind an earlier read of
    // it would make the stored copy start in the middle or come out empty.
    if (::lseek(source, 0, SEEK_SET) != 0) return fail(OrvaneError::from_errno(errno));
    auto copied = copy_contents(source, out.get());
    // Closed by hand because a delayed write error may show up only here. release() gives up
    // ownership first, so the destructor does not close the same number again.
    int close_rc = ::close(out.release());
    // An error of the copy itself is kept; the close result counts only when the copy succeeded.
    if (copied && close_rc != 0) copied = fail(OrvaneError::from_errno(errno));
    // A partly written file would look like a finished upload, so it is removed. The removal's own
    // result is ignored in favour of the error that caused it.
    if (!copied) {
      (void)vault_fs::remove_file(target);
      return fail(copied.error());
    }
    // The bare name, not the path, which is also how the listing commands name files.
    return stored;
  }
}

namespace {

// ---- specialty folders

// The specialty commands name the specialty by its "Specialty name".
Result<vault::SpecialtyAddress> specialty_of(const std::string& patient, const std::string& specialty) {
  return vault::SpecialtyAddress::from_args({patient, vault::label::patient},
                                            {specialty, vault::label::specialty_name});
}

// The patient folder must exist and the name must be in the vault's list, compared exactly, so
// another letter case is refused. Only then is the folder made.
Status create_specialty_folder(const AppHandle& app, const std::string& patient, const std::string& specialty,
                               const OptText& vault_path) {
  auto at = ORVANE_TRY(specialty_of(patient, specialty));
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  if (!vault_fs::exists(at.person_address().dir(root)))
    return fail(OrvaneError::file_not_found("Patient folder '" + patient + "' not found"));
  bool listed = false;
  // A list that cannot be read ends the command here with that error instead of counting as "not
  // listed".
  for (const auto& s : ORVANE_TRY(vault_specialties(root))) listed = listed || s.name == specialty;
  if (!listed) return fail(OrvaneError::validation("'" + specialty + "' is not a valid specialty"));
  return vault_fs::ensure_directory(at.dir(root));
}

// A missing folder is an error here, unlike get_consultation_files, which answers with an empty
// list.
Result<std::vector<std::string>> get_specialty_files(const AppHandle& app, const std::string& patient,
                                                     const std::string& specialty, const OptText& vault_path) {
  auto at = ORVANE_TRY(specialty_of(patient, specialty));
  return vault_fs::list_visible_files(ORVANE_TRY(resolve_specialty_dir(app, at, vault_path)));
}

Status delete_specialty_file(const AppHandle& app, const std::string& patient, const std::string& specialty,
                             const std::string& filename, const OptText& vault_path) {
  auto at = ORVANE_TRY(specialty_of(patient, specialty));
  // The filename is checked as a single name under this address before any path is built from it.
  auto entry = ORVANE_TRY(at.file({filename, vault::label::filename}));
  // Called only for its failure: a root that may not be changed stops the command before the file
  // is looked up or removed.
  ORVANE_TRY(vault::root_to_change(app, vault_path));
  fs::path file = ORVANE_TRY(resolve_specialty_dir(app, at, vault_path)) / entry.name();
  // This test follows links, so a link whose target is gone is reported as not found.
  if (!present(file))
    return fail(OrvaneError::file_not_found("File '" + filename + "' not found in " + patient + "/" + specialty));
  return vault_fs::remove_file(file);
}

// ---- consultation folders

Result<std::string> create_consultation(const AppHandle& app, const std::string& patient,
                                        const std::string& specialty, const std::string& episode,
                                        const std::string& date, const OptText& vault_path) {
  // The date becomes part of the folder name, "2024-05-03" giving "Consultation_2024-05-03", and
  // the whole name goes through the address check.
  auto at = ORVANE_TRY(consultation_of(patient, specialty, episode, "Consultation_" + date));
  ORVANE_TRY(vault_fs::ensure_directory(ORVANE_TRY(vault::resolve(app, vault_path, at))));
  return at.name();
}

// Checks the shape only, ten characters with dashes at indexes 4 and 7 and ASCII digits elsewhere.
// "2024-5-3" fails on its length, while "2024-13-45" passes because month and day are not
// range-checked.
bool is_date_form(std::string_view d) {
  if (d.size() != 10) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return false;
  }
  return true;
}

// Both the old address and the new date are checked before the disk is touched. The new folder
// name is returned, and callers must use it from then on to address the consultation.
Result<std::string> rename_consultation(const AppHandle& app, const std::string& patient,
                                        const std::string& specialty, const std::string& episode,
                                        const std::string& consultation, const std::string& new_date,
                                        const OptText& vault_path) {
  auto at = ORVANE_TRY(consultation_of(patient, specialty, episode, consultation));
  if (!is_date_form(new_date))
    return fail(OrvaneError::validation("Invalid date '" + new_date + "': expected YYYY-MM-DD"));
  std::string folder = "Consultation_" + new_date;
  // Renaming to the same date succeeds at once, without looking whether the folder exists. Further
  // down, the folder would be found at its own new name and reported as taken.
  if (folder == consultation) return folder;
  fs::path from = ORVANE_TRY(vault::resolve_to_change(app, vault_path, at));
  fs::path episode_dir = from.parent_path();
  // Same parent as the source, so a rename can only change the date and never moves a consultation
  // to another episode.
  fs::path to = episode_dir / folder;
  ORVANE_TRY(vault_fs::confine(from, vault_fs::Access::Change));
  if (!present(from)) return fail(OrvaneError::file_not_found("Consultation folder '" + consultation + "' not found"));
  auto taken = [&] {
    return OrvaneError::validation("A consultation for " + new_date + " already exists in this episode");
  };
  // Looks at the entry itself rather than through links, so a dangling link also counts as taken.
  if (vault_fs::entry_exists(to)) return fail(taken());
  // No-replace rename: a folder made at the new name meanwhile is never replaced.
  if (int err = vault_fs::rename_noreplace(from, to); err != 0) {
    // The name was taken after the check above; the user gets the same message either way.
    if (err == EEXIST || err == ENOTEMPTY) return fail(taken());
    return fail(OrvaneError::rename(std::generic_category().message(err)));
  }
  return folder;
}

Result<std::vector<std::string>> get_consultation_files(const AppHandle& app, const std::string& patient,
                                                        const std::string& specialty, const std::string& episode,
                                                        const std::string& consultation, const OptText& vault_path) {
  auto at = ORVANE_TRY(consultation_of(patient, specialty, episode, consultation));
  auto dir = ORVANE_TRY(vault::resolve(app, vault_path, at));
  // A consultation whose folder is not there has no files, which is a normal answer and not an
  // error.
  if (!present(dir)) return std::vector<std::string>{};
  return vault_fs::list_visible_files(dir);
}

Status delete_consultation_file(const AppHandle& app, const std::string& patient, const std::string& specialty,
                                const std::string& episode, const std::string& consultation,
                                const std::string& filename, const OptText& vault_path) {
  // The address is extended by one level, from the consultation folder to a file in it, so the
  // filename passes the same kind of check as the folder names.
  auto at = ORVANE_TRY(ORVANE_TRY(consultation_of(patient, specialty, episode, consultation))
                           .file({filename, vault::label::filename}));
  fs::path file = ORVANE_TRY(vault::resolve_to_change(app, vault_path, at));
  if (!present(file)) return fail(OrvaneError::file_not_found("File '" + filename + "' not found"));
  return vault_fs::remove_file(file);
}

// ---- uploads

Result<std::string> upload_specialty_file(const AppHandle& app, const std::string& patient,
                                          const std::string& specialty, const CheckedPath& source,
                                          const OptText& vault_path) {
  // The specialty folder must exist already; an upload does not create it.
  auto at = ORVANE_TRY(specialty_of(patient, specialty));
  return store_uploaded_file(ORVANE_TRY(resolve_specialty_dir(app, at, vault_path)), source, "uploaded_file");
}

Result<std::string> upload_consultation_file(const AppHandle& app, const std::string& patient,
                                             const std::string& specialty, const std::string& episode,
                                             const std::string& consultation, const CheckedPath& source,
                                             const OptText& vault_path) {
  auto at = ORVANE_TRY(consultation_of(patient, specialty, episode, consultation));
  auto dir = ORVANE_TRY(vault::resolve(app, vault_path, at));
  // Unlike a specialty upload, this one makes the consultation folder when needed, because
  // store_uploaded_file cannot create a file in a missing folder.
  ORVANE_TRY(folder_or_created(dir));
  return store_uploaded_file(dir, source, "uploaded_file");
}

Result<std::string> upload_episode_attachment(const AppHandle& app, const std::string& patient,
                                              const std::string& specialty, const std::string& episode,
                                              const CheckedPath& source, const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::EpisodeAddress::from_args(patient, specialty, episode));
  // Attachments share one fixed subfolder of the episode, made when the first one is uploaded.
  fs::path dir = ORVANE_TRY(vault::resolve(app, vault_path, at)) / "Attachments";
  ORVANE_TRY(folder_or_created(dir));
  return store_uploaded_file(dir, source, "attachment");
}

}  // namespace

namespace detail {

// The descriptors after each handler fill its parameters by position, so both lists must change
// together. The texts are the argument names the page sends: the specialty folder commands use
// "specialtyName", the episode and consultation ones "specialty".
void register_folder_commands(bridge::CommandTable& table) {
  using Text = Arg<std::string>;
  const auto vault = bridge::vault_path;
  // The page uploads only files the user picked or dropped.
  const bridge::PathArg upload_source{"sourcePath", bridge::PathKind::GrantedFile};
  table.async("create_specialty_folder", create_specialty_folder, app_handle, Text{"patient"}, Text{"specialtyName"},
              vault);
  table.async("get_specialty_files", get_specialty_files, app_handle, Text{"patient"}, Text{"specialtyName"}, vault);
  table.async("delete_specialty_file", delete_specialty_file, app_handle, Text{"patient"}, Text{"specialtyName"},
              Text{"filename"}, vault);
  table.async("create_consultation", create_consultation, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, Text{"consultationDate"}, vault);
  table.async("rename_consultation", rename_consultation, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, Text{"consultation"}, Text{"newDate"}, vault);
  table.async("get_consultation_files", get_consultation_files, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, Text{"consultation"}, vault);
  table.async("delete_consultation_file", delete_consultation_file, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, Text{"consultation"}, Text{"filename"}, vault);
  table.async("upload_specialty_file", upload_specialty_file, app_handle, Text{"patient"}, Text{"specialtyName"},
              upload_source, vault);
  table.async("upload_consultation_file", upload_consultation_file, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, Text{"consultation"}, upload_source, vault);
  table.async("upload_episode_attachment", upload_episode_attachment, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, upload_source, vault);
}

}  // namespace detail

}  // namespace orvane::commands::specialties
