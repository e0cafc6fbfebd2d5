/*
 * Exercises documents made of a YAML block between "---" fences and a free text body. The tests
 * put exact bytes on disk, read them into a typed record, a YAML tree or JSON, and compare the
 * record and body. Failures are sorted by stage: unreadable file, missing fences, then YAML that
 * does not fit the record. A write followed by a read must return the same body byte for byte.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "modules/frontmatter/frontmatter.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::modules::frontmatter;
using orvane::test_support::read_file;
using orvane::test_support::TempDir;
using orvane::test_support::write_file;

namespace {
// A minimal record with one required and one optional field: leaving out name is an error, leaving
// out note is not.
struct Named {
  std::string name;
  std::optional<std::string> note;
};
}  // namespace

// The reader and writer find a record's fields through this specialisation, so it must be declared
// before the first use with Named.
template <>
struct orvane::modules::frontmatter::RecordTraits<Named> {
  // Appears in messages, such as "expected struct Named" when the YAML is a list.
  static constexpr std::string_view name = "Named";
  static constexpr auto fields = std::make_tuple(field("name", &Named::name), field("note", &Named::note));
};

// The body starts after the closing fence's line break and at most one blank line. Three line
// breaks before "Body" therefore leave "\nBody". A byte order mark and blank lines before the
// first fence are skipped, and later bytes, including CRs and another fence, stay as they are.
TEST(ReadFrontmatter, DocumentForms) {
  TempDir dir;
  struct Case {
    std::string text;
    std::string body;
  } cases[] = {
      {"---\nname: A\n---\n\nText", "Text"},
      {"---\r\nname: A\r\n---\r\n\r\nText", "Text"},
      {"\xEF\xBB\xBF\n\n---\nname: A\n---\n\nText", "Text"},
      {"---\nname: A\n---", ""},
      {"---\nname: A\n---\n\n\nBody", "\nBody"},
      {"---\nname: A\n---\n\nbytes \r\n kept\t\n---\n\n", "bytes \r\n kept\t\n---\n\n"},
  };
  for (const auto& c : cases) {
    write_file(dir / "doc.md", c.text);
    auto doc = read_frontmatter<Named>(dir / "doc.md");
    ASSERT_TRUE(doc) << testing::PrintToString(c.text) << doc.error().display();
    EXPECT_EQ(doc->record.name, "A");
    EXPECT_EQ(doc->body, c.body) << testing::PrintToString(c.text);
  }
}

TEST(ReadFrontmatter, Failures) {
  TempDir dir;
  auto path = dir / "doc.md";
  auto missing = read_frontmatter<Named>(dir / "absent.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::FileReadError);  // not FileNotFound

  // A byte that is not valid UTF-8 counts as a read failure, before any YAML is looked at.
  write_file(path, "---\nname: \xff\n---\n");
  EXPECT_EQ(read_frontmatter<Named>(path).error().kind(), ErrorKind::FileReadError);

  // Fences must match exactly: a blank before or after the opening one, or no closing one, means
  // that there is no front matter.
  for (const char* text : {"--- \nname: A\n---\n", " ---\nname: A\n---\n", "---\nname: A\n", "name: A\n"}) {
    write_file(path, text);
    auto r = read_frontmatter<Named>(path);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), OrvaneError::frontmatter_missing(path.string())) << text;
  }

  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"---\n---\n\nBody", "no document"},
      {"---\n# only a comment\n---\n", "no document"},
      {"---\nname: A\n---\n", nullptr},  // control: reads
      {"---\nname: A\n---\nx\n", nullptr},
      {"---\nnote: n\n---\n", "missing field `name`"},
      {"---\nname: A\nname: B\n---\n", "duplicate field `name` at line 2 column 7"},
      {"---\n- a\n- b\n---\n", "expected struct Named"},
      {"---\nname: [a\n---\n", "line"},
  };
  for (const auto& b : bad) {
    write_file(path, b.text);
    auto r = read_frontmatter<Named>(path);
    if (!b.message) {
      EXPECT_TRUE(r) << b.text;
      continue;
    }
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().kind(), ErrorKind::FrontmatterInvalidYaml) << b.text;
    EXPECT_EQ(r.error().path(), path.string());
    EXPECT_NE(r.error().text().find(b.message), std::string::npos) << b.text << " -> " << r.error().text();
  }
}

TEST(WriteFrontmatter, WrittenFormAndRoundTrip) {
  TempDir dir;
  auto path = dir / "doc.md";
  struct Case {
    std::string body;
  } cases[] = {{"Text"}, {""}, {"line\n"}, {"\n\nleading breaks"}, {"---\nfence in body\n---\n"}, {"crlf\r\n"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(write_frontmatter(path, Named{"A: B", std::nullopt}, c.body));
    // An absent note is left out rather than written as null, and the name is quoted because ": "
    // would otherwise start a mapping. The one blank line written here is the one the reader
    // drops, so a body's own leading breaks survive.
    EXPECT_EQ(read_file(path), "---\nname: \"A: B\"\n---\n\n" + c.body);
    auto back = read_frontmatter<Named>(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->record.name, "A: B");
    EXPECT_EQ(back->body, c.body) << testing::PrintToString(c.body);
  }
}

TEST(ReadFrontmatter, UntypedForms) {
  TempDir dir;
  write_file(dir / "person.md", "---\nname: Jan\nage: 41\ntags: [a, 'b']\nmeta: {x: ~, y: 1.5}\n---\nNotes");
  auto node = read_frontmatter<Node>(dir / "person.md");
  ASSERT_TRUE(node);
  // Counts top-level entries, so the nested mapping is one of the four.
  EXPECT_EQ(node->record.entries().size(), 4u);
  auto json = read_frontmatter<nlohmann::ordered_json>(dir / "person.md");
  ASSERT_TRUE(json);
  // Keys keep the order of the file, plain scalars become numbers or null, and the quoted 'b' is a
  // string.
  EXPECT_EQ(json->record.dump(), R"({"name":"Jan","age":41,"tags":["a","b"],"meta":{"x":null,"y":1.5}})");
  EXPECT_EQ(json->body, "Notes");
}
