/*
 * Runs the commands that work on the folders below a patient: specialty folders, consultations
 * inside an episode, and uploads to a specialty, a consultation or an episode's attachments. Three
 * fixtures prepare folders and arguments; a test then calls commands by name and checks both the
 * reply and the tree on disk, so that a refused call is also seen to change nothing it was not
 * meant to. Missing folders are treated differently by command: creating a consultation or
 * uploading to one makes the folders it needs, while a specialty folder has to be there before a
 * listing or an upload to it.
 */
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

class SpecialtyFolders : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    fs::create_directories(root / "Jan");
  }
  json names(std::initializer_list<const char*> list) {
    json a = json::array();
    for (const char* n : list) a.push_back(n);
    return a;
  }
};

// Bytes, not numeric value or alphabet, decide the order: '1' comes before '9', so 10.pdf precedes
// 9.pdf, and capital S comes before lower-case l. Folders and dot files are left out.
TEST_F(SpecialtyFolders, ListsLooseFilesInByteOrder) {
  fs::path dir = root / "Jan" / "Lab";
  fs::create_directories(dir / "Episode 1");
  fs::create_directories(dir / "Episode 2");
  for (const char* f : {"report.pdf", "Scan.png", ".DS_Store", "10.pdf", "9.pdf"}) spit(dir / f, "x");
  // A link to a file is listed like the file, whereas the next one, whose target does not exist,
  // is left out.
  fs::create_symlink(dir / "report.pdf", dir / "link.pdf");
  fs::create_symlink(dir / "gone.pdf", dir / "broken.pdf");
  // The byte 0xff never occurs in UTF-8, so this name could not be given as JSON text and is left
  // out of the reply.
  spit(dir / std::string("bad\xff.pdf"), "x");
  EXPECT_EQ(ok("get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Lab"}}),
            names({"10.pdf", "9.pdf", "Scan.png", "link.pdf", "report.pdf"}));

  fs::create_directories(root / "Jan" / "Empty");
  EXPECT_EQ(ok("get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Empty"}}), json::array());
  EXPECT_TRUE(is_error(call("get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Radiology"}}),
                       "FileNotFound", "Specialty folder 'Radiology' not found for patient 'Jan'"));
  EXPECT_TRUE(is_error(call("get_specialty_files", {{"patient", "Piet"}, {"specialtyName", "Lab"}}), "FileNotFound",
                       "Patient folder 'Piet' not found"));
  EXPECT_FALSE(fs::exists(root / "Piet"));
  EXPECT_TRUE(is_error(call("get_specialty_files", {{"patient", ""}, {"specialtyName", "Lab"}}), "ValidationError",
                       "Patient name cannot be empty"));
  EXPECT_TRUE(is_invalid_args(call("get_specialty_files", {{"patient", "Jan"}})));
}

TEST_F(SpecialtyFolders, CreateAcceptsOnlyListedNames) {
  struct Case {
    const char* label;
    const char* list_file;  // nullptr: no specialties.json
    const char* name;
    const char* error_type;  // nullptr: created
    const char* message;
  } cases[] = {
      {"default name", nullptr, "Lab", nullptr, nullptr},
      {"other case", nullptr, "lab", "ValidationError", "'lab' is not a valid specialty"},
      {"name the file lists", R"({"specialties":[{"name":"Sports","hasEpisodes":true,"alwaysCreate":false}]})",
       "Sports", nullptr, nullptr},
      {"default the file no longer lists", R"({"specialties":[{"name":"Sports","hasEpisodes":true,"alwaysCreate":false}]})",
       "Radiology", "ValidationError", "'Radiology' is not a valid specialty"},
      {"broken list file", "{oops", "Lab", "ParseError", nullptr},
      {"slash", nullptr, "a/b", "ValidationError", "Specialty name contains invalid path characters"},
      {"two dots", nullptr, "..", "ValidationError", "Specialty name contains invalid path characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the list file and the patient before the case, because a Lab folder from an earlier
    // case would make a refused name look created.
    fs::remove_all(root / "_meta");
    fs::remove_all(root / "Jan");
    fs::create_directories(root / "Jan");
    if (c.list_file) spit(root / "_meta" / "specialties.json", c.list_file);
    auto r = call("create_specialty_folder", {{"patient", "Jan"}, {"specialtyName", c.name}});
    if (!c.error_type) {
      EXPECT_TRUE(r.ok) << r.value.dump();
      EXPECT_TRUE(fs::is_directory(root / "Jan" / c.name));
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value["type"], c.error_type) << r.value.dump();
      if (c.message) {
        EXPECT_EQ(r.value["message"], c.message);
      }
      // `Jan/..` is the vault root, which exists, so looking for that refused name under Jan would
      // prove nothing; names with a slash are skipped likewise.
      if (std::string_view(c.name).find('/') == std::string_view::npos && std::string_view(c.name) != "..") {
        EXPECT_FALSE(fs::exists(root / "Jan" / c.name));
      }
    }
  }
  // Without a list file the defaults apply, so the refusals of Radiology and Cardiology below come
  // from what stands on disk and not from their names.
  fs::remove_all(root / "_meta");
  spit(root / "Jan" / "Lab" / "keep.txt", "kept");
  ok("create_specialty_folder", {{"patient", "Jan"}, {"specialtyName", "Lab"}});
  EXPECT_EQ(slurp(root / "Jan" / "Lab" / "keep.txt"), "kept");
  EXPECT_TRUE(is_error(call("create_specialty_folder", {{"patient", "Piet"}, {"specialtyName", "Lab"}}),
                       "FileNotFound", "Patient folder 'Piet' not found"));
  EXPECT_FALSE(fs::exists(root / "Piet"));
  // A plain file, or a link to nothing, where the folder would go is no folder made.
  spit(root / "Jan" / "Radiology", "a note, not a folder");
  // The link has no target, so a create that followed it would make `nowhere`; the last check
  // shows that it did not.
  fs::create_symlink(root / "nowhere", root / "Jan" / "Cardiology");
  for (const char* name : {"Radiology", "Cardiology"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_error(call("create_specialty_folder", {{"patient", "Jan"}, {"specialtyName", name}}), "DirectoryError",
                         std::string("'") + name + "' exists and is not a folder"));
  }
  EXPECT_EQ(slurp(root / "Jan" / "Radiology"), "a note, not a folder");
  EXPECT_FALSE(fs::exists(root / "nowhere"));
}

TEST_F(SpecialtyFolders, DeleteRemovesOneEntry) {
  fs::path dir = root / "Jan" / "Lab";
  spit(dir / ".hidden", "x");
  spit(dir / "a.pdf", "x");
  fs::create_directories(dir / "Episode");
  // Deleting reaches dot files, though the listing leaves them out.
  ok("delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", ".hidden"}});
  EXPECT_FALSE(fs::exists(dir / ".hidden"));
  EXPECT_TRUE(is_error(call("delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "b.pdf"}}),
                       "FileNotFound", "File 'b.pdf' not found in Jan/Lab"));
  // This path leads back to the existing a.pdf, but a filename with a slash is refused for its
  // characters, wherever it leads.
  EXPECT_TRUE(is_error(
      call("delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "../Lab/a.pdf"}}),
      "ValidationError", "Filename contains invalid path characters"));
  auto folder = call("delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "Episode"}});
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.value["type"], "FileReadError");
  EXPECT_TRUE(fs::is_directory(dir / "Episode"));
  EXPECT_TRUE(fs::exists(dir / "a.pdf"));
}

class Consultations : public VaultTest {
 protected:
  json where(json extra = json::object()) {
    json a{{"patient", "Jan"}, {"specialty", "Lab"}, {"episode", "E1"}};
    a.update(extra);
    return a;
  }
  fs::path episode() const { return root / "Jan" / "Lab" / "E1"; }
};

// Nothing here makes the episode folder first, so the command has to build the whole chain. Asking
// for the same date again gives the same name and keeps a.txt.
TEST_F(Consultations, CreateMakesTheFolderAndItsParents) {
  EXPECT_EQ(ok("create_consultation", where({{"consultationDate", "2024-05-01"}})), "Consultation_2024-05-01");
  EXPECT_TRUE(fs::is_directory(episode() / "Consultation_2024-05-01"));
  spit(episode() / "Consultation_2024-05-01" / "a.txt", "x");
  EXPECT_EQ(ok("create_consultation", where({{"consultationDate", "2024-05-01"}})), "Consultation_2024-05-01");
  EXPECT_TRUE(fs::exists(episode() / "Consultation_2024-05-01" / "a.txt"));
  // Creating does not check the form of the date: text that passes as a folder name is put after
  // `Consultation_` as it is. Two dots inside the text are refused too, as in `x..y`.
  EXPECT_EQ(ok("create_consultation", where({{"consultationDate", "next visit"}})), "Consultation_next visit");
  for (const char* bad : {"2024/05/01", "..", "x..y"}) {
    EXPECT_TRUE(is_error(call("create_consultation", where({{"consultationDate", bad}})), "ValidationError",
                         "Consultation contains invalid path characters"))
        << bad;
  }
  EXPECT_TRUE(is_error(call("create_consultation", where({{"episode", ""}, {"consultationDate", "2024"}})),
                       "ValidationError", "Episode cannot be empty"));
}

TEST_F(Consultations, RenameChecksTheDateAndNeverReplaces) {
  fs::create_directories(episode() / "Consultation_2024-05-01");
  spit(episode() / "Consultation_2024-05-01" / "note.md", "n");
  fs::create_directories(episode() / "Consultation_2024-06-01");
  // A one-digit month, slashes, a trailing space and full-width digits each break the form. The
  // last are digits in Unicode, so the check must take ASCII digits alone.
  for (const char* bad : {"2024-3-05", "2024/03/05", "2024-03-05 ", "２０２４-03-05"})
    EXPECT_TRUE(is_error(call("rename_consultation", where({{"consultation", "Consultation_2024-05-01"}, {"newDate", bad}})),
                         "ValidationError", std::string("Invalid date '") + bad + "': expected YYYY-MM-DD"))
        << bad;
  // When the new name equals the old one, the command returns it without needing the folder: it
  // does not exist, yet no FileNotFound comes back and nothing is made.
  EXPECT_EQ(ok("rename_consultation", where({{"consultation", "Consultation_1999-01-01"}, {"newDate", "1999-01-01"}})),
            "Consultation_1999-01-01");
  EXPECT_FALSE(fs::exists(episode() / "Consultation_1999-01-01"));
  EXPECT_TRUE(is_error(call("rename_consultation", where({{"consultation", "Consultation_2024-05-01"}, {"newDate", "2024-06-01"}})),
                       "ValidationError", "A consultation for 2024-06-01 already exists in this episode"));
  EXPECT_TRUE(fs::exists(episode() / "Consultation_2024-05-01" / "note.md"));
  EXPECT_TRUE(is_error(call("rename_consultation", where({{"consultation", "Consultation_2020-01-01"}, {"newDate", "2024-07-01"}})),
                       "FileNotFound", "Consultation folder 'Consultation_2020-01-01' not found"));
  // The pattern of digits and hyphens is checked, not the calendar, so month 13 and day 45 pass.
  // The folder moves with its contents.
  EXPECT_EQ(ok("rename_consultation", where({{"consultation", "Consultation_2024-05-01"}, {"newDate", "2024-13-45"}})),
            "Consultation_2024-13-45");
  EXPECT_EQ(slurp(episode() / "Consultation_2024-13-45" / "note.md"), "n");
  EXPECT_FALSE(fs::exists(episode() / "Consultation_2024-05-01"));
}

TEST_F(Consultations, ListAndDeleteFiles) {
  json at = where({{"consultation", "Consultation_2024-05-01"}});
  // A consultation that has no folder lists as empty instead of failing, and listing does not
  // create it.
  EXPECT_EQ(ok("get_consultation_files", at), json::array());
  EXPECT_FALSE(fs::exists(episode()));
  fs::path dir = episode() / "Consultation_2024-05-01";
  for (const char* f : {"b.pdf", "B.pdf", "a.md", ".DS_Store"}) spit(dir / f, "x");
  fs::create_directories(dir / "sub");
  EXPECT_EQ(ok("get_consultation_files", at), json::array({"B.pdf", "a.md", "b.pdf"}));
  json del = at;
  del["filename"] = "b.pdf";
  ok("delete_consultation_file", del);
  EXPECT_FALSE(fs::exists(dir / "b.pdf"));
  EXPECT_TRUE(is_error(call("delete_consultation_file", del), "FileNotFound", "File 'b.pdf' not found"));
  del["filename"] = "sub";
  EXPECT_FALSE(call("delete_consultation_file", del).ok);
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  del["filename"] = "";
  EXPECT_TRUE(is_error(call("delete_consultation_file", del), "ValidationError", "Filename cannot be empty"));
}

class Uploads : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    sources = root / "outside";
    fs::create_directories(sources);
    fs::create_directories(root / "Jan" / "Lab");
  }
  fs::path source(const std::string& name, std::string_view text = "data") {
    spit(sources / name, text);
    return sources / name;
  }
  json upload_to_specialty(const fs::path& src) {
    return ok("upload_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"sourcePath", src.string()}});
  }
  fs::path sources;
};

TEST_F(Uploads, StoredNamesTakeTheDateAndACounter) {
  const std::string d = commands::specialties::local_date_text();
  struct Case {
    std::string source;
    std::vector<std::string> stored;
  } cases[] = {
      {"scan.pdf", {d + "_scan.pdf", d + "_scan (1).pdf", d + "_scan (2).pdf"}},
      {"README", {d + "_README", d + "_README_1"}},
      {"notes.", {d + "_notes.", d + "_notes_1"}},
      {"archive.tar.gz", {d + "_archive.tar.gz", d + "_archive.tar (1).gz"}},
      {".profile", {d + "_.profile", d + "_.profile_1"}},
  };
  for (const auto& c : cases) {
    fs::path src = source(c.source, "contents of " + c.source);
    for (const auto& expected : c.stored) {
      EXPECT_EQ(upload_to_specialty(src), expected);
      EXPECT_EQ(slurp(root / "Jan" / "Lab" / expected), "contents of " + c.source);
    }
    EXPECT_EQ(slurp(src), "contents of " + c.source) << "the source stays";
  }
}

TEST_F(Uploads, TakenNamesIncludeFoldersAndDanglingLinks) {
  const std::string d = commands::specialties::local_date_text();
  fs::path dir = root / "Jan" / "Lab";
  fs::path elsewhere = root / "elsewhere.pdf";
  // The first name is held by a link to a missing file, the second by a folder, so the upload gets
  // ` (2)`. A test for existence that follows links would call the first name free, and the copy
  // could land in elsewhere.pdf.
  fs::create_symlink(elsewhere, dir / (d + "_scan.pdf"));
  fs::create_directories(dir / (d + "_scan (1).pdf"));
  EXPECT_EQ(upload_to_specialty(source("scan.pdf")), d + "_scan (2).pdf");
  EXPECT_FALSE(fs::exists(elsewhere)) << "nothing is written through the link";
}

TEST_F(Uploads, ConcurrentUploadsOfOneNameEachGetTheirOwnFile) {
  constexpr int kUploads = 12;
  std::vector<fs::path> srcs;
  // One folder per source lets all twelve files be called scan.pdf while their contents differ, so
  // a copy overwritten by another upload shows up in the last check.
  for (int i = 0; i < kUploads; ++i) {
    fs::create_directories(sources / std::to_string(i));
    spit(sources / std::to_string(i) / "scan.pdf", "copy " + std::to_string(i));
    srcs.push_back(sources / std::to_string(i) / "scan.pdf");
  }
  std::vector<std::string> stored(kUploads);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector sized beforehand, so no lock is needed. i is
  // captured by value because the loop goes on changing it.
  for (int i = 0; i < kUploads; ++i)
    threads.emplace_back([&, i] { stored[i] = upload_to_specialty(srcs[i]).get<std::string>(); });
  for (auto& t : threads) t.join();
  std::set<std::string> names(stored.begin(), stored.end());
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kUploads));
  for (int i = 0; i < kUploads; ++i) EXPECT_EQ(slurp(root / "Jan" / "Lab" / stored[i]), "copy " + std::to_string(i));
}

TEST_F(Uploads, FailuresAndTargetFolders) {
  fs::path missing = sources / "missing.pdf";
  EXPECT_TRUE(is_error(call("upload_specialty_file",
                            {{"patient", "Jan"}, {"specialtyName", "Radiology"}, {"sourcePath", source("a.pdf").string()}}),
                       "FileNotFound", "Specialty folder 'Radiology' not found for patient 'Jan'"));
  // A specialty folder is not made by an upload, unlike the consultation and attachment folders
  // below.
  EXPECT_FALSE(fs::exists(root / "Jan" / "Radiology"));

  json consult{{"patient", "Jan"}, {"specialty", "Lab"}, {"episode", "E1"}, {"consultation", "Consultation_2024-05-01"},
               {"sourcePath", missing.string()}};
  EXPECT_TRUE(is_error(call("upload_consultation_file", consult), "FileNotFound",
                       "Source file '" + missing.string() + "' not found"));
  // The consultation folder is made even though the source is missing, so a failed upload can
  // leave an empty folder.
  EXPECT_TRUE(fs::is_directory(root / "Jan" / "Lab" / "E1" / "Consultation_2024-05-01"));

  json attach{{"patient", "Jan"}, {"specialty", "Lab"}, {"episode", "E2"}, {"sourcePath", source("letter.pdf").string()}};
  std::string stored = ok("upload_episode_attachment", attach);
  EXPECT_EQ(stored, commands::specialties::local_date_text() + "_letter.pdf");
  EXPECT_EQ(slurp(root / "Jan" / "Lab" / "E2" / "Attachments" / stored), "data");

  attach["sourcePath"] = sources.string();
  auto folder = call("upload_episode_attachment", attach);
  EXPECT_FALSE(folder.ok) << "a folder is not a file to copy";
  // The count is still one, the letter stored above, so the failed copy left no partial file.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Jan" / "Lab" / "E2" / "Attachments"), fs::directory_iterator()), 1);

  // sourcePath still names a folder, so the ValidationError shows that the parts of the target are
  // checked before the source is copied.
  attach["episode"] = "a\\b";
  EXPECT_TRUE(is_error(call("upload_episode_attachment", attach), "ValidationError",
                       "Episode contains invalid path characters"));
  consult["consultation"] = "";
  EXPECT_TRUE(is_error(call("upload_consultation_file", consult), "ValidationError", "Consultation cannot be empty"));
}

}  // namespace
