// The tracking file's exact written form, its strict reading and the checks
// of dates, times, kinds and titles.
#include <gtest/gtest.h>

#include "commands/tracking.hpp"
#include "modules/ids.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::commands::tracking;
using orvane::test_support::read_file;
using orvane::test_support::TempDir;

namespace {

const std::filesystem::path kData = ORVANE_TEST_DATA;

// Between them the two entries cover the optional fields both set and unset: the first has a time,
// detail and data but no report path or attachments, the second the reverse. The quotes, the dash
// and the umlaut put the writer's escaping to the test. A value changed here must also change in
// tracking_golden.json.
TrackingFile golden_record() {
  TrackingFile f;
  TrackingEntry a;
  a.id = "trk_0a1b2c3d";
  a.date = "2025-02-31";
  a.time = "09:05";
  a.kind = "appointment";
  a.title = "Cardioloog — ECG";
  a.detail = "Bring \"old\" results";
  // The keys are out of order on purpose. Reading hands `data` back with sorted keys, so the
  // record is sorted here as well for the equality check after the round trip.
  a.data = sorted_keys(nlohmann::json::parse(R"({"z":{"n":2.5,"m":"ü"},"b":[true,null],"a":1})"));
  a.created_at = 1718000000;
  a.updated_at = 1718000100;
  TrackingEntry b;
  b.id = "trk_ffff0000";
  b.date = "0000-01-01";
  b.kind = "note";
  b.title = "Call";
  b.report_path = "OM/Back/C.md";
  b.attachments = {"scan.pdf", "x ray.png"};
  b.created_at = 0;
  // The largest u64, 18446744073709551615, would not survive a detour through a signed integer or
  // a double. With the 0 above it, both ends of the range are covered.
  b.updated_at = UINT64_MAX;
  f.entries = {a, b};
  f.medications = {{"med_12345678", "Ibuprofen", "400 mg", "", "with food"}};
  f.medications_confirmed_at = "2025-01-31";
  return f;
}

TEST(TrackingFile, WrittenFormIsExactAndReadsBack) {
  TempDir dir;
  auto episode = dir / "Jan (1980)" / "Occupational Medicine" / "Back pain";
  // The three folder levels below the temporary one do not exist yet, so the write has to make
  // them.
  ASSERT_TRUE(write_tracking_file(episode, golden_record()));
  const std::string golden = read_file(kData / "tracking_golden.json");
  // Comparing bytes fixes key order, indentation and escaping, which the comparison of records
  // below cannot see.
  EXPECT_EQ(read_file(episode / "tracking.json"), golden);
  auto back = read_tracking_file(episode);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, golden_record());
  // One directory entry means that the write leaves no helper file beside tracking.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(episode), {}), 1);
}

TEST(TrackingFile, MissingFileReadsEmptyAndCreatesNothing) {
  TempDir dir;
  auto r = read_tracking_file(dir / "nobody" / "x" / "y");
  ASSERT_TRUE(r);
  // A missing file counts as an empty record, not as an error, so a caller need not tell a new
  // episode from one without entries.
  EXPECT_EQ(*r, TrackingFile{});
  EXPECT_FALSE(std::filesystem::exists(dir / "nobody"));
  // This fixes the empty form: two-space indentation, empty arrays on one line, an unset date as
  // null and no newline at the end.
  EXPECT_EQ(tracking_text(*r), "{\n  \"entries\": [],\n  \"medications\": [],\n  \"medicationsConfirmedAt\": null\n}");
}

TEST(TrackingFile, ReadingFillsDefaultsDropsUnknownKeysAndSortsData) {
  auto f = parse_tracking_text(R"({"entries":[{"id":"i","date":"2025-01-01","kind":"k","title":"t","colour":"red",
    "createdAt":1,"updatedAt":2,"data":{"b":{"y":1,"x":2},"a":[{"d":1,"c":2}],"b2":1,"b2":3}}],"other":{"entries":1}})");
  ASSERT_TRUE(f) << f.error();
  const auto& e = f->entries.at(0);
  EXPECT_EQ(e.time, std::nullopt);
  EXPECT_EQ(e.detail, "");
  EXPECT_EQ(e.report_path, std::nullopt);
  EXPECT_TRUE(e.attachments.empty());
  // Sorting reaches nested objects and objects inside arrays: {"d":1,"c":2} comes back as c, d.
  // The repeated key b2 keeps its last value, 3.
  EXPECT_EQ(e.data.dump(), R"({"a":[{"c":2,"d":1}],"b":{"x":2,"y":1},"b2":3})");
  EXPECT_TRUE(f->medications.empty());
  auto text = tracking_text(*f);
  // Unknown keys are lost at reading, so a read followed by a write removes them from the file.
  EXPECT_EQ(text.find("colour"), std::string::npos);
  EXPECT_EQ(text.find("other"), std::string::npos);
  EXPECT_NE(text.find("\"reportPath\": null"), std::string::npos);
}

TEST(TrackingFile, StrictReadingRefusesTheWholeFile) {
  // This head is 56 characters long and leaves the entry open for each case to finish. In the
  // first case `"updatedAt":2}` adds 14, so column 70 is the entry's closing brace, the point
  // where a missing field can first be known.
  const std::string entry_head = R"({"entries":[{"id":"i","date":"d","kind":"k","title":"t",)";
  struct Case {
    std::string text;
    std::string message;  // a part of the parser's message
  } cases[] = {
      {entry_head + "\"updatedAt\":2}]}", "missing field `createdAt` at line 1 column 70"},
      {entry_head + "\"createdAt\":1,\"updatedAt\":2,\"id\":\"j\"}]}", "duplicate field `id`"},
      {R"({"entries":[],"entries":[]})", "duplicate field `entries` at line 1 column 27"},
      {entry_head + "\"createdAt\":1.5,\"updatedAt\":2}]}", "invalid type: floating point `1.5`, expected u64"},
      {entry_head + "\"createdAt\":-1,\"updatedAt\":2}]}", "invalid type: integer `-1`, expected u64"},
      {entry_head + "\"createdAt\":1,\"updatedAt\":2,\"detail\":5}]}", "expected a string"},
      {entry_head + "\"createdAt\":1,\"updatedAt\":2,\"attachments\":[1]}]}", "expected a string"},
      {R"({"medications":[{"id":"m"}]})", "missing field `name`"},
      {R"({"medicationsConfirmedAt":7})", "expected a string"},
      {R"({"entries":{}})", "expected a sequence"},
      {"[]", "expected struct TrackingFile"},
      {R"({"entries":[]} x)", "parse error at line 1, column 16"},
      {"{\n\"entries\": [\n{}\n]}", "missing field `id` at line 3 column 2"},
  };
  for (const auto& c : cases) {
    auto r = parse_tracking_text(c.text);
    ASSERT_FALSE(r) << c.text;
    // Matching a part of the message lets some cases fix the position and others just the reason.
    EXPECT_NE(r.error().find(c.message), std::string::npos) << c.text << "\n  gave: " << r.error();
  }
  // A key repeated inside `data` is not a record key: the last one stays.
  EXPECT_TRUE(parse_tracking_text(entry_head + R"("createdAt":1,"updatedAt":2,"data":{"x":1,"x":2}}]})"));
}

TEST(TrackingFile, UnparsableFileIsAParseErrorAndLeftAlone) {
  TempDir dir;
  // The JSON is well formed but the entry lacks required fields, so the refusal comes from the
  // record rules and not from the syntax.
  const std::string broken = R"({"entries":[{"id":"i"}]})";
  test_support::write_file(dir / "tracking.json", broken);
  auto r = read_tracking_file(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
  // The bytes must stay as they were: a failed read may not replace the user's data with an empty
  // record.
  EXPECT_EQ(read_file(dir / "tracking.json"), broken);
}

TEST(TrackingChecks, DatesTimesKindsAndTitles) {
  // Month and day are checked against 1-12 and 1-31, not against the calendar, so 31 February
  // passes.
  for (const char* ok : {"2025-02-31", "0000-01-01", "9999-12-31"}) EXPECT_TRUE(validate_date(ok)) << ok;
  // Unlike times, dates are not trimmed: a leading space is refused and comes back in the message.
  // Full-width digits do not count as digits.
  for (const char* bad : {"2025-2-03", " 2025-02-03", "2025-00-10", "2025-13-01", "2025-01-32", "2025-01-00",
                          "2025/01/01", "2025-01-011", "２０２５-01-01"}) {
    auto r = validate_date(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "Date must be YYYY-MM-DD, got: " + std::string(bad));
  }
  // A null `error` marks a case that must succeed with `out`. Blank input means no time, and
  // trimming comes before the check, so " 9:05" is reported as "9:05".
  struct TimeCase {
    std::optional<std::string> in;
    std::optional<std::string> out;
    const char* error;
  } times[] = {
      {std::nullopt, std::nullopt, nullptr}, {"   ", std::nullopt, nullptr}, {" 09:05 ", "09:05", nullptr},
      {"00:00", "00:00", nullptr},           {"23:59", "23:59", nullptr},
      {" 9:05", {}, "Time must be HH:MM, got: 9:05"},
      {"24:00", {}, "Time must be HH:MM, got: 24:00"},
      {"12:60", {}, "Time must be HH:MM, got: 12:60"},
      {"12-30", {}, "Time must be HH:MM, got: 12-30"},
  };
  for (const auto& c : times) {
    auto r = validate_time(c.in);
    if (c.error) {
      ASSERT_FALSE(r) << *c.in;
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.out);
    }
  }
  // The second case has both values blank and expects the message about the kind, so the kind is
  // checked first. A no-break space counts as blank in a title.
  struct KindCase {
    const char *kind, *title, *error;
  } kinds[] = {
      {"note", "x", nullptr},
      {" \t", "", "Entry kind is required"},
      {"note", " \u00a0", "Give this entry a short title"},
  };
  for (const auto& c : kinds) {
    auto r = validate_kind_and_title(c.kind, c.title);
    if (!c.error) EXPECT_TRUE(r);
    else EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(TrackingChecks, EpisodeFolderChecksNamesInOrder) {
  const std::filesystem::path root = "/vault";
  EXPECT_EQ(*episode_dir(root, "P", "D", "E"), root / "P" / "D" / "E");
  // The first case has three empty names and reports the person; the second has a bad domain and
  // an empty episode and reports the domain. The first failing name in path order decides the
  // message.
  struct Case {
    const char *person, *domain, *episode, *message;
  } cases[] = {
      {"", "", "", "Person name cannot be empty"},
      {"P", "a/b", "", "Domain name contains invalid path characters"},
      {"P", "D", "..", "Episode name contains invalid path characters"},
      {"P", "D", "x\\y", "Episode name contains invalid path characters"},
  };
  for (const auto& c : cases) {
    auto r = episode_dir(root, c.person, c.domain, c.episode);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(TrackingIds, PrefixAndEightHexDigits) {
  auto a = modules::ids::entry_id("trk_"), b = modules::ids::entry_id("trk_");
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 12u);
  EXPECT_TRUE(a.starts_with("trk_"));
  // The search starts at 4 to skip the prefix, whose letters are not hex digits. Upper-case hex
  // digits would fail here.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 4), std::string::npos);
}

}  // namespace
