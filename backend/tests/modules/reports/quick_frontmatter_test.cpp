// The quick reader of report front matter answers as the full reader does,
// and leaves everything outside its simple form to it.
#include <gtest/gtest.h>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/quick_frontmatter.hpp"

using namespace orvane::modules::reports;

namespace {

TEST(QuickFrontmatter, AgreesWithTheFullReaderWhereItAnswers) {
  // A mix of plain records and forms that are easy to get wrong: numbers in quotes, leading zeros,
  // a value too large for 64 bits, duplicate keys, flow lists, aliases, values over several lines
  // and unusual white space. In the text with the line separator the literal is split in two
  // because the "b" would otherwise be read as part of the hex escape before it.
  const char* texts[] = {
      "type: consultation\ntitle: First\ncreated_at: 1718000000\n",
      "type: 12\ntitle: true\nerror: null\nstatus:\n",
      "status: ready_for_review\nfoo: bar\n",
      "status: 'failed'\nauthor_name: \"Dr. A\"\n",
      "status: done\n",
      "status: Failed\n",
      "created_at: '1718000000'\n",
      "created_at: -5\n",
      "created_at: 007\n",
      "created_at: 99999999999999999999\n",
      "created_at: 0x10\n",
      "hours_limitation:\n  hours_per_day: 4\n",
      "hours_limitation:\nlimitations: ~\nwork_resumption: null\n",
      "title: a: b\n",
      "title: a #comment\n",
      "title: [x]\n",
      "title: x\ntitle: y\n",
      "type: x\r\ntitle: y\r\n",
      "# comment\ntype: letter\n\nappointment_datetime: 2024-06-05T14:30\n",
      "",
      "# only a comment\n",
      "title: 'it''s'\n",
      "title: \"a\\tb\"\n",
      "title: x:\n",
      "key:value\n",
      "title: *alias\n",
      "title: multi\n  line\n",
      "- a\n- b\n",
      "title: caf\xc3\xa9 \xe2\x80\x94 ok\n",
      "title: tab\there\n",
      "title: a\xe2\x80\xa8" "b\n",
      "title: nbsp\xc2\xa0inside\n",
      "title:    spaced   \n",
      "work_capacity_parsed_at: 2024-06-05T10:00\nattachment: scan.pdf\n",
      "limitations: []\n",
      "hours_limitation:\n  applies: true\n  hours_per_day: 4.0\n  reason: Back pain\nlimitations:\n"
      "- description: No lifting\n  reason: Back\ntitle: t\n",
      "work_resumption:\n  schedule:\n  - day: ma\n    hours: 4.0\n  - day: di\n    hours: 2\n    note: x\n"
      "  full_day_hours: 8.0\n",
      "work_resumption:\n  schedule:\n    - day: ma\n      hours: 4.0\n",
      "hours_limitation:\n  applies: yes\n",
      "hours_limitation:\n  applies: 'true'\n",
      "hours_limitation:\n  applies: true\n  applies: false\n",
      "hours_limitation:\n  applies: true\n  hours_per_day: .inf\n  hours_per_week: 1e3\n",
      "work_resumption:\n  schedule: ~\n",
      "work_resumption:\n  schedule:\n",
      "limitations:\n- description: a\n- description: b\n  extra:\n    deep: 1\n",
      "limitations:\n- just text\n",
      "other:\n  nested:\n  - 1\n  - 2\ntitle: t\n",
      "title:\n  nested: 1\n",
      "hours_limitation:\n   applies: true\n",
  };
  int answered = 0;
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    auto quick = quick_report_frontmatter(t);
    // No answer is allowed for any text and simply means that the full reader must be used. A
    // wrong answer is not, because callers could not tell it from a right one.
    if (!quick) continue;
    ++answered;
    // Equality also covers records that the full reader rejects as a whole, such as an unknown
    // status: there the quick reader must either decline or give the same empty record.
    EXPECT_EQ(*quick, parse_report_frontmatter(t));
  }
  // Without a lower bound a reader that declines everything would pass. Extending the simple form
  // can raise the count, so it is not fixed.
  EXPECT_GE(answered, 14);
}

TEST(QuickFrontmatter, TheStoresOwnFormIsSimple) {
  // Here declining would be a failure. The values contain commas, brackets, slashes and colons
  // without a space after them, as in sha256:abc and 08:13, and none of these may send the reader
  // back to the slow path.
  auto r = quick_report_frontmatter(
      "id: report_1\ntype: consultation\ntitle: 'true'\npatient: Doe, J (1980-01-01)\nspecialty: Occupational "
      "Medicine\nepisode: Episode_2024-01-08\ncreated_at: 1718000000\nupdated_at: 1718000000\ndate_formatted: "
      "2024-06-10 08:13\nstatus: generating\nmodule: m\nprompt_hash: sha256:abc\nmodel_profile: Std (a/b)\n");
  ASSERT_TRUE(r);
  // The quotes are removed and the value stays text, not a boolean.
  EXPECT_EQ(r->title, "true");
  EXPECT_EQ(r->status, ReportStatus::Generating);
  EXPECT_EQ(r->created_at, 1718000000u);

  // Work-capacity records as the store's writer lays them out.
  using orvane::modules::frontmatter::Node;
  // 7.3 has no exact float form, so it is written with many digits; the missing note and the
  // present one test both shapes of a schedule entry.
  WorkResumption wr{{WorkResumptionDay{"ma", 4.0f, "x"}, WorkResumptionDay{"di", 7.3f, std::nullopt}}, 8.0f, "r"};
  std::vector<OtherLimitation> lim{{"No lifting", "Back"}, {"No nights", std::nullopt}};
  HoursLimitation hl{true, 4.0f, std::nullopt, "Back pain"};
  std::string yaml = orvane::modules::frontmatter::emit_yaml(Node::mapping({
      {"type", Node::text("consultation")},
      {"hours_limitation", orvane::modules::frontmatter::encode(hl)},
      {"work_resumption", orvane::modules::frontmatter::encode(wr)},
      {"limitations", orvane::modules::frontmatter::encode(lim)},
  }));
  auto w = quick_report_frontmatter(yaml);
  ASSERT_TRUE(w) << yaml;
  // Compared with the full reader first and then with the original values, since agreement alone
  // would not notice a mistake that both readers share.
  EXPECT_EQ(*w, parse_report_frontmatter(yaml));
  EXPECT_EQ(w->work_resumption, wr);
  EXPECT_EQ(w->limitations, lim);
  EXPECT_EQ(w->hours_limitation, hl);
}

}  // namespace

namespace {

TEST(QuickFrontmatter, GenericMappingAgreesWithTheFullReader) {
  // Unlike the report reader, this one keeps any key at any depth, so numbers, booleans, empty
  // values and quoted digits must each keep their kind.
  const char* texts[] = {
      "name: Doe\nage: 40\nscore: 40.0\nprivate: true\nnothing: ~\nempty:\nquoted: '12'\n",
      "companies:\n- name: Acme\n  active: true\n  since: 2020-01-01\n- name: B\nroles:\n- patient\n- 7\n",
      "a: 1\na: 2\n",
      "nested:\n  deep:\n    deeper: x\n  list:\n  - 1\n",
      "# comment\n\nname: x\n",
      "phone: '+31 6 1234'\nhex: 0x1F\nneg: -5\n",
      "name: [flow]\n",
      "name: |\n  block\n",
      "- a\n",
      "",
  };
  int answered = 0;
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    auto quick = quick_yaml_mapping(t);
    if (!quick) continue;
    ++answered;
    auto full = orvane::modules::frontmatter::parse_yaml(t);
    // Where the quick reader answers, the full one must be able to read the text too; otherwise
    // invalid YAML would be let through.
    ASSERT_TRUE(full);
    // The dumped text is compared because nlohmann treats 40 and 40.0 as equal values, while their
    // text differs.
    EXPECT_EQ(orvane::modules::frontmatter::to_json(*quick).dump(), orvane::modules::frontmatter::to_json(*full).dump());
  }
  // This again rules out a reader that passes by declining.
  EXPECT_GE(answered, 5);
}

}  // namespace
