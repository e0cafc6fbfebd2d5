// The quick reader of report front matter answers as the full reader does,
// and leaves everything outside its simple form to it.
#include <gtest/gtest.h>

#include "modules/reports/quick_frontmatter.hpp"

using namespace orvane::modules::reports;

namespace {

TEST(QuickFrontmatter, AgreesWithTheFullReaderWhereItAnswers) {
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
      "title:    spaced   \n",
      "work_capacity_parsed_at: 2024-06-05T10:00\nattachment: scan.pdf\n",
      "limitations: []\n",
  };
  int answered = 0;
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    auto quick = quick_report_frontmatter(t);
    if (!quick) continue;
    ++answered;
    EXPECT_EQ(*quick, parse_report_frontmatter(t));
  }
  EXPECT_GE(answered, 8);
}

TEST(QuickFrontmatter, TheStoresOwnFormIsSimple) {
  auto r = quick_report_frontmatter(
      "id: report_1\ntype: consultation\ntitle: 'true'\npatient: Doe, J (1980-01-01)\nspecialty: Occupational "
      "Medicine\nepisode: Episode_2024-01-08\ncreated_at: 1718000000\nupdated_at: 1718000000\ndate_formatted: "
      "2024-06-10 08:13\nstatus: generating\nmodule: m\nprompt_hash: sha256:abc\nmodel_profile: Std (a/b)\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "true");
  EXPECT_EQ(r->status, ReportStatus::Generating);
  EXPECT_EQ(r->created_at, 1718000000u);
}

}  // namespace
