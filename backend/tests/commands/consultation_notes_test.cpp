/*
 * Saves and reads consultation notes through the command table, inside a vault folder that the
 * fixture provides. A save returns the file name it used, and the tests pass that name to the read
 * command or open the file directly to see its header. Files are also planted by hand to stand for
 * taken names, damaged headers and unreadable bytes. The line reader that takes over when a header
 * is not valid YAML is tested on its own as well.
 */
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;
namespace sp = orvane::commands::specialties;

namespace {

// at and dir spell the same patient, specialty, episode and consultation. They must change
// together, or files planted with spit would lie where the commands do not look.
class Notes : public VaultTest {
 protected:
  // The values in extra win over the defaults, which lets a test swap in a bad specialty.
  json at(json extra = json::object()) {
    json a{{"patient", "Jan"}, {"specialty", "Lab"}, {"episode", "E1"}, {"consultation", "Consultation_2024-05-01"}};
    a.update(extra);
    return a;
  }
  fs::path dir() const { return root / "Jan" / "Lab" / "E1" / "Consultation_2024-05-01"; }
  // An empty filename asks for a new note with a generated name. Any other name is written to as
  // given.
  std::string save(const std::string& filename, const std::string& title, const std::string& content) {
    return ok("save_consultation_note", at({{"filename", filename}, {"title", title}, {"content", content}}));
  }
  json read(const std::string& filename) { return ok("read_consultation_note", at({{"filename", filename}})); }
};

// The fraction may be missing or have 3, 6 or 9 digits, and the offset must be numeric, so a
// closing Z does not match.
const std::regex kRfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)");

// The key must match up to its colon, so titles is passed over when title is wanted. One pair of
// outer quotes is taken off but escapes stay as written, and a lone quote is kept as the value.
// Without an opening fence nothing is found.
TEST(NoteLineReader, ReadsOneKeyPerLine) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"---\ntitle: A\n---\n", "title", "A"},
      {"---\ntitles: B\ntitle:x\n---\n", "title", "x"},
      {"---\r\n   title:   spaced  \r\n---\r\n", "title", "spaced"},
      {"---\ntitle: \"q\\\"x\"\n---\n", "title", "q\\\"x"},
      {"---\ntitle: 'a'\n---\n", "title", "a"},
      {"---\ntitle: \"\n---\n", "title", "\""},
      {"---\ntitle: |\n  block\n---\n", "title", "|"},
      {"---\nother: 1\n---\n", "title", std::nullopt},
      {"title: no fence\n", "title", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sp::parse_note_frontmatter_field(c.text, c.key), c.value) << c.text;
}

TEST_F(Notes, NewNoteNameAndHeader) {
  std::string name = save("", "Knee pain", "First line");
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d_\d{4}_knee-pain\.md)"))) << name;
  json note = read(name);
  EXPECT_EQ(note["title"], "Knee pain");
  EXPECT_EQ(note["content"], "First line");
  // Equal stamps on a first save mean that the clock was read once for both.
  EXPECT_EQ(note["created"], note["updated"]);
  EXPECT_TRUE(std::regex_match(note["created"].get<std::string>(), kRfc3339)) << note["created"];
  std::string text = slurp(dir() / name);
  EXPECT_TRUE(text.starts_with("---\ntitle: Knee pain\ncreated: ")) << text;
  EXPECT_TRUE(text.ends_with("\n---\n\nFirst line")) << text;

  // A title with no character fit for a file name falls back to the word note.
  EXPECT_TRUE(save("", "!!!", "").ends_with("_note.md"));
}

TEST_F(Notes, NewNoteNeverReplacesATakenName) {
  // Occupy every name the clock could give in this minute and the next.
  for (int m = 0; m < 2; ++m) {
    std::time_t t = std::time(nullptr) + 60 * m;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M", &tm);
    spit(dir() / (std::string(stamp) + "_knee.md"), "old");
    // 00 to 61 reaches past 59, so a leap second in the clock does not open a free name.
    for (int s = 0; s < 62; ++s) {
      char sec[12];
      std::snprintf(sec, sizeof sec, "%02d", s);
      spit(dir() / (std::string(stamp) + "_knee-" + sec + ".md"), "old");
    }
  }
  std::string name = save("", "Knee", "new");
  // With the plain name and the one with seconds both taken, the note gets the seconds and then a
  // counter that starts at 2.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d_\d{4}_knee-\d\d-2\.md)"))) << name;
  EXPECT_EQ(read(name)["content"], "new");
  for (const auto& e : fs::directory_iterator(dir()))
    if (e.path().filename() != name) {
      EXPECT_EQ(slurp(e.path()), "old") << e.path();
    }
}

TEST_F(Notes, SavingAgainKeepsCreatedOnly) {
  std::string name = save("", "First", "one");
  std::string created = read(name)["created"];
  // An unknown header key is dropped by the next save.
  std::string text = slurp(dir() / name);
  // The first four characters are the opening fence and its line break. They are cut off so that
  // the extra key can go in under a new fence.
  spit(dir() / name, "---\nextra: 1\n" + text.substr(4));
  // The clock has to move on between the saves, or the check that updated differs from created
  // could fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(save(name, "Second", "two"), name);
  json note = read(name);
  EXPECT_EQ(note["title"], "Second");
  EXPECT_EQ(note["content"], "two");
  EXPECT_EQ(note["created"], created);
  EXPECT_NE(note["updated"], created);
  EXPECT_FALSE(slurp(dir() / name).contains("extra"));

  spit(dir() / "plain.md", "no header");
  // The planted file has no created stamp to carry over, so the save treats it like a new note and
  // both stamps are equal.
  save("plain.md", "Plain", "text");
  json plain = read("plain.md");
  EXPECT_EQ(plain["created"], plain["updated"]);
}

// Each title is one that YAML could read as something else or that needs escaping. What was read
// is saved again twelve times, so quoting that adds or drops a character on each pass cannot go
// unnoticed.
TEST_F(Notes, TitlesSurviveManySaves) {
  const std::vector<std::string> titles = {
      "Patient's knee: left", "\"quoted\"", "'single'", "a: b #c", "~", "null", "true", "123", "- dash",
      "line1\nline2", "  padded  ", "[x]", "{y}", "é: ü", "", "key:", "#hash", "---", "tab\there",
      "back\\slash", "\x01 control", "sep\u2028x", "emoji 😀", "a\r\nb", "trailing:", "%percent", "@at",
      "!tag", "&anchor", "*alias", "? q", "yes", "0x1F", "1e3", ".inf", "2024-05-01"};
  for (const auto& title : titles) {
    SCOPED_TRACE(title);
    std::string name = save("", title, "body: " + title);
    for (int i = 0; i < 12; ++i) {
      json note = read(name);
      ASSERT_EQ(note["title"], title) << "after save " << i;
      save(name, note["title"], note["content"]);
    }
    EXPECT_EQ(read(name)["content"], "body: " + title);
  }
}

TEST_F(Notes, ReadingFallsBackToTheLineReaderAndStripsTheHeader) {
  // The second colon and the open bracket make this header invalid YAML, yet title and created are
  // still found line by line. The missing updated comes back as an empty string, not as an error.
  spit(dir() / "broken.md", "---\ntitle: a: b: c\n  bad: [\ncreated: \"x\"\n---\n\nbody");
  json broken = read("broken.md");
  EXPECT_EQ(broken["title"], "a: b: c");
  EXPECT_EQ(broken["created"], "x");
  EXPECT_EQ(broken["updated"], "");
  EXPECT_EQ(broken["content"], "body");

  spit(dir() / "bare.md", "\n\n  Text\n");
  json bare = read("bare.md");
  EXPECT_EQ(bare["title"], "");
  EXPECT_EQ(bare["created"], "");
  EXPECT_EQ(bare["content"], "\n\n  Text\n");

  // Behind a header all leading white space goes, the indent of the first text line included,
  // while trailing white space stays. The bare file above keeps both.
  spit(dir() / "indented.md", "---\ntitle: T\n---\n\n\n \t Text  \n");
  EXPECT_EQ(read("indented.md")["content"], "Text  \n");
}

TEST_F(Notes, Errors) {
  EXPECT_TRUE(is_error(call("read_consultation_note", at({{"filename", "nope.md"}})), "FileNotFound",
                       "Note 'nope.md' not found"));
  EXPECT_TRUE(is_error(call("read_consultation_note", at({{"filename", ""}})), "ValidationError",
                       "Filename cannot be empty"));
  // These two bytes are not valid UTF-8, so the file exists but cannot be read as text.
  spit(dir() / "binary.md", "\xff\xfe");
  EXPECT_EQ(call("read_consultation_note", at({{"filename", "binary.md"}})).value["type"], "FileReadError");
  // The patient folder is removed so that the folder found below can only have been made by the
  // refused save.
  fs::remove_all(root / "Jan");
  EXPECT_TRUE(is_error(call("save_consultation_note", at({{"filename", "../x"}, {"title", "T"}, {"content", ""}})),
                       "ValidationError", "Filename contains invalid path characters"));
  EXPECT_TRUE(fs::is_directory(dir())) << "the folder made before the check stays";
  // The content argument is left out here, which is refused as bad arguments and not as a
  // validation error.
  EXPECT_TRUE(is_invalid_args(call("save_consultation_note", at({{"filename", ""}, {"title", "T"}}))));
  EXPECT_TRUE(is_error(call("save_consultation_note", at({{"specialty", "a/b"}, {"filename", ""}, {"title", "T"}, {"content", ""}})),
                       "ValidationError", "Specialty contains invalid path characters"));
}

TEST_F(Notes, AnsweredBeforeDispatchReturns) {
  for (const char* name : {"save_consultation_note", "read_consultation_note"}) {
    bool answered = false;
    json args = at({{"filename", ""}, {"title", "T"}, {"content", ""}, {"vaultPath", root.string()}});
    // The reply sets a local through a reference, so it must run before this scope ends. An error
    // counts as an answer too: the read has an empty filename and is refused.
    bridge::CommandMessage m{name, args, [&](bridge::Reply) { answered = true; }, app};
    ASSERT_TRUE(bridge::dispatch_command(table, std::move(m)));
    EXPECT_TRUE(answered) << name;
  }
}

}  // namespace
