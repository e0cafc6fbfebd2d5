#include "commands/reports.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace orvane;
using orvane::commands::reports::get_reports_dir;
using orvane::commands::reports::validate_path_segment;

TEST(ValidatePathSegment, AcceptsAndRefuses) {
  const std::string invalid = "Patient name contains invalid path characters";
  struct Case {
    std::string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"", "Patient name cannot be empty"},
      {"..", invalid},
      {"...", invalid},
      {"a..b", invalid},
      {"x..", invalid},
      {"a/b", invalid},
      {"a\\b", invalid},
      {"/", invalid},
      // "." alone is the folder itself: deleting the person "." would delete the vault.
      {".", invalid},
      {std::string("a\0b", 3), invalid},
      {"line\nbreak", invalid},
      {"tab\there", invalid},
      {"\x7f", invalid},
      // C1 controls, and the bidirectional controls that make a name show a false extension.
      {"a\xc2\x85" "b", invalid},
      {"\xc2\x9f", invalid},
      {"report\xe2\x80\xae" "ftp.exe", invalid},
      {"\xe2\x80\xaa", invalid},
      {"x\xe2\x81\xa6", invalid},
      {"x\xe2\x81\xa9", invalid},
      // Invisible characters and line breaks: two names that look alike.
      {"Ann\xe2\x80\x8b" "Evil", invalid},  // U+200B zero width space
      {"a\xe2\x80\x8e", invalid},            // U+200E left-to-right mark
      {"a\xe2\x80\x8f", invalid},            // U+200F right-to-left mark
      {"a\xd8\x9c", invalid},                 // U+061C Arabic letter mark
      {"\xef\xbb\xbf" "Ann", invalid},       // U+FEFF byte order mark
      {"An\xc2\xad" "n", invalid},            // U+00AD soft hyphen
      {"line\xe2\x80\xa8" "sep", invalid},   // U+2028, Zl
      {"para\xe2\x80\xa9" "sep", invalid},   // U+2029, Zp
      {"zw\xe2\x80\x8d" "j", invalid},       // U+200D zero width joiner
      {"\xe2\x81\xa5", invalid},             // U+2065: unassigned, default ignorable
      {"x\xe1\x85\x9f", invalid},            // U+115F Hangul choseong filler (Lo, ignorable)
      {"a\xf3\xa0\x80\x81", invalid},       // U+E0001 language tag
      {"\xe2\xa0\x80", invalid},             // U+2800 braille pattern blank (So)
      {"Ann\xe2\xa0\x80" "Evil", invalid},
      {"\xe2\xa0\x81\xe2\xa3\xbf", ""},   // U+2801, U+28FF: braille that shows
      {"\xc2\xa0nbsp", ""},
      {"dash\xe2\x80\x94", ""},
      {"\xe2\x80\x83" "em space", ""},       // visible width: Zs
      {"Ann Evil", ""},
      {"\xe6\x9d\xb1\xe4\xba\xac", ""},   // CJK
      {"\xd9\x85\xd8\xad\xd9\x85\xd8\xaf", ""},  // Arabic letters
      {"bad\xff" "byte", ""},                  // not UTF-8: passed as before
      // Reserved folders are reached through person and specialty names only.
      {"_meta", "Patient name must not start with '_'"},
      {"a_b_", ""},
      {".hidden", ""},
      {" ", ""},
      {"  Jan Jansen  ", ""},
      {"Jan: de Vries (1970-01-01)", ""},
      {"Zoë Ünal", ""},
      {"a.b.c", ""},
  };
  for (const auto& c : cases) {
    auto r = validate_path_segment(c.value, "Patient name");
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.value;
    } else {
      ASSERT_FALSE(r.has_value()) << c.value;
      EXPECT_EQ(r.error().kind(), ErrorKind::ValidationError);
      EXPECT_EQ(r.error().text(), c.error) << c.value;
    }
  }
  EXPECT_EQ(validate_path_segment("a/b", "Case ID").error().text(), "Case ID contains invalid path characters");
  EXPECT_TRUE(validate_path_segment("_notes.md", "Filename"));
  EXPECT_EQ(validate_path_segment("_cases", "Specialty name").error().text(), "Specialty name must not start with '_'");
}

TEST(GetReportsDir, GivenPathsMustBeAbsoluteAndNeitherRootNorHomeNorAbove) {
  orvane::test_support::TempDir home;
  const char* saved = std::getenv("HOME");
  std::string saved_home = saved ? saved : "";
  ::setenv("HOME", home.path().c_str(), 1);
  std::filesystem::create_directories(home / "vault");
  std::filesystem::create_directories(home / "..vault");
  AppHandle app;
  app.state().data_dir_override = "/data/app";
  const std::string h = home.path().string();
  const std::string dots = "Vault path must not contain '..' components";
  const std::string relative = "Vault path must be absolute";
  const std::string wide = "Vault path must not be the file-system root, the home folder or a folder above it";
  const std::string above = home.path().parent_path().string();
  struct Case {
    std::string path;
    std::string error;  // empty: accepted as given
  } cases[] = {
      {"/Users/x/../vault", dots},
      {"../vault", dots},
      {"vault/..", dots},
      {h + "/vault/..", dots},
      {"relative/vault", relative},
      {" /spaced ", relative},
      {"a..b/x..", relative},
      {"/does/not/exist/anywhere", ""},
      {"/", wide},
      {"//", wide},
      {h, wide},
      {h + "/", wide},
      {h + "/./", wide},
      // Deleting the person named as the home folder would delete it.
      {above, wide},
      {above + "/", wide},
      {h + "/vault/../..", dots},
      {h + "/vault", ""},
      {h + "/vault/", ""},
      {h + "/..vault", ""},
      // Cut at the NUL, the text would name the vault; whole, another folder.
      {h + "/vault" + std::string("\0/etc", 5), "Vault path must not contain a NUL character"},
      {std::string("\0", 1), "Vault path must not contain a NUL character"},
  };
  for (const auto& c : cases) {
    auto r = get_reports_dir(app, c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().text();
      EXPECT_EQ(r->string(), c.path);
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), OrvaneError::validation(c.error)) << c.path << ": " << r.error().text();
    }
  }
  if (saved) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
}

TEST(GetReportsDir, DefaultVault) {
  AppHandle app;
  app.state().data_dir_override = "/data/app";
  for (const auto& none : {std::optional<std::string>{}, std::optional<std::string>{""}})
    EXPECT_EQ(get_reports_dir(app, none).value(), std::filesystem::path("/data/app/reports"));

  // `--vault` replaces the default, never a path the command names.
  orvane::test_support::TempDir other;
  app.state().default_vault = "/chosen/vault";
  EXPECT_EQ(get_reports_dir(app, std::nullopt).value(), std::filesystem::path("/chosen/vault"));
  EXPECT_EQ(get_reports_dir(app, std::string("")).value(), std::filesystem::path("/chosen/vault"));
  EXPECT_EQ(get_reports_dir(app, other.path().string()).value(), other.path());
}

TEST(GetReportsDir, UnresolvableDataFolder) {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string saved_home = home ? home : "", saved_xdg = xdg ? xdg : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  auto r = get_reports_dir(AppHandle{}, std::nullopt);
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
  if (xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::AppDataError);
}

namespace vault = orvane::modules::vault;

// Names are checked in address order, each with its own label; the first bad
// one is the error. A built address only joins its names.
TEST(VaultAddress, ChecksNamesOnceInOrder) {
  struct Case {
    std::string patient, specialty, episode, file;
    std::string error;  // empty: built
  } cases[] = {
      {"Jan", "Occupational Medicine", "2024 back pain", "note.md", ""},
      {"", "", "", "", "Patient name cannot be empty"},
      {"..", "", "", "", "Patient name contains invalid path characters"},
      {"Jan", "a/b", "", "", "Specialty contains invalid path characters"},
      {"_meta", "S", "E", "f", "Patient name must not start with '_'"},
      {"Jan", "_cases", "E", "f", "Specialty must not start with '_'"},
      {"Jan", "S", "_E", "_f", ""},
      {"Jan", "Cardiology", "", "..", "Episode cannot be empty"},
      {"Jan", "Cardiology", ".", "x", "Episode contains invalid path characters"},
      {"Jan", "Cardiology", "E1", "", "Filename cannot be empty"},
      {"Jan", "Cardiology", "E1", "a\\b", "Filename contains invalid path characters"},
  };
  const std::filesystem::path root = "/vault";
  for (const auto& c : cases) {
    auto at = vault::EpisodeAddress::from_args(c.patient, c.specialty, c.episode);
    auto file = at ? at->file({c.file, vault::label::filename}) : std::unexpected(at.error());
    if (!c.error.empty()) {
      ASSERT_FALSE(file) << c.error;
      EXPECT_EQ(file.error(), OrvaneError::validation(c.error));
      continue;
    }
    ASSERT_TRUE(file) << file.error().display();
    EXPECT_EQ(at->dir(root), root / c.patient / c.specialty / c.episode);
    EXPECT_EQ(file->path(root), root / c.patient / c.specialty / c.episode / c.file);
    EXPECT_EQ(file->name(), c.file);
    EXPECT_EQ(at->specialty_address().dir(root), root / c.patient / c.specialty);
    EXPECT_EQ(at->person_address().dir(root), root / c.patient);
  }
}

TEST(VaultAddress, LabelsAndRootOrder) {
  auto s = vault::SpecialtyAddress::from_args({"Jan", vault::label::patient}, {"", vault::label::specialty_name});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "Specialty name cannot be empty");

  // The names fail before the vault path is looked at; a good address under
  // a bad vault path fails on the path.
  AppHandle app;
  auto at = vault::PersonAddress::from_args("Jan").value();
  EXPECT_EQ(vault::resolve(app, std::string("/v/../w"), at).error(),
            OrvaneError::validation("Vault path must not contain '..' components"));
  orvane::test_support::TempDir v;
  EXPECT_EQ(vault::resolve(app, v.path().string(), at).value(), v.path() / "Jan");
  auto consult = vault::EpisodeAddress::from_args("Jan", "S", "E")
                     .value()
                     .file({"Consultation_2024-01-02", vault::label::consultation})
                     .value();
  EXPECT_EQ(consult.file({"n.md", vault::label::filename}).value().path("/v"),
            std::filesystem::path("/v/Jan/S/E/Consultation_2024-01-02/n.md"));
  EXPECT_EQ(consult.file({"", vault::label::filename}).error().text(), "Filename cannot be empty");
}
