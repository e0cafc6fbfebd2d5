// The person record, its links and treaters, the summary and the memory
// proposal: what each reader makes of its input, in both written forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/patient_memory.hpp"
#include "commands/persons.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/frontmatter/json_writer.hpp"

using namespace orvane::commands;
using persons::PersonMetadata;
using nlohmann::ordered_json;
namespace fm = orvane::modules::frontmatter;

namespace {

// Either the record's JSON form or the start of the reader's error.
struct Case {
  const char* label;
  const char* input;
  // Decides the branch in the loops below: with a value here the read has to succeed, and the
  // error column is not looked at.
  const char* json;   // nullptr: the read fails
  const char* error;  // prefix of the failure text
};

// Parsing and dumping drops the spacing of the literal but keeps its key order, since ordered_json
// does not sort. The comparisons therefore also pin the order of the written keys and the form of
// numbers: 36.0 and 36 give different texts.
std::string expect_json(const char* body) { return ordered_json::parse(body).dump(); }

// Expected record for a name and an empty date of birth, shared by the YAML and the JSON table.
// The id, the company list, the role client and the time 0 are defaults filled in by the reader;
// optional fields without a value are not written.
constexpr const char* kMinimal =
    R"({"person_id":"","name":"A","date_of_birth":"","companies":[],"person_roles":["client"],"created_at":0})";

// The target field decides what a plain scalar means: null is the text "null" in name, no value at
// all in the optional bsn, and an error in created_at. Each record that reads well is also sent
// through both JSON writers and back through YAML.
TEST(PersonRecord, ReadsYamlByTheValueRules) {
  // Neighbouring rows mark the limits. A repeated declared key fails, while the undeclared zeta,
  // given as 1 and then 2, keeps the 2. A list key with nothing after it gives an empty list, but
  // ~ fails. 4294967295 is the largest 32-bit unsigned value, so an age one higher is refused. A
  // bare dash is an empty text in person_roles, but in companies or treaters it is an entry that
  // lacks its required key.
  const Case cases[] = {
      {"only the required keys", "name: A\ndate_of_birth:\n", kMinimal, nullptr},
      {"empty mapping", "{}\n", nullptr, "missing field `name`"},
      {"null root", "~\n", nullptr, "missing field `name`"},
      {"empty root", "--- \n", nullptr, "missing field `name`"},
      {"empty front matter", "", nullptr, "missing field `name`"},
      {"front matter of only a comment", "# nothing yet\n", nullptr, "missing field `name`"},
      {"no date of birth", "name: A\n", nullptr, "missing field `date_of_birth`"},
      {"capital Name is undeclared", "Name: A\ndate_of_birth: x\n", nullptr, "missing field `name`"},
      {"name twice", "name: A\nname: B\ndate_of_birth: x\n", nullptr, "duplicate field `name`"},
      {"sequence root", "- a\n", nullptr, "invalid type: sequence, expected struct PersonMetadata"},
      {"plain null words stay text in a text field", "name: null\ndate_of_birth: ~\n",
       R"({"person_id":"","name":"null","date_of_birth":"~","companies":[],"person_roles":["client"],"created_at":0})",
       nullptr},
      {"plain null is absent, quoted null is text", "name: A\ndate_of_birth: ''\nbsn: null\ncity: 'null'\ngender: NULL\n",
       R"({"person_id":"","name":"A","date_of_birth":"","companies":[],"person_roles":["client"],"created_at":0,"city":"null"})",
       nullptr},
      {"numbers and dates stay text", "name: 42\ndate_of_birth: 1980-02-03\nbsn: 123456789\npostal_code: 1234\n",
       R"({"person_id":"","name":"42","date_of_birth":"1980-02-03","companies":[],"person_roles":["client"],"created_at":0,"bsn":"123456789","postal_code":"1234"})",
       nullptr},
      {"yes and no are texts, not booleans", "name: A\ndate_of_birth: x\ncity: yes\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":["client"],"created_at":0,"city":"yes"})",
       nullptr},
      {"yes is no boolean", "name: A\ndate_of_birth: x\ncan_supervise: yes\n", nullptr, "invalid type: string \"yes\""},
      {"false is written, null is absent", "name: A\ndate_of_birth: x\ncan_supervise: false\nis_private: ~\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":["client"],"created_at":0,"can_supervise":false})",
       nullptr},
      {"empty role list stays empty", "name: A\ndate_of_birth: x\nperson_roles: []\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":[],"created_at":0})", nullptr},
      {"empty list values", "name: A\ndate_of_birth: x\ntreaters:\nlinked_organizations: []\ncompanies:\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":["client"],"created_at":0})",
       nullptr},
      {"null list", "name: A\ndate_of_birth: x\ncompanies: ~\n", nullptr, "invalid type: unit value, expected a sequence"},
      {"scalar list", "name: A\ndate_of_birth: x\nperson_roles: client\n", nullptr, "invalid type: string"},
      {"age limits", "name: A\ndate_of_birth: x\nage: 4294967295\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":["client"],"created_at":0,"age":4294967295})",
       nullptr},
      {"age too large", "name: A\ndate_of_birth: x\nage: 4294967296\n", nullptr, "invalid type: integer `4294967296`"},
      {"quoted age", "name: A\ndate_of_birth: x\nage: '4'\n", nullptr, "invalid type: string \"4\""},
      {"negative created_at", "name: A\ndate_of_birth: x\ncreated_at: -1\n", nullptr, "invalid type: integer `-1`"},
      {"null created_at", "name: A\ndate_of_birth: x\ncreated_at: ~\n", nullptr, "invalid type: unit value"},
      {"hours as integer or fraction", "name: A\ndate_of_birth: x\nwork_hours_per_week: 36\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":["client"],"created_at":0,"work_hours_per_week":36.0})",
       nullptr},
      {"extra keys sorted after the declared ones, types kept",
       "zeta: 1\nalpha:\n  b: [1, 'x']\nname: A\ndate_of_birth: x\nzeta: 2\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":["client"],"created_at":0,"alpha":{"b":[1,"x"]},"zeta":2})",
       nullptr},
      {"link defaults", "name: A\ndate_of_birth: x\ncompanies:\n- name: Acme\n  start_date: 2024-01-01\n  extra: 1\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[{"name":"Acme","department":null,"start_date":"2024-01-01","end_date":null,"active":true,"relationship":"employed"}],"person_roles":["client"],"created_at":0})",
       nullptr},
      {"link keeps another relationship", "name: A\ndate_of_birth: x\ncompanies:\n- name: B\n  relationship: friend\n  active: false\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[{"name":"B","department":null,"start_date":null,"end_date":null,"active":false,"relationship":"friend"}],"person_roles":["client"],"created_at":0})",
       nullptr},
      {"empty link entry", "name: A\ndate_of_birth: x\ncompanies:\n  -\n", nullptr, "missing field `name`"},
      {"empty treater entry", "name: A\ndate_of_birth: x\ntreaters:\n  -\n", nullptr, "missing field `organization`"},
      {"compact empty link entry", "name: A\ndate_of_birth: x\ncompanies:\n-\n", nullptr, "missing field `name`"},
      {"compact empty treater entry before another", "name: A\ndate_of_birth: x\ntreaters:\n-\n- organization: B\n",
       nullptr, "missing field `organization`"},
      {"compact empty entries of a text list", "name: A\ndate_of_birth: x\nperson_roles:\n-\n- client\n- # none\ncity: U\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"person_roles":["","client",""],"created_at":0,"city":"U"})",
       nullptr},
      {"link as a sequence", "name: A\ndate_of_birth: x\ncompanies:\n- [Acme]\n", nullptr,
       "invalid type: sequence, expected struct CompanyLink"},
      {"link key twice", "name: A\ndate_of_birth: x\ncompanies:\n- name: A\n  active: true\n  active: false\n",
       nullptr, "duplicate field `active`"},
      {"treater with only its organisation", "name: A\ndate_of_birth: x\ntreaters:\n- organization: GP\n  care_type: ~\n",
       R"({"person_id":"","name":"A","date_of_birth":"x","companies":[],"treaters":[{"organization":"GP"}],"person_roles":["client"],"created_at":0})",
       nullptr},
      {"aliases are followed", "name: &n Ann\ndate_of_birth: *n\n",
       R"({"person_id":"","name":"Ann","date_of_birth":"Ann","companies":[],"person_roles":["client"],"created_at":0})",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = persons::decode_person_yaml(c.input);
    if (c.json) {
      // A failed ASSERT leaves the whole test function, which keeps *r from being read without a
      // value; the remaining rows then do not run.
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(fm::encode_json(*r).dump(), expect_json(c.json));
      // append_json_text adds to the string it gets, so each row starts with an empty one. Its
      // text has to equal what json_text makes of the encoded tree: a change to the output of one
      // has to be matched in the other.
      std::string text;
      fm::append_json_text(text, *r);
      EXPECT_EQ(text, orvane::json_text(fm::encode_json(*r)));
      // The YAML form reads back as the same record.
      auto again = persons::decode_person_yaml(fm::emit_yaml(fm::encode(*r)));
      // Texts that look like another type depend on this round trip. The city "null" has to be
      // written in a way that is not read as a plain null, or the field would be absent the second
      // time.
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(*again, *r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

// Here the JSON type of the value counts: the number 123456789 is refused for bsn, although YAML
// takes it unquoted. Null passes for the optional bsn and age, but not for name, companies or the
// active flag of a link.
TEST(PersonRecord, ReadsJsonByItsStricterRules) {
  // Links and treaters may also be arrays, filled from the left. ["Acme"] sets the name and leaves
  // the other five fields to their defaults, [] lacks the required name, and seven values are more
  // than a link has. In ["GP",null,"Dr B"] the third value becomes professional_name. The field
  // order of both types is thus part of the input format.
  const Case cases[] = {
      {"minimal", R"({"name":"A","date_of_birth":""})", kMinimal, nullptr},
      {"number for a text", R"({"name":"A","date_of_birth":"","bsn":123456789})", nullptr,
       "invalid type: integer `123456789`, expected a string"},
      {"null for a required text", R"({"name":null,"date_of_birth":""})", nullptr, "invalid type: unit value"},
      {"null list", R"({"name":"A","date_of_birth":"","companies":null})", nullptr, "invalid type: unit value"},
      {"null optional is absent", R"({"name":"A","date_of_birth":"","bsn":null,"age":null})", kMinimal, nullptr},
      {"not an object", R"(["A",""])", nullptr, "invalid type: sequence, expected struct PersonMetadata"},
      {"notes between invoice_reference and professional_type",
       R"({"professional_type":"GP","notes":"n","invoice_reference":"r","name":"A","date_of_birth":""})",
       R"({"person_id":"","name":"A","date_of_birth":"","companies":[],"person_roles":["client"],"created_at":0,"invoice_reference":"r","notes":"n","professional_type":"GP"})",
       nullptr},
      {"camelCase keys are extra keys", R"({"name":"A","date_of_birth":"","dateOfBirth":"x"})",
       R"({"person_id":"","name":"A","date_of_birth":"","companies":[],"person_roles":["client"],"created_at":0,"dateOfBirth":"x"})",
       nullptr},
      {"link null active", R"({"name":"A","date_of_birth":"","companies":[{"name":"X","active":null}]})", nullptr,
       "invalid type: unit value, expected a boolean"},
      {"link null relationship", R"({"name":"A","date_of_birth":"","companies":[{"name":"X","relationship":null}]})",
       nullptr, "invalid type: unit value, expected a string"},
      {"link array of a name", R"({"name":"A","date_of_birth":"","companies":[["Acme"]]})",
       R"({"person_id":"","name":"A","date_of_birth":"","companies":[{"name":"Acme","department":null,"start_date":null,"end_date":null,"active":true,"relationship":"employed"}],"person_roles":["client"],"created_at":0})",
       nullptr},
      {"empty link array", R"({"name":"A","date_of_birth":"","companies":[[]]})", nullptr,
       "invalid length 0, expected struct CompanyLink with 6 elements"},
      {"seven-element link array", R"({"name":"A","date_of_birth":"","companies":[["a",null,null,null,true,"x",1]]})",
       nullptr, "invalid length 7, expected fewer elements in array"},
      {"treater array", R"({"name":"A","date_of_birth":"","treaters":[["GP",null,"Dr B"]]})",
       R"({"person_id":"","name":"A","date_of_birth":"","companies":[],"treaters":[{"organization":"GP","professional_name":"Dr B"}],"person_roles":["client"],"created_at":0})",
       nullptr},
      {"empty treater array", R"({"name":"A","date_of_birth":"","treaters":[[]]})", nullptr,
       "invalid length 0, expected struct Treater with 5 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // ordered_json::parse keeps one value per key, so a repeated key is gone before the decoder
    // runs. That case cannot be tested in this table and has its own test below.
    auto r = fm::decode_json<PersonMetadata>(ordered_json::parse(c.input));
    if (c.json) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(fm::encode_json(*r).dump(), expect_json(c.json));
      std::string text;
      fm::append_json_text(text, *r);
      EXPECT_EQ(text, orvane::json_text(fm::encode_json(*r)));
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

// Uses fm::parse_json because its result still holds both entries when decode goes through them. A
// declared key given twice is an error, an undeclared one is not.
TEST(PersonRecord, RepeatedKeysOfJsonTextAreSeen) {
  auto twice = fm::parse_json(R"({"name":"A","name":"B","date_of_birth":""})");
  ASSERT_TRUE(twice);
  auto r = fm::decode<PersonMetadata>(*twice);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "duplicate field `name`");
  auto extra = fm::decode<PersonMetadata>(*fm::parse_json(R"({"k":1,"name":"A","k":2,"date_of_birth":""})"));
  ASSERT_TRUE(extra);
  // The first extra is the decoded result, the second the record's store of undeclared keys. k
  // came as 1 and then as 2, and the later value stays.
  EXPECT_EQ(fm::to_json(extra->extra.at("k")), 2);
}

TEST(PersonRecord, SummaryWritesEveryKey) {
  PersonMetadata p;
  p.person_id = "id";
  p.name = "A";
  // Unset fields appear as null, false or an empty list, where the record itself would leave the
  // optional ones out. The first literal needs the delimiter j because "A (x)" holds a closing
  // bracket followed by a quote, which would end a plain raw string.
  EXPECT_EQ(ordered_json(persons::summarize(p, "A (x)")).dump(),
            R"j({"person_id":"id","name":"A","folder_name":"A (x)","professional_type":null,)j"
            R"("qualified_specialties":[],"can_supervise":false,"big_registration":null,"notes":null})");
  p.can_supervise = true;
  // Set but empty is not the same as unset: this has to stay an empty text in the summary and must
  // not turn into null.
  p.professional_type = "";
  // The quotes and the line break here, and the accented letter and tab in the notes, make the two
  // writers prove that they escape alike.
  p.qualified_specialties = {"Bedrijfsarts", "\"quoted\"\n"};
  p.notes = "Notities \u00e9\t";
  const std::vector<persons::ProfessionalSummary> list{persons::summarize(p, "f"), persons::summarize(PersonMetadata{}, "")};
  std::string text;
  fm::append_json_text(text, list);
  EXPECT_EQ(text, ordered_json(list).dump());
  EXPECT_EQ(persons::summarize(p, "f").professional_type, "");
  EXPECT_TRUE(persons::summarize(p, "f").can_supervise);
}

// A proposal comes as an object or as an array in field order. An unset error is written as null,
// whereas an unset module, prompt_hash or model_profile is left out. The undeclared key patient is
// dropped, where a person record would keep it.
TEST(MemoryProposalRecord, ReadsAndWritesItsForms) {
  using patient_memory::parse_pending_file;
  // Of the twelve places the first five are required, so five values are enough, four fail and
  // thirteen are too many. updated_at is a floating-point number: the integer 1718000000123 comes
  // back as 1718000000123.0, and the text "1" is refused.
  const Case cases[] = {
      {"required keys only",
       R"({"status":"s","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d"})",
       R"({"status":"s","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d","company_name":"","proposed":"","error":null,"updated_at":0.0})",
       nullptr},
      {"null provenance is absent, patient skipped",
       R"j({"patient":"P","status":"ready","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d","module":null,"prompt_hash":null,"model_profile":"M (x/y)","updated_at":1718000000123})j",
       R"j({"status":"ready","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d","company_name":"","proposed":"","error":null,"updated_at":1718000000123.0,"model_profile":"M (x/y)"})j",
       nullptr},
      {"five values", R"(["s","a","b","c","d"])",
       R"({"status":"s","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d","company_name":"","proposed":"","error":null,"updated_at":0.0})",
       nullptr},
      {"four values", R"(["s","a","b","c"])", nullptr, "invalid length 4, expected struct MemoryProposal with 12 elements"},
      {"thirteen values", R"(["s","a","b","c","d","","",null,0,null,null,null,1])", nullptr,
       "invalid length 13, expected fewer elements in array"},
      {"no report date", R"({"status":"s","source_specialty":"a","source_episode":"b","source_report":"c"})", nullptr,
       "missing field `report_date`"},
      {"null company", R"({"status":"s","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d","company_name":null})",
       nullptr, "invalid type: unit value, expected a string"},
      {"text time", R"({"status":"s","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d","updated_at":"1"})",
       nullptr, "invalid type: string \"1\", expected f64"},
      {"status twice", R"({"status":"s","status":"t","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d"})",
       nullptr, "duplicate field `status`"},
      {"a number", "42", nullptr, "invalid type: integer `42`, expected struct MemoryProposal"},
      {"only a brace", "{", nullptr, "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Takes the text of the file, not a parsed tree, so a repeated status is noticed. Text that is
    // not JSON comes back as an error value with the JSON library's message, not as an exception.
    auto r = parse_pending_file(c.input);
    if (c.json) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(ordered_json(*r).dump(), expect_json(c.json));
      EXPECT_EQ(parse_pending_file(patient_memory::pending_file_text(*r)), r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
  auto p = parse_pending_file(R"({"status":"s","source_specialty":"a","source_episode":"b","source_report":"c","report_date":"d"})");
  // Pins the file layout to the byte: two spaces of indent, keys in field order and no newline at
  // the end.
  EXPECT_EQ(patient_memory::pending_file_text(*p),
            "{\n  \"status\": \"s\",\n  \"source_specialty\": \"a\",\n  \"source_episode\": \"b\",\n"
            "  \"source_report\": \"c\",\n  \"report_date\": \"d\",\n  \"company_name\": \"\",\n"
            "  \"proposed\": \"\",\n  \"error\": null,\n  \"updated_at\": 0.0\n}");
  // 25 is the length of the expected text. The patient comes first, and the keys of the proposal
  // follow on the same level, not in a nested object.
  EXPECT_EQ(ordered_json(patient_memory::MemoryProposalItem{"P", *p}).dump().substr(0, 25),
            R"({"patient":"P","status":")");
}

}  // namespace
