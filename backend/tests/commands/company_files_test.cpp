// The organisation files under _meta/companies: stems, notes, the sweep, the
// lines on standard error, the legacy list and its conversion, and the
// deadline of an organisation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <gtest/gtest.h>

#include "commands/companies.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/vault_fs.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::commands::companies;
using orvane::testing::slurp;
using orvane::testing::spit;
namespace fs = std::filesystem;
namespace fm = orvane::modules::frontmatter;

namespace {

// Sets the name and the notes and leaves the other fields at their defaults.
CompanyMetadata org(std::string name, OptText notes = std::nullopt) {
  CompanyMetadata c;
  c.name = std::move(name);
  c.notes = std::move(notes);
  return c;
}

std::vector<std::string> names_of(const std::vector<CompanyMetadata>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.name);
  return out;
}

// A missing folder gives an empty list, so callers that care about the difference check for the
// folder separately. Sorting makes the result independent of the directory order.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Calls read_companies_file and write_companies_file directly, without the dispatcher, on a
// temporary vault of its own for each test.
class CompanyFiles : public ::testing::Test {
 protected:
  fs::path dir() const { return root / "_meta" / "companies"; }
  fs::path legacy() const { return root / "_meta" / "companies.json"; }
  void file(const std::string& name, const std::string& text) { spit(dir() / name, text); }

  // A failed read is recorded as a failure and then gives an empty list, so the test can go on.
  // Tests that expect an error call read_companies_file themselves.
  std::vector<CompanyMetadata> read() {
    auto r = read_companies_file(root);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::vector<CompanyMetadata>();
  }
  // A failing ASSERT leaves just this helper; the calling test continues.
  void write(const std::vector<CompanyMetadata>& list) {
    auto s = write_companies_file(root, list);
    ASSERT_TRUE(s) << s.error().display();
  }
  // What a call writes to standard error.
  template <class F>
  std::string stderr_of(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }

  // Has to stay declared before root, which is initialised from its path.
  test_support::TempDir vault;
  const fs::path root = vault.path();
};

TEST_F(CompanyFiles, StemsAndTheFileForm) {
  write({org("Acme", "line"), org("ACME", "x\n"), org("???", "x\n\n\n"), org("Acme-2"), org("Beta", "")});
  EXPECT_EQ(files_in(dir()), (std::vector<std::string>{"acme-2-2.md", "acme-2.md", "acme.md", "beta.md", "untitled.md"}));
  // The notes are written as the body, so the notes key in the front matter is null even when
  // there are notes. The body gets a final newline if it has none.
  EXPECT_EQ(slurp(dir() / "acme.md"),
            "---\nname: Acme\norganization_type: client\nreferral_type: direct\nreferral_agency_name: null\n"
            "notes: null\ndepartments: null\ndeadline_hours: null\ncare_types: null\nprofessionals: null\n"
            "contact: null\naverage_wait_time_days: null\naccepts_bedrijfsarts_referral: null\n"
            "insurance_notes: null\n---\n\nline\n");
  EXPECT_TRUE(slurp(dir() / "acme-2.md").ends_with("---\n\nx\n"));
  EXPECT_TRUE(slurp(dir() / "untitled.md").ends_with("---\n\nx\n\n\n"));
  EXPECT_TRUE(slurp(dir() / "beta.md").ends_with("---\n\n"));

  auto list = read();
  auto got = names_of(list);
  // Sorted by bytes here, because this test is about the contents and not about the order of the
  // reader.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"???", "ACME", "Acme", "Acme-2", "Beta"}));
  for (const auto& c : list) {
    if (c.name == "Acme") EXPECT_EQ(c.notes, "line");
    // Trailing newlines are stripped on reading, so three of them become none, and empty notes
    // come back as no notes at all.
    if (c.name == "???") EXPECT_EQ(c.notes, "x");
    if (c.name == "Beta" || c.name == "Acme-2") EXPECT_EQ(c.notes, std::nullopt);
  }
}

// Text in the body wins over the notes key, which is used when the body is blank. Trailing
// newlines are stripped but a carriage return stays, as in "y\r". When both places are empty there
// are no notes.
TEST_F(CompanyFiles, NotesFromBodyOrFrontMatter) {
  const std::string head = "---\nname: A\nnotes: x\n---\n";
  struct {
    std::string text;
    OptText notes;
  } cases[] = {
      {head + "\n", "x"},
      {head + "\ny\n\n", "y"},
      {head + "\ny\r\n", "y\r"},
      {"---\nname: A\nnotes: ''\n---\n\n\n\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // Overwrites the same file each round, so the list holds exactly one organisation.
    file("a.md", c.text);
    auto list = read();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].notes, c.notes) << c.text;
  }
}

TEST_F(CompanyFiles, SortsByLowerCasedNameAndKeepsTheListingOrderForTies) {
  // Compared without lower-casing, Emile would come before b. The accented name comes last because
  // its first byte is greater than any ASCII letter.
  write({org("b"), org("A"), org("\xc3\xa9mile"), org("Emile")});
  EXPECT_EQ(names_of(read()), (std::vector<std::string>{"A", "b", "Emile", "\xc3\xa9mile"}));

  fs::remove_all(dir());
  // The three names are equal once lower-cased, so nothing but the order of the listing can decide
  // between them.
  file("one.md", "---\nname: ACME\n---\n");
  file("two.md", "---\nname: Acme\n---\n");
  file("three.md", "---\nname: acme\n---\n");
  std::vector<std::string> listed;
  // Takes the order from the vault's list function, since it depends on the file system and cannot
  // be written down as a fixed expectation.
  auto listing = modules::vault::vault_fs::list(dir());
  ASSERT_TRUE(listing);
  for (const auto& e : *listing) listed.push_back(e.raw);
  std::map<std::string, std::string> name_of{{"one.md", "ACME"}, {"two.md", "Acme"}, {"three.md", "acme"}};
  std::vector<std::string> want;
  for (const auto& f : listed) want.push_back(name_of[f]);
  EXPECT_EQ(names_of(read()), want);
}

// A file that cannot be parsed must cost neither the other organisations nor itself: reading
// reports it and goes on, writing reports it and leaves it on disk.
TEST_F(CompanyFiles, MalformedFilesAreReportedAndKept) {
  write({org("Acme")});
  file("README.md", "no front matter\n");
  // The extension has to be .md in lower case, so this file is passed over without a message, and
  // so is notes.txt.
  file("Notes.MD", "x");
  file("notes.txt", "x");
  file("bad.md", "---\nname: [x\n---\n");
  // A folder with a matching name. The reader passes over it silently, while the writer names it
  // among the entries it does not sweep.
  fs::create_directories(dir() / "x.md");
  const std::string readme = (dir() / "README.md").string();

  std::string err = stderr_of([&] { EXPECT_EQ(names_of(read()), std::vector<std::string>{"Acme"}); });
  EXPECT_NE(err.find("[Companies] Skipping malformed file \"" + readme + "\": Frontmatter missing in " + readme + "\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[Companies] Skipping malformed file \"" + (dir() / "bad.md").string() +
                     "\": Invalid YAML frontmatter in "),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Notes.MD"), std::string::npos);
  EXPECT_EQ(err.find("x.md"), std::string::npos);

  // Writing removes files of organisations that are no longer listed. A file it cannot read has no
  // known name to check against the list, so it stays and is reported.
  err = stderr_of([&] { write({org("Acme"), org("Beta")}); });
  for (const char* name : {"README.md", "bad.md", "x.md"})
    EXPECT_NE(err.find(std::string("[Companies] NOT sweeping unparseable file \"") + name +
                       "\" \u2014 fix its frontmatter to re-list it.\n"),
              std::string::npos)
        << err;
  EXPECT_EQ(err.find("notes.txt"), std::string::npos);
  EXPECT_EQ(files_in(dir()),
            (std::vector<std::string>{"Notes.MD", "README.md", "acme.md", "bad.md", "beta.md", "notes.txt", "x.md"}));
}

TEST_F(CompanyFiles, AStemHeldByAHandEditedFileIsTaken) {
  // The broken file holds the stem Acme would get. Writing there would destroy the hand-written
  // text, so the organisation moves on to acme-2.
  file("acme.md", "---\nname: [broken\n---\nhand-written notes\n");
  const std::string kept = slurp(dir() / "acme.md");
  std::string err = stderr_of([&] { write({org("Acme")}); });
  EXPECT_EQ(slurp(dir() / "acme.md"), kept);
  EXPECT_TRUE(fs::exists(dir() / "acme-2.md"));
  EXPECT_NE(err.find("NOT sweeping unparseable file \"acme.md\""), std::string::npos) << err;
  // The next write finds its own file again and leaves the hand-edited one.
  write({org("Acme", "n")});
  EXPECT_EQ(files_in(dir()), (std::vector<std::string>{"acme-2.md", "acme.md"}));
  EXPECT_EQ(slurp(dir() / "acme.md"), kept);
}

TEST_F(CompanyFiles, TheSweepFollowsRenamesAndEmptyLists) {
  write({org("Acme"), org("Beta")});
  auto list = read();
  // The list is sorted, so the first entry is Acme. No entry leads to acme.md after this, and the
  // next write removes that file.
  list[0].name = "Zeta";
  write(list);
  EXPECT_EQ(files_in(dir()), (std::vector<std::string>{"beta.md", "zeta.md"}));
  // Writing an empty list also has to remove the legacy file; otherwise the next read would
  // convert it and bring Old back.
  spit(legacy(), R"({"companies": [{"name": "Old"}]})");
  write({});
  EXPECT_EQ(files_in(dir()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_TRUE(read().empty());
}

TEST_F(CompanyFiles, TreesDeeperThanTheReaderTakesAreRefused) {
  auto tree = [](std::size_t levels) {
    DepartmentNode root{"L1", {}};
    // Points at the deepest node so far. Each node gets a single child, so no vector holding an
    // earlier node grows again and the pointer stays valid.
    DepartmentNode* at = &root;
    for (std::size_t i = 2; i <= levels; ++i) {
      at->children.push_back({"L" + std::to_string(i), {}});
      at = &at->children.back();
    }
    return std::vector<DepartmentNode>{root};
  };
  CompanyMetadata deep = org("Deep");
  // Every level adds a list and a record, so 63 levels already make 126 nested containers, and
  // these still have to survive a write and a read.
  deep.departments = tree(63);
  write({deep});
  auto list = read();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].departments, deep.departments);

  deep.departments = tree(5000);
  // Called directly because the write helper expects success.
  auto s = write_companies_file(root, {deep});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), ErrorKind::ValidationError);
  // The refused write leaves the organisation stored before it in place.
  EXPECT_EQ(read().size(), 1u);
}

// ---- the legacy list ----------------------------------------------------

TEST_F(CompanyFiles, TheLegacyListIsConvertedOnce) {
  spit(legacy(), R"({"companies": [{"name": "B", "notes": "nb"}, {"name": "A"}], "version": 2})");
  // The read that converts returns the order of the legacy list. The next read takes the records
  // from the folder and sorts them, which gives A before B.
  EXPECT_EQ(names_of(read()), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(files_in(dir()), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_FALSE(fs::exists(legacy()));
  // Lists the whole _meta folder, so a staging folder left behind would show up as well.
  EXPECT_EQ(files_in(root / "_meta"), std::vector<std::string>{"companies"});
  auto list = read();
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(list[1].notes, "nb");
}

TEST_F(CompanyFiles, ALegacyListThatDoesNotParseFailsEveryRead) {
  // An outer array is accepted when its first element is the list of companies, as the last text
  // of this test shows. In these texts that element is missing or is a company itself, or the JSON
  // is incomplete.
  for (const char* text : {"[]", R"([{"name":"A"}])", R"([{"name":"A"},{"name":"B"}])", "{"}) {
    spit(legacy(), text);
    auto r = read_companies_file(root);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), ErrorKind::ParseError) << text;
    // The legacy file is the one copy of the data, so a failed read has to keep it. No folder is
    // created either, and the next read meets the same error again.
    EXPECT_TRUE(fs::exists(legacy()));
    EXPECT_FALSE(fs::exists(dir()));
  }
  spit(legacy(), R"([[{"name":"A"}]])");
  EXPECT_EQ(names_of(read()), std::vector<std::string>{"A"});
}

TEST_F(CompanyFiles, ALegacyListBesideTheFolder) {
  // Every legacy name in the folder already: the legacy file goes.
  write({org("A")});
  spit(legacy(), R"({"companies": [{"name": "A", "notes": "old"}]})");
  auto list = read();
  EXPECT_EQ(names_of(list), std::vector<std::string>{"A"});
  // The record in the folder wins over the legacy one; the notes "old" are not merged in.
  EXPECT_EQ(list[0].notes, std::nullopt);
  EXPECT_FALSE(fs::exists(legacy()));

  // A conversion cut short after some files: the rest is carried over.
  spit(legacy(), R"({"companies": [{"name": "C"}, {"name": "A"}, {"name": "B"}]})");
  // A is already in the folder, so C and B are added. This time the result is sorted, unlike a
  // conversion that starts from an empty folder.
  EXPECT_EQ(names_of(read()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(files_in(dir()), (std::vector<std::string>{"a.md", "b.md", "c.md"}));

  // Only malformed files in the folder: converted beside them.
  fs::remove_all(dir());
  file("README.md", "notes\n");
  spit(legacy(), R"({"companies": [{"name": "Readme"}, {"name": "X"}]})");
  std::string err = stderr_of([&] { EXPECT_EQ(names_of(read()), (std::vector<std::string>{"Readme", "X"})); });
  EXPECT_NE(err.find("Skipping malformed file"), std::string::npos);
  // The stem readme differs from README just in case. Both files can exist side by side where the
  // file system tells upper and lower case apart.
  EXPECT_EQ(files_in(dir()), (std::vector<std::string>{"README.md", "readme.md", "x.md"}));
  EXPECT_FALSE(fs::exists(legacy()));
}

// Fails the creation of the `fail_at`-th file below a staging folder.
int g_fail_at = 0;
// Global, like the number above, because the hook is a plain function pointer and cannot capture
// any state.
int g_creations = 0;

// Resets the counter on construction and puts the real operations back on destruction. Two of
// these must not be alive together, since they would share the counter and the hook.
struct FailingCreation {
  explicit FailingCreation(int at) {
    g_fail_at = at;
    g_creations = 0;
    fm::detail::file_ops().open = +[](int dir, const char* name, int flags, unsigned mode) {
      // The counter comes last in the condition, so it moves on only for files created below a
      // staging folder. With fail_at 3, two organisations are staged and the third fails.
      if ((flags & O_CREAT) && test_support::folder_of_fd(dir).find(".companies-staging-") != std::string::npos &&
          ++g_creations == g_fail_at) {
        errno = EACCES;
        return -1;
      }
      return ::openat(dir, name, flags, static_cast<mode_t>(mode));
    };
  }
  ~FailingCreation() { fm::detail::file_ops() = fm::detail::real_file_ops(); }
};

// The new files are first written to a staging folder, so a failure on any of the four must leave
// the legacy list intact and nothing half-converted in view.
TEST_F(CompanyFiles, AnInterruptedConversionLosesNothing) {
  const std::string list = R"({"companies": [{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"}]})";
  // Covers both starting points: no companies folder yet, and a folder that already holds a
  // hand-written file which has to survive.
  for (bool beside_a_file : {false, true}) {
    for (int k = 1; k <= 4; ++k) {
      fs::remove_all(root / "_meta");
      if (beside_a_file) file("README.md", "hand-written\n");
      spit(legacy(), list);
      {
        // Ends with this block, so the checks and the second read below run with the real file
        // operations.
        FailingCreation inject(k);
        auto r = read_companies_file(root);
        ASSERT_FALSE(r) << k;
        EXPECT_EQ(r.error().kind(), ErrorKind::FileWriteError) << r.error().display();
      }
      SCOPED_TRACE(::testing::Message() << "at " << k << (beside_a_file ? " beside a file" : ""));
      EXPECT_EQ(slurp(legacy()), list);
      // Not one of the files staged before the failure may have reached the companies folder.
      EXPECT_EQ(files_in(dir()), beside_a_file ? std::vector<std::string>{"README.md"} : std::vector<std::string>{});
      // Shows that the staging folder was cleaned up, and that the companies folder exists only
      // where the README put it there.
      std::vector<std::string> meta = files_in(root / "_meta");
      EXPECT_EQ(meta, beside_a_file ? (std::vector<std::string>{"companies", "companies.json"})
                                    : std::vector<std::string>{"companies.json"});
      // With the hook gone, the same read completes the conversion from the untouched legacy list.
      auto again = read_companies_file(root);
      ASSERT_TRUE(again) << again.error().display();
      EXPECT_EQ(names_of(*again), (std::vector<std::string>{"A", "B", "C", "D"}));
      EXPECT_FALSE(fs::exists(legacy()));
    }
  }
}

// The company's own hours come first, and even 0 counts as set. Otherwise an arbodienst referral
// takes the hours of the agency it names, and 48 is the fallback.
TEST(CompanyDeadline, ResolvesThroughTheArbodienst) {
  auto agency = [](std::string name, std::optional<std::uint32_t> hours,
                   OrganizationType type = OrganizationType::Arbodienst) {
    CompanyMetadata c;
    c.name = std::move(name);
    c.organization_type = type;
    c.deadline_hours = hours;
    return c;
  };
  auto referred = [](ReferralType type, OptText agency_name, std::optional<std::uint32_t> hours = std::nullopt) {
    CompanyMetadata c;
    c.name = "Client";
    c.referral_type = type;
    c.referral_agency_name = std::move(agency_name);
    c.deadline_hours = hours;
    return c;
  };
  // The order matters, because the first matching arbodienst decides. North Health gives 24 and
  // not the 36 of the later spelling; the first Empty has no hours, so the result is 48 although
  // the second one has 12.
  std::vector<CompanyMetadata> all{agency("North Health", 24, OrganizationType::Client),
                                   agency("North Health", 24), agency("NORTH HEALTH", 36), agency("Empty", {}),
                                   agency("Empty", 12)};
  // The agency name is compared without regard to case and after trimming, which includes the
  // no-break space written as \xc2\xa0. A blank, missing or unknown name ends at 48.
  struct {
    CompanyMetadata company;
    std::uint32_t hours;
  } cases[] = {
      {referred(ReferralType::Direct, "North Health", 0), 0},
      {referred(ReferralType::Direct, "North Health"), 48},
      {referred(ReferralType::Other, "North Health"), 48},
      {referred(ReferralType::Arbodienst, std::nullopt), 48},
      {referred(ReferralType::Arbodienst, " \t"), 48},
      {referred(ReferralType::Arbodienst, "  north health\xc2\xa0"), 24},
      {referred(ReferralType::Arbodienst, "Empty"), 48},
      {referred(ReferralType::Arbodienst, "Nobody"), 48},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_deadline_hours(c.company, all), c.hours) << c.company.referral_agency_name.value_or("-");
}

}  // namespace
