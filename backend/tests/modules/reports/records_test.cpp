/*
 * Checks how episode, report and work-capacity records are read from YAML and JSON and written
 * back. YAML text is parsed into a node and decoded into a typed record, while JSON is decoded
 * directly; both report a failure as text, of which the tests look for a telling part. The way
 * back goes through encoding and emitting, or through an ordered JSON value, so the expected
 * strings also fix the order of the keys. YAML and JSON differ in what they accept, for instance
 * in numbers given for text and in lists given for records. Report front matter is the exception
 * to the error texts: a bad field there yields an empty record.
 */
#include <gtest/gtest.h>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/records.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::modules::reports;
namespace fm = orvane::modules::frontmatter;
using orvane::test_support::read_file;
using orvane::test_support::TempDir;
using orvane::test_support::write_file;
using ojson = nlohmann::ordered_json;

namespace {

// The three required fields without the times, so that a case can put lines in between or supply
// bad times of its own without creating a duplicate key.
const std::string kEpisodeBase = "first_sick_day_date: 2024-06-01\nis_preventative: false\npatient_info: x\n";
const std::string kEpisodeTimes = "created_at: 1718000000\nupdated_at: 1718000001\n";

// A syntax error and a decoding error come back through the same error text, so the cases below
// need not tell them apart.
fm::Decoded<EpisodeMetadata> episode_from(const std::string& yaml) {
  auto node = fm::parse_yaml(yaml);
  if (!node) return std::unexpected(node.error());
  return fm::decode<EpisodeMetadata>(*node);
}

}  // namespace

TEST(EpisodeMetadata, ReadingRules) {
  struct Case {
    std::string yaml;
    // Only a part of the message, since the full text may also carry a position.
    const char* error;  // nullptr: reads
  } cases[] = {
      {kEpisodeBase + kEpisodeTimes, nullptr},
      {kEpisodeBase + "created_at: 1\n", "missing field `updated_at`"},
      {"is_preventative: false\npatient_info: x\n" + kEpisodeTimes, "missing field `first_sick_day_date`"},
      {"first_sick_day_date: ''\nis_preventative: \"false\"\npatient_info: x\n" + kEpisodeTimes,
       "invalid type: string \"false\", expected a boolean at line 2 column 19"},
      {"first_sick_day_date: ''\nis_preventative: no\npatient_info: x\n" + kEpisodeTimes, "expected a boolean"},
      {"first_sick_day_date: ''\nis_preventative: False\npatient_info: x\n" + kEpisodeTimes, nullptr},
      {kEpisodeBase + "references: ~\n" + kEpisodeTimes, "expected a sequence"},
      {kEpisodeBase + "references:\n" + kEpisodeTimes, nullptr},
      {kEpisodeBase + "references:\n- specialty: S\n" + kEpisodeTimes, "missing field `episode`"},
      {kEpisodeBase + "references:\n- [S, E]\n" + kEpisodeTimes, "expected struct EpisodeReference"},
      {kEpisodeBase + "created_at: -1\nupdated_at: 1\n", "expected u64"},
      {kEpisodeBase + "created_at: '1'\nupdated_at: 1\n", "expected u64"},
      {kEpisodeBase + "created_at: 1.5\nupdated_at: 1\n", "expected u64"},
      {kEpisodeBase + "created_at: +0x10\nupdated_at: 1\n", nullptr},
      {kEpisodeBase + kEpisodeTimes + "case_id: a\ncase_id: b\n", "duplicate field `case_id`"},
      {"- a\n", "invalid type: sequence, expected struct EpisodeMetadata"},
  };
  for (const auto& c : cases) {
    auto r = episode_from(c.yaml);
    if (!c.error) {
      EXPECT_TRUE(r) << c.yaml << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.yaml;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.yaml << " -> " << r.error();
  }
}

// Forms that read without error but need care: an unquoted 12 given for a text field becomes "12",
// and TRUE counts as a boolean.
TEST(EpisodeMetadata, ValueForms) {
  auto e = episode_from(
      "first_sick_day_date: 2024-06-01\nis_preventative: TRUE\npatient_info: 12\ncase_id: ~\n"
      "person_id: ''\nreferences:\n- {specialty: S, episode: E, extra: 1}\n" +
      kEpisodeTimes);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->first_sick_day_date, "2024-06-01");
  EXPECT_TRUE(e->is_preventative);
  EXPECT_EQ(e->patient_info, "12");
  // A null leaves the optional field absent, while an empty string is a value. The two must stay
  // apart, because only the second is written back.
  EXPECT_FALSE(e->case_id);
  EXPECT_EQ(e->person_id, "");
  ASSERT_EQ(e->references.size(), 1u);
  EXPECT_EQ(e->references[0], (EpisodeReference{"S", "E", std::nullopt}));
  // The unknown key inside the reference is dropped and must not end up among the extra keys of
  // the episode.
  EXPECT_TRUE(e->extra.empty());

  auto empty_info = episode_from("first_sick_day_date: a\nis_preventative: false\npatient_info:\n" + kEpisodeTimes);
  ASSERT_TRUE(empty_info);
  // A key with nothing after it gives an empty text and not a missing field.
  EXPECT_EQ(empty_info->patient_info, "");
}

TEST(EpisodeMetadata, WrittenFormKeepsUnknownKeysSortedAfterOwnKeys) {
  TempDir dir;
  auto path = dir / "episode.md";
  // The input is untidy on purpose: unknown keys come first and unsorted, lists and mappings are
  // in flow form, one optional is null and another empty.
  write_file(path,
             "---\nzeta: 1\nalpha: [a, b]\nfirst_sick_day_date: 2024-06-01\nis_preventative: false\n"
             "patient_info: 'true'\ncase_id: \"\"\nclosed_date: ~\nreferences:\n- specialty: S\n  episode: E\n"
             "  note: n\nnested: {k: [1, {x: y}]}\n" +
             kEpisodeTimes + "---\n");
  auto doc = fm::read_frontmatter<EpisodeMetadata>(path);
  ASSERT_TRUE(doc) << doc.error().display();
  ASSERT_TRUE(fm::write_frontmatter(path, doc->record, ""));
  // The null closed_date is gone while the empty case_id stays. 'true' keeps quotes, as it would
  // otherwise read as a boolean, flow forms become blocks, and the unknown keys follow in sorted
  // order.
  EXPECT_EQ(read_file(path),
            "---\nfirst_sick_day_date: 2024-06-01\nis_preventative: false\npatient_info: \"true\"\ncase_id: \"\"\n"
            "references:\n- specialty: S\n  episode: E\n  note: n\ncreated_at: 1718000000\nupdated_at: 1718000001\n"
            "alpha:\n- a\n- b\nnested:\n  k:\n  - 1\n  - x: y\nzeta: 1\n---\n\n");
  auto again = fm::read_frontmatter<EpisodeMetadata>(path);
  ASSERT_TRUE(again);
  // The record must survive its own written form, or each save could change the data a little.
  EXPECT_EQ(again->record, doc->record);

  // JSON has the same key order as the YAML. It takes the ordered JSON type to see this, since
  // plain nlohmann::json sorts its keys.
  EXPECT_EQ(ojson(doc->record).dump(),
            R"({"first_sick_day_date":"2024-06-01","is_preventative":false,"patient_info":"true","case_id":"",)"
            R"("references":[{"specialty":"S","episode":"E","note":"n"}],"created_at":1718000000,)"
            R"("updated_at":1718000001,"alpha":["a","b"],"nested":{"k":[1,{"x":"y"}]},"zeta":1})");
}

TEST(EpisodeMetadata, JsonReading) {
  // In JSON a reference may also be a list of its values in field order, which the YAML cases
  // above refuse. The missing third value and the null both mean "no note", and neither is written
  // back.
  auto ok = ojson::parse(
      R"({"first_sick_day_date":"","is_preventative":true,"patient_info":"p","references":[["S","E"],)"
      R"({"specialty":"T","episode":"F","note":null}],"created_at":1,"updated_at":2,"z":{"a":1}})");
  auto e = ok.get<EpisodeMetadata>();
  ASSERT_EQ(e.references.size(), 2u);
  EXPECT_EQ(e.references[0], (EpisodeReference{"S", "E", std::nullopt}));
  EXPECT_EQ(ojson(e).dump(),
            R"({"first_sick_day_date":"","is_preventative":true,"patient_info":"p","references":[{"specialty":"S",)"
            R"("episode":"E"},{"specialty":"T","episode":"F"}],"created_at":1,"updated_at":2,"z":{"a":1}})");
  // JSON is stricter about text than YAML: the number 1 is not turned into "1". A list for the
  // whole episode is refused, although a list for one reference is fine, and references may be
  // left out but not be null.
  struct Bad {
    const char* json;
    const char* error;
  } bad[] = {
      {R"({"first_sick_day_date":1,"is_preventative":true,"patient_info":"p","created_at":1,"updated_at":2})",
       "invalid type: integer `1`, expected a string"},
      {R"({"first_sick_day_date":"","is_preventative":"true","patient_info":"p","created_at":1,"updated_at":2})",
       "expected a boolean"},
      {R"({"first_sick_day_date":"","is_preventative":true,"patient_info":"p","references":null,"created_at":1,"updated_at":2})",
       "expected a sequence"},
      {R"(["",true,"p"])", "expected struct EpisodeMetadata"},
  };
  for (const auto& b : bad) {
    auto r = fm::decode_json<EpisodeMetadata>(ojson::parse(b.json));
    ASSERT_FALSE(r) << b.json;
    EXPECT_NE(r.error().find(b.error), std::string::npos) << b.json << " -> " << r.error();
  }
}

TEST(ReportFrontmatter, AnyBadFieldHidesTheWholeRecord) {
  struct Case {
    std::string yaml;
    // False means that the result equals a default record. A readable case therefore needs at
    // least one value that differs from the default.
    bool readable;
  } cases[] = {
      {"status: ready_for_review\nfoo: [1, 2]\ntitle: T\n", true},
      {"status: done\ntitle: T\n", false},
      {"status: Failed\n", false},
      {"status: ''\n", false},
      {"status: ~\ntitle: T\n", true},
      {"created_at: \"1718000000\"\n", false},
      {"created_at: -5\n", false},
      {"hours_limitation: {hours_per_day: 4}\n", false},
      {"hours_limitation: {applies: yes}\n", false},
      {"hours_limitation: {applies: true, hours_per_day: \"4\"}\n", false},
      {"hours_limitation: {applies: true, hours_per_day: ~, reason: 12}\n", true},
      {"work_resumption:\n  schedule: ~\n", false},
      {"work_resumption:\n  schedule:\n", true},
      {"hours_limitation: [true, 4]\n", false},
      {"title: a\ntitle: b\n", false},
      {"", false},
      {"a: 1\n---\nb: 2\n", false},
  };
  for (const auto& c : cases) {
    auto r = parse_report_frontmatter(c.yaml);
    EXPECT_EQ(r != ReportFrontmatter{}, c.readable) << c.yaml;
  }
  auto full = parse_report_frontmatter(
      "type: consultation\nstatus: failed\nerror: boom\ncreated_at: 1718000000\nappointment_datetime: 2024-06-05\n"
      "hours_limitation: {applies: true, hours_per_day: 4, reason: 12}\nlimitations:\n- description: no lifting\n"
      "work_capacity_parsed_at: 2024-06-05T10:00\n");
  EXPECT_EQ(full.type, "consultation");
  EXPECT_EQ(full.status, ReportStatus::Failed);
  EXPECT_EQ(full.created_at, 1718000000u);
  EXPECT_EQ(full.appointment_datetime, "2024-06-05");
  // The whole number 4 reads as a float and the unquoted 12 as text, while hours_per_week stays
  // absent.
  EXPECT_EQ(full.hours_limitation, (HoursLimitation{true, 4.0f, std::nullopt, "12"}));
  ASSERT_TRUE(full.limitations);
  EXPECT_EQ(full.limitations->at(0).description, "no lifting");
  EXPECT_EQ(status_name(ReportStatus::ReadyForReview), "ready_for_review");
}

// One JSON input with either the expected error or the expected output; the pointer that does not
// apply is null.
struct JsonCase {
  const char* json;
  const char* error;    // nullptr: reads
  const char* written;  // JSON written back, when it reads
};

// The record type has to be named by the caller, while the array size is deduced, so cases can be
// added without keeping a count.
template <class T, std::size_t N>
void check_json_cases(const JsonCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto r = fm::decode_json<T>(ojson::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.json << " -> " << r.error();
    } else {
      ASSERT_TRUE(r) << c.json << r.error();
      // Comparing the text written back checks the values and also which keys are left out.
      EXPECT_EQ(ojson(*r).dump(), c.written) << c.json;
    }
  }
}

TEST(WorkCapacity, JsonArguments) {
  // An unknown key such as hoursPerDay is ignored, so its hours are silently absent. 1e300 does
  // not fit a float and becomes infinite, which JSON can only write as null. A list fills the
  // fields in order: [true, 4] is enough because the rest are optional, but [] lacks applies and
  // five values are one too many.
  JsonCase hours[] = {
      {R"({"applies": true, "hours_per_day": 4})", nullptr, R"({"applies":true,"hours_per_day":4.0})"},
      {R"({"applies": false})", nullptr, R"({"applies":false})"},
      {R"({"hours_per_day": 4})", "missing field `applies`", nullptr},
      {R"({"applies": true, "hoursPerDay": 4})", nullptr, R"({"applies":true})"},
      {R"({"applies": 1})", "expected a boolean", nullptr},
      {R"({"applies": "true"})", "expected a boolean", nullptr},
      {R"({"applies": null})", "expected a boolean", nullptr},
      {R"({"applies": true, "hours_per_day": "4"})", "expected f32", nullptr},
      {R"({"applies": true, "hours_per_day": null, "reason": null})", nullptr, R"({"applies":true})"},
      {R"({"applies": true, "reason": 5})", "expected a string", nullptr},
      {R"({"applies": true, "hours_per_week": 1e300})", nullptr, R"({"applies":true,"hours_per_week":null})"},
      {R"([true, 4])", nullptr, R"({"applies":true,"hours_per_day":4.0})"},
      {R"([])", "invalid length 0, expected struct HoursLimitation with 4 elements", nullptr},
      {R"([true, 4, 20, "x", 1])", "invalid length 5, expected fewer elements in array", nullptr},
      {R"("x")", "invalid type: string \"x\", expected struct HoursLimitation", nullptr},
  };
  check_json_cases<HoursLimitation>(hours);
  // No field is required here, so both {} and [] give an empty record, yet an explicit null
  // schedule is refused. A day needs its hours: ["di"] fails and ["di", 2.5, "n"] reads. 7.3 comes
  // back as 7.3, without the extra digits that the YAML form shows.
  JsonCase resumption[] = {
      {R"({})", nullptr, R"({})"},
      {R"({"schedule": null})", "expected a sequence", nullptr},
      {R"({"schedule": [{"day": "ma", "hours": "4"}]})", "expected f32", nullptr},
      {R"({"schedule": [{"day": "ma", "hours": 7.3}], "full_day_hours": 8})", nullptr,
       R"({"schedule":[{"day":"ma","hours":7.3}],"full_day_hours":8.0})"},
      {R"({"schedule": [["di", 2.5, "n"]]})", nullptr, R"({"schedule":[{"day":"di","hours":2.5,"note":"n"}]})"},
      {R"({"schedule": [["di"]]})", "invalid length 1, expected struct WorkResumptionDay with 3 elements", nullptr},
      {R"([])", nullptr, R"({})"},
  };
  check_json_cases<WorkResumption>(resumption);
  // The outer value must be a list, even for a single limitation. Each entry may be an object or a
  // list, but the last case fails because its entry has no description.
  EXPECT_TRUE(fm::decode_json<std::vector<OtherLimitation>>(ojson::parse(R"([{"description":"x"},["y","r"]])")));
  EXPECT_FALSE(fm::decode_json<std::vector<OtherLimitation>>(ojson::parse(R"({"description":"x"})")));
  EXPECT_FALSE(fm::decode_json<std::vector<OtherLimitation>>(ojson::parse(R"([[]])")));

  // nlohmann's get<> (the bridge's record reader) carries the same text.
  try {
    (void)nlohmann::json::parse(R"({"hours_per_day": 4})").get<HoursLimitation>();
    FAIL();
  } catch (const nlohmann::json::exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing field `applies`"), std::string::npos);
  }
}

TEST(WorkCapacity, YamlFloatsReadBackAsTheSameFloat) {
  // 7.3 as a float is really 7.300000190734863 when widened to a double, and YAML writes it that
  // way; narrowing it again gives exactly the same float. 2.5 and 4.0 are exact and stay short.
  WorkResumption w{{{"ma", 7.3f, std::nullopt}, {"di", 2.5f, "half"}}, 4.0f, std::nullopt};
  auto yaml = fm::emit_yaml(fm::encode(w));
  EXPECT_EQ(yaml,
            "schedule:\n- day: ma\n  hours: 7.300000190734863\n- day: di\n  hours: 2.5\n  note: half\n"
            "full_day_hours: 4.0\n");
  auto back = fm::decode<WorkResumption>(fm::parse_yaml(yaml).value());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, w);
  // With every field absent the mapping is written as {} because empty text would not read back as
  // a mapping.
  EXPECT_EQ(fm::emit_yaml(fm::encode(WorkResumption{})), "{}\n");
  // The two signs of infinity have YAML spellings of their own and so survive the round trip; the
  // empty reason is present and is written in quotes.
  HoursLimitation inf{true, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), ""};
  EXPECT_EQ(fm::emit_yaml(fm::encode(inf)), "applies: true\nhours_per_day: .inf\nhours_per_week: -.inf\nreason: \"\"\n");
  EXPECT_EQ(fm::decode<HoursLimitation>(fm::parse_yaml(fm::emit_yaml(fm::encode(inf))).value()).value(), inf);
  auto nan = fm::decode<HoursLimitation>(fm::parse_yaml("applies: true\nhours_per_day: .nan\n").value());
  ASSERT_TRUE(nan);
  // NaN is not equal to itself, so comparing whole records would fail here even for a correct
  // result.
  EXPECT_TRUE(std::isnan(*nan->hours_per_day));
  // JSON has no NaN, so the key stays with a null value. Read back, that null would mean "absent".
  EXPECT_EQ(ojson(*nan).dump(), R"({"applies":true,"hours_per_day":null})");
}
