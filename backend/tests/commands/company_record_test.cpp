// The organisation record with its contact block, professionals and
// departments: what each reader makes of its input, and the written forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/companies.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/frontmatter/json_writer.hpp"

using namespace orvane::commands::companies;
using nlohmann::ordered_json;
namespace fm = orvane::modules::frontmatter;

namespace {

// One row of a reading table, judged by check. A set json means the read must succeed, and error
// is then not looked at. A null json means it must fail, and then error must not be null, because
// check passes it to starts_with.
struct Case {
  const char* label;
  const char* input;
  const char* json;   // the keys that differ from a bare record; nullptr: the read fails
  // An empty prefix matches any text, so such a row only demands that the read fails.
  const char* error;  // prefix of the failure text
};

// The written form of a record that holds nothing but the name A, with null standing for each
// absent value. Rows are compared as text, so the order of the keys here is part of what is
// tested.
constexpr const char* kBare =
    R"({"name":"A","organization_type":"client","referral_type":"direct","referral_agency_name":null,)"
    R"("notes":null,"departments":null,"deadline_hours":null,"care_types":null,"professionals":null,)"
    R"("contact":null,"average_wait_time_days":null,"accepts_bedrijfsarts_referral":null,"insurance_notes":null})";

// The bare record with `changes` put in (declared keys in place, extras after).
std::string expected(const char* changes) {
  // ordered_json keeps insertion order. Assigning to a key that kBare has replaces the value where
  // it stands, and a new key goes to the end. A row with extras must therefore list them in the
  // order the record writes them.
  auto j = ordered_json::parse(kBare);
  const auto parsed = ordered_json::parse(changes);
  // The merge is one level deep. A row that sets contact or professionals replaces the whole null,
  // so it has to spell out each nested key, the null ones included.
  for (const auto& [k, v] : parsed.items()) j[k] = v;
  return j.dump();
}

// Runs both stages, text to node and node to record. Both report through the same string, so a
// row's prefix does not say which of the two refused the input.
std::expected<CompanyMetadata, std::string> from_yaml(const char* yaml) {
  auto node = fm::parse_yaml(yaml);
  if (!node) return std::unexpected(node.error());
  return fm::decode<CompanyMetadata>(*node);
}

// Holds a good read against three forms: its JSON value, the text written straight out and a round
// trip through YAML. It is a function of its own because a failed ASSERT leaves only the function
// it stands in, so the caller's loop still goes on to the next row.
void check(const Case& c, const std::expected<CompanyMetadata, std::string>& r) {
  if (!c.json) {
    // The message is built only when the assertion fails, which is when r does hold a record, so
    // taking *r here is sound.
    ASSERT_FALSE(r) << c.label << ": read " << fm::encode_json(*r).dump();
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.label << ": " << r.error();
    return;
  }
  ASSERT_TRUE(r) << c.label << ": " << r.error();
  // The dumped texts are compared rather than the JSON values, so a key out of place or a null
  // left out counts as a difference.
  EXPECT_EQ(fm::encode_json(*r).dump(), expected(c.json)) << c.label;
  // Written straight as text, a list of it is the list's JSON text.
  std::string text;
  // The record goes in twice so that the separator between two elements is covered as well as the
  // brackets.
  fm::append_json_text(text, std::vector<CompanyMetadata>{*r, *r});
  EXPECT_EQ(text, orvane::json_text(fm::encode_json(std::vector<CompanyMetadata>{*r, *r}))) << c.label;
  // The YAML form reads back as the same record.
  auto again = from_yaml(fm::emit_yaml(fm::encode(*r)).c_str());
  ASSERT_TRUE(again) << c.label << ": " << again.error();
  // This catches text that loses its quotes on the way out. The notes value 'null' has to be
  // written quoted, since a plain null would come back as an absent field and the two records
  // would differ.
  EXPECT_EQ(*again, *r) << c.label;
}

// In YAML the field decides what a plain scalar means. A required text such as name takes 123 or
// null as its letters, an optional text takes the null spellings as absent, and the two kinds
// match their words exactly, so Client with a capital fails. The hour and day counts take whole
// numbers from 0 to 4294967295, the top of 32 bits. One more, a minus sign, a fraction or quotes
// make the read fail.
TEST(CompanyRecord, ReadsYamlByTheValueRules) {
  // Several rows come in pairs that differ by little. A declared key given twice fails, while the
  // undeclared zeta given as 1 and then 2 keeps the 2. A blank children reads as an empty list,
  // but children: ~ fails. A missing accepting_new_patients becomes true, but a null one fails. An
  // absent person_id is left out of the output, where the other absent fields of a professional
  // are written as null.
  const Case cases[] = {
      {"only a name", "name: A\n", "{}", nullptr},
      {"no name", "notes: x\n", nullptr, "missing field `name`"},
      {"empty mapping", "{}\n", nullptr, "missing field `name`"},
      {"name twice", "name: A\nname: B\n", nullptr, "duplicate field `name`"},
      {"plain null and number stay text in the name", "name: 123\n", R"({"name":"123"})", nullptr},
      {"plain null name", "name: null\n", R"({"name":"null"})", nullptr},
      {"null spellings are absent, quoted null is text",
       "name: A\nnotes: ~\ninsurance_notes: NULL\nreferral_agency_name: Null\ncontact:\ndepartments: null\n",
       "{}", nullptr},
      {"quoted null in a list field", "name: A\ncare_types: 'null'\n", nullptr, "invalid type: string \"null\""},
      {"quoted null text", "name: A\nnotes: 'null'\ninsurance_notes:\n", R"({"notes":"null"})", nullptr},
      {"kinds", "name: A\norganization_type: referral\nreferral_type: other\nreferral_agency_name: B\n",
       R"({"organization_type":"referral","referral_type":"other","referral_agency_name":"B"})", nullptr},
      {"capital variant", "name: A\norganization_type: Client\n", nullptr,
       "unknown variant `Client`, expected one of `client`, `arbodienst`, `referral`"},
      {"unknown referral type", "name: A\nreferral_type: agency\n", nullptr,
       "unknown variant `agency`, expected one of `direct`, `arbodienst`, `other`"},
      {"plain null kind fails as the text null", "name: A\norganization_type: null\n", nullptr,
       "unknown variant `null`, expected one of `client`, `arbodienst`, `referral`"},
      {"tilde referral type fails as its text", "name: A\nreferral_type: ~\n", nullptr,
       "unknown variant `~`, expected one of `direct`, `arbodienst`, `other`"},
      {"camelCase key is extra", "name: A\norganizationType: referral\n", R"({"organizationType":"referral"})",
       nullptr},
      {"extras sorted, later value wins, null kept", "zeta: 1\nname: A\nalpha: ~\nzeta: 2\n",
       R"({"alpha":null,"zeta":2})", nullptr},
      {"deadline limits", "name: A\ndeadline_hours: 0\naverage_wait_time_days: 4294967295\n",
       R"({"deadline_hours":0,"average_wait_time_days":4294967295})", nullptr},
      {"deadline beyond u32", "name: A\ndeadline_hours: 4294967296\n", nullptr, "invalid type"},
      {"negative deadline", "name: A\ndeadline_hours: -1\n", nullptr, "invalid type"},
      {"fractional deadline", "name: A\ndeadline_hours: 48.5\n", nullptr, "invalid type"},
      {"quoted deadline", "name: A\ndeadline_hours: '48'\n", nullptr, "invalid type"},
      {"yes/no", "name: A\naccepts_bedrijfsarts_referral: false\n", R"({"accepts_bedrijfsarts_referral":false})",
       nullptr},
      {"empty and absent lists differ", "name: A\ncare_types: []\nprofessionals:\n",
       R"({"care_types":[]})", nullptr},
      {"digits in a contact stay text",
       "name: A\ncontact:\n  phone: 0301234567\n  postal_code: 1234\n  postalCode: x\n",
       R"({"contact":{"phone":"0301234567","email":null,"address":null,"postal_code":"1234","city":null,)"
       R"("website":null,"contact_url":null,"aanmelden_url":null}})",
       nullptr},
      {"empty contact", "name: A\ncontact: {}\n",
       R"({"contact":{"phone":null,"email":null,"address":null,"postal_code":null,"city":null,)"
       R"("website":null,"contact_url":null,"aanmelden_url":null}})",
       nullptr},
      {"professional defaults, no person_id key",
       "name: A\nprofessionals:\n- id: p1\n  name: Dr. B\n  person_id: ~\n  specializations: []\n",
       R"({"professionals":[{"id":"p1","name":"Dr. B","title":null,"big_registration":null,"specializations":[],)"
       R"("direct_email":null,"direct_phone":null,"accepting_new_patients":true,"notes":null}]})",
       nullptr},
      {"professional with person", "name: A\nprofessionals:\n- id: p1\n  name: B\n  person_id: x\n  "
                                   "accepting_new_patients: FALSE\n",
       R"({"professionals":[{"id":"p1","name":"B","person_id":"x","title":null,"big_registration":null,)"
       R"("specializations":null,"direct_email":null,"direct_phone":null,"accepting_new_patients":false,"notes":null}]})",
       nullptr},
      {"accepting null fails", "name: A\nprofessionals:\n- id: p\n  name: B\n  accepting_new_patients: ~\n", nullptr,
       "invalid type"},
      {"professional without id", "name: A\nprofessionals:\n- title: x\n", nullptr, "missing field `id`"},
      {"professional key twice", "name: A\nprofessionals:\n- id: p\n  name: B\n  name: C\n", nullptr,
       "duplicate field `name`"},
      {"departments, children absent or empty",
       "name: A\ndepartments:\n- name: Sales\n  children:\n  - name: North\n    children:\n- name: 42\n",
       R"({"departments":[{"name":"Sales","children":[{"name":"North","children":[]}]},{"name":"42","children":[]}]})",
       nullptr},
      {"null children fail", "name: A\ndepartments:\n- name: X\n  children: ~\n", nullptr, "invalid type"},
      {"text with a line break", "name: A\nnotes: \"two\\nlines\"\ninsurance_notes: 'true'\n",
       R"({"notes":"two\nlines","insurance_notes":"true"})", nullptr},
      {"list key", "name: A\n[x]: 1\n", nullptr, ""},
      {"deep departments hit the nesting limit",
       "name: A\ndepartments: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[x]]]",
       nullptr, "collections nest deeper than 128 levels"},
  };
  // The label is the only thing in a failure message that tells the rows apart, so keep each one
  // distinct.
  for (const auto& c : cases) check(c, from_yaml(c.input));
}

// JSON values carry their own type, so nothing is converted: a name of 1 or a phone given as a
// number fails here, though YAML takes digits as text. Nested parts may also be given as arrays,
// matched by position, but the record itself may not.
TEST(CompanyRecord, ReadsJsonByTheValueRules) {
  // The array rows probe the lengths. A professional has 10 places of which id and name are
  // needed, so ["p","B"] reads with defaults, one element is too short and eleven are too long. A
  // contact has 8 places and needs none of them: two values fill phone and email and the rest stay
  // null, while nine nulls fail. A department may be just ["X"], which gets an empty children
  // list, but [] lacks the name.
  const Case cases[] = {
      {"only a name", R"({"name":"A"})", "{}", nullptr},
      {"white space around", " \n{\"name\":\"A\"}\t\n", "{}", nullptr},
      {"text after the object", R"({"name":"A"} x)", nullptr, ""},
      {"a second object", R"({"name":"A"}{"name":"B"})", nullptr, ""},
      {"name not a string", R"({"name":1})", nullptr, "invalid type: integer `1`, expected a string"},
      {"null kind", R"({"name":"A","organization_type":null})", nullptr, "invalid type: unit value"},
      {"nulls are absent", R"({"name":"A","notes":null,"departments":null,"contact":null})", "{}", nullptr},
      {"deadline as a string", R"({"name":"A","deadline_hours":"48"})", nullptr, "invalid type"},
      {"fractional deadline", R"({"name":"A","deadline_hours":48.5})", nullptr, "invalid type"},
      {"negative deadline", R"({"name":"A","deadline_hours":-1})", nullptr, "invalid type"},
      {"top deadline", R"({"name":"A","deadline_hours":4294967295})", R"({"deadline_hours":4294967295})", nullptr},
      {"record as an array", R"(["A"])", nullptr, "invalid type: sequence, expected struct CompanyMetadata"},
      {"phone as a number", R"({"name":"A","contact":{"phone":301234567}})", nullptr, "invalid type: integer"},
      {"contact as an array", R"({"name":"A","contact":["1","e"]})",
       R"({"contact":{"phone":"1","email":"e","address":null,"postal_code":null,"city":null,)"
       R"("website":null,"contact_url":null,"aanmelden_url":null}})",
       nullptr},
      {"contact array too long", R"({"name":"A","contact":[null,null,null,null,null,null,null,null,null]})", nullptr,
       "invalid length 9, expected fewer elements in array"},
      {"professional as id and name", R"({"name":"A","professionals":[["p","B"]]})",
       R"({"professionals":[{"id":"p","name":"B","title":null,"big_registration":null,"specializations":null,)"
       R"("direct_email":null,"direct_phone":null,"accepting_new_patients":true,"notes":null}]})",
       nullptr},
      {"professional of one element", R"({"name":"A","professionals":[["p"]]})", nullptr,
       "invalid length 1, expected struct CaregiverProfessional with 10 elements"},
      {"professional of eleven", R"({"name":"A","professionals":[["p","B",null,null,null,null,null,null,true,null,1]]})",
       nullptr, "invalid length 11, expected fewer elements in array"},
      {"mixed department forms", R"({"name":"A","departments":[["X"],{"name":"Y","children":[["Z",[]]]}]})",
       R"({"departments":[{"name":"X","children":[]},{"name":"Y","children":[{"name":"Z","children":[]}]}]})",
       nullptr},
      {"empty department array", R"({"name":"A","departments":[[]]})", nullptr,
       "invalid length 0, expected struct DepartmentNode with 2 elements"},
      {"null children", R"({"name":"A","departments":[{"name":"X","children":null}]})", nullptr, "invalid type"},
      {"key twice", R"({"name":"A","notes":"x","notes":"y"})", nullptr, "duplicate field `notes`"},
      {"extras keep their JSON values", R"({"name":"A","b":[1,{"c":true}],"a":"x"})", R"({"a":"x","b":[1,{"c":true}]})",
       nullptr},
  };
  // The reader is given the raw text, not a parsed value. Text after the object and a key given
  // twice can only be seen there, since a parsed JSON object holds one value for each key.
  for (const auto& c : cases) check(c, parse_company_json(c.input));
}

// Only the name is set, so the other declared keys show the defaults of a fresh record: client,
// direct and null for the rest.
TEST(CompanyRecord, WritesEveryDeclaredKeyInOrder) {
  CompanyMetadata c;
  // Text that looks like a boolean has to come out in quotes, or a YAML reader would be free to
  // take it as one. The extra "1" below checks the same for a number.
  c.name = "true";
  // zeta goes in before alpha but is expected after it, which shows that extras are written by key
  // and not by order of insertion.
  c.extra.emplace("zeta", Node::null());
  c.extra.emplace("alpha", Node::text("1"));
  EXPECT_EQ(fm::emit_yaml(fm::encode(c)),
            "name: \"true\"\norganization_type: client\nreferral_type: direct\nreferral_agency_name: null\n"
            "notes: null\ndepartments: null\ndeadline_hours: null\ncare_types: null\nprofessionals: null\n"
            "contact: null\naverage_wait_time_days: null\naccepts_bedrijfsarts_referral: null\n"
            "insurance_notes: null\nalpha: \"1\"\nzeta: null\n");
}

// The list may be an object with a companies key or an array whose single element is the list. A
// bare list of records is therefore misread on purpose: with one record, that record is taken for
// the list and fails as a map, and with two the outer length 2 is already wrong.
TEST(CompanyRecord, ReadsTheLegacyList) {
  struct {
    const char* label;
    const char* text;
    std::vector<std::string> names;  // empty with `error` set: the read fails
    // This field picks the branch below, not names, because a good read of an empty list has no
    // names either.
    const char* error;
  } cases[] = {
      {"empty list", R"({"companies": []})", {}, nullptr},
      {"other keys skipped", R"({"x": {"companies": 1}, "companies": [{"name":"B"},{"name":"A"}], "y": 2})",
       {"B", "A"}, nullptr},
      {"no companies key", R"({"x": []})", {}, "missing field `companies`"},
      {"companies twice", R"({"companies": [], "companies": []})", {}, "duplicate field `companies`"},
      {"empty array", "[]", {}, "invalid length 0, expected struct CompaniesFile with 1 element"},
      {"array of the list", R"([[{"name":"A"},{"name":"B"}]])", {"A", "B"}, nullptr},
      {"bare list of one", R"([{"name":"A"}])", {}, "invalid type: map, expected a sequence"},
      {"bare list of two", R"([{"name":"A"},{"name":"B"}])", {}, "invalid length 2"},
      {"a bad second record", R"({"companies": [{"name":"A"},{"name":"B","organization_type":"x"}]})", {},
       "unknown variant `x`"},
      {"record as an array", R"({"companies": [["A"]]})", {}, "invalid type: sequence"},
      {"a string", R"("x")", {}, "invalid type: string \"x\", expected struct CompaniesFile"},
      {"text after", R"({"companies": []} [])", {}, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_companies_file(c.text);
    if (c.error) {
      // Unlike in check, this ASSERT stands in the test body, so a row that wrongly succeeds ends
      // the test and the later rows are not run.
      ASSERT_FALSE(r) << c.label;
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.label << ": " << r.error();
      continue;
    }
    ASSERT_TRUE(r) << c.label << ": " << r.error();
    std::vector<std::string> names;
    // Only the names are compared, and in order: the row with B before A shows that the list is
    // not sorted.
    for (const auto& rec : *r) names.push_back(rec.name);
    EXPECT_EQ(names, c.names) << c.label;
  }
}

}  // namespace
