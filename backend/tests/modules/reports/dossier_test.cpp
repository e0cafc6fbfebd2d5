// Report content, the latest consultation context and the dossier context.
#include <gtest/gtest.h>

#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::test_support;
using modules::reports::DossierContextItem;
using modules::reports::ReportFrontmatter;

namespace {

std::vector<std::string> paths_of(const std::vector<DossierContextItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.path);
  return out;
}

// A name is looked up in Reports before reports, so a.md gives the first body and b.md is found in
// the second folder. Text under front matter is trimmed; a file without it comes back untouched,
// blank lines included. Bytes that are not UTF-8 give a read error, not a missing report.
TEST(ReportContent, BodyWithoutFrontMatter) {
  Vault v;
  v.put("P/OM/E1/Reports/a.md", report("title: t\n", "\n\n  Body text\n\n"));
  v.put("P/OM/E1/reports/a.md", report("title: lower\n", "Lower"));
  v.put("P/OM/E1/reports/b.md", "\n\nNo front matter\n\n");
  v.put("P/OM/E1/Reports/bad.md", "\xff\xfe");
  auto& s = v.store;
  EXPECT_EQ(s.get_report_content("P", "OM", "E1", "a.md").value(), "Body text");
  EXPECT_EQ(s.get_report_content("P", "OM", "E1", "b.md").value(), "\n\nNo front matter\n\n");
  EXPECT_EQ(s.get_report_content("P", "OM", "E1", "c.md").error(), OrvaneError::report_not_found("c.md"));
  EXPECT_EQ(s.get_report_content("P", "OM", "E1", "bad.md").error().kind(), ErrorKind::FileReadError);
}

TEST(LatestConsultation, TakesTheGreatestNamePassingOverHiddenFiles) {
  Vault v;
  const std::string r = "P/OM/E1/Reports/";
  auto& s = v.store;
  EXPECT_EQ(s.get_latest_consultation_context("P", "OM", "E1").value(), std::nullopt);
  v.put(r + "202401051030 Letter.md", "letter");
  EXPECT_EQ(s.get_latest_consultation_context("P", "OM", "E1").value(), std::nullopt);
  v.put(r + "202401051030 Consultation.md", report("t: 1\n", "## Intro\n\n## Doctor's Opinion\nFit.\n## Next\n"));
  // The word is matched in any letter case and the name needs no .md ending, so this later file
  // beats January's. It has no opinion heading, so its whole text is the context.
  v.put(r + "202402051030 CONSULTATION", "no heading here");
  v.put(r + ".202402051030 Consultation.md.1234.tmp", "temporary");
  v.put(r + ".zzz Consultation.job.json", "{}");
  // This name sorts above those that start with a digit, so it would win if folders were not
  // passed over.
  v.mkdir(r + "zzz consultation folder");
  EXPECT_EQ(s.get_latest_consultation_context("P", "OM", "E1").value(), "no heading here");
  std::filesystem::remove(v.path(r + "202402051030 CONSULTATION"));
  // January's file is next in line. Its text starts at the Doctor's Opinion heading and runs to
  // the end, later headings included; the front matter and the Intro are left out.
  EXPECT_EQ(s.get_latest_consultation_context("P", "OM", "E1").value(), "## Doctor's Opinion\nFit.\n## Next\n");
  // Files in reports compete with those in Reports, so March wins. The heading is matched by exact
  // letter case, and without a match the whole file is returned, front matter too.
  v.put("P/OM/E1/reports/202403051030 consultation.md", "---\ntitle: x\n---\n## doctor's opinion\n");
  EXPECT_EQ(s.get_latest_consultation_context("P", "OM", "E1").value(), "---\ntitle: x\n---\n## doctor's opinion\n");
}

TEST(Annotation, FirstLineByTypeAndAuthor) {
  struct Case {
    std::optional<std::string> type, specialty, name;
    const char* want;
  };
  // A blank name counts as absent, but a name with text keeps its outer spaces, hence the two
  // spaces after the dash in the first case. Medical history ignores the specialty. Correspondence
  // uses specialty and name, either one alone, or "external author". A type in other letter case,
  // or none, leaves the body unchanged.
  const Case cases[] = {
      {"medical_history", std::nullopt, " Dr. A ", "[Medical history —  Dr. A ]\n\nB"},
      {"medical_history", "OM", "  ", "[Medical history]\n\nB"},
      {"clinical_correspondence", "Cardiology", "Dr. B", "[Clinical correspondence from Cardiology — Dr. B]\n\nB"},
      {"clinical_correspondence", "Cardiology", std::nullopt, "[Clinical correspondence from Cardiology]\n\nB"},
      {"clinical_correspondence", std::nullopt, "Dr. B", "[Clinical correspondence from Dr. B]\n\nB"},
      {"clinical_correspondence", std::nullopt, std::nullopt, "[Clinical correspondence from external author]\n\nB"},
      {"Medical_history", std::nullopt, "Dr. A", "B"},
      {std::nullopt, "OM", "Dr. A", "B"},
  };
  for (const auto& c : cases) {
    ReportFrontmatter f;
    f.type = c.type;
    f.author_specialty = c.specialty;
    f.author_name = c.name;
    EXPECT_EQ(modules::reports::annotate_report_content(f, "B"), c.want);
  }
  ReportFrontmatter h;
  h.type = "medical_history";
  EXPECT_EQ(modules::reports::annotate_report_content(h, ""), "[Medical history]\n\n");
}

// One tree serves all the scopes of get_dossier_context: the whole person, a specialty, an episode
// and a single report. The file texts say which entries should be shadowed or passed over.
struct Dossier : ::testing::Test {
  Vault v;
  void SetUp() override {
    v.put("P/Occupational Medicine/E1/Reports/b.md", report("type: letter\n", "\nOM b\n"));
    v.put("P/Occupational Medicine/E1/Reports/a.md", report("type: letter\n", "OM a"));
    v.put("P/Occupational Medicine/E1/reports/a.md", "shadowed");
    v.put("P/Occupational Medicine/E1/reports/c.md", "\nlegacy c\n");
    v.put("P/Occupational Medicine/E1/Reports/x.MD", "not taken");
    v.put("P/Occupational Medicine/E1/Reports/.h.md", "hidden one");
    v.put("P/Occupational Medicine/_E0/Reports/z.md", "underscore episode");
    v.put("P/Cardiology/E2/Reports/letter.md",
          report("type: clinical_correspondence\nauthor_specialty: Occupational Medicine\n", "For OM"));
    // Differs from letter.md in the letter case of the specialty, which is enough to keep it from
    // being filed under Occupational Medicine.
    v.put("P/Cardiology/E2/Reports/other.md",
          report("type: clinical_correspondence\nauthor_specialty: occupational medicine\n", "Not for OM"));
    v.put("P/_cases/E/Reports/n.md", "never");
    // Of the three references just Cardiology / E2 adds reports. The one with ../ in its specialty
    // and the one to a missing episode are passed over without an error.
    v.put("P/Occupational Medicine/E1/episode.md",
          "---\nfirst_sick_day_date: ''\nis_preventative: false\npatient_info: ''\nreferences:\n"
          "- specialty: Cardiology\n  episode: E2\n- specialty: ../x\n  episode: E2\n- specialty: Cardiology\n"
          "  episode: Missing\ncreated_at: 1\nupdated_at: 1\n---\n\n");
  }
  std::vector<DossierContextItem> get(std::optional<std::string> s, std::optional<std::string> e,
                                      std::optional<std::string> f, bool refs = true) {
    auto r = v.store.get_dossier_context("P", s, e, f, refs);
    EXPECT_TRUE(r) << r.error().display();
    return r.value_or(std::vector<DossierContextItem>{});
  }
};

TEST_F(Dossier, WholePersonBySpecialtyEpisodeAndPath) {
  auto items = get(std::nullopt, "E1", "a.md");  // episode and file ignored
  // Order follows the bytes of the path: E1 before _E0, .h.md before a.md, and Reports before
  // reports. Hidden reports and underscore episodes are included, but the _cases folder, x.MD and
  // the shadowed a.md are not.
  EXPECT_EQ(paths_of(items),
            (std::vector<std::string>{"P/Cardiology/E2/Reports/letter.md", "P/Cardiology/E2/Reports/other.md",
                                      "P/Occupational Medicine/E1/Reports/.h.md",
                                      "P/Occupational Medicine/E1/Reports/a.md",
                                      "P/Occupational Medicine/E1/Reports/b.md",
                                      "P/Occupational Medicine/E1/reports/c.md",
                                      "P/Occupational Medicine/_E0/Reports/z.md"}));
  EXPECT_EQ(items[0].content, "[Clinical correspondence from Occupational Medicine]\n\nFor OM");
  EXPECT_EQ(items[4].content, "OM b");
  EXPECT_EQ(items[5].content, "\nlegacy c\n");  // no front matter: whole, untrimmed
}

TEST_F(Dossier, EpisodeWithReferences) {
  auto items = get("Occupational Medicine", "E1", std::nullopt);
  // Four reports of the episode itself, then letter.md and other.md from the referenced one. The
  // reference line goes in front of the usual annotation.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[4].path, "P/Cardiology/E2/Reports/letter.md");
  EXPECT_EQ(items[4].content,
            "[Referenced episode: Cardiology / E2]\n\n[Clinical correspondence from Occupational Medicine]\n\nFor OM");
  EXPECT_EQ(get("Occupational Medicine", "E1", std::nullopt, false).size(), 4u);
}

TEST_F(Dossier, SpecialtyWithFiledUnderLetters) {
  auto items = get("Occupational Medicine", std::nullopt, "ignored.md");
  // Five reports from the specialty's two episodes, then the one letter addressed to it. The
  // references of E1 are not followed here, or other.md would appear as well. A file name without
  // an episode is ignored.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[4].path, "P/Occupational Medicine/_E0/Reports/z.md");
  EXPECT_EQ(items[5].path, "P/Cardiology/E2/Reports/letter.md");
  EXPECT_EQ(items[5].content,
            "[Filed under: Cardiology / E2]\n\n[Clinical correspondence from Occupational Medicine]\n\nFor OM");
  EXPECT_TRUE(get("Missing", std::nullopt, std::nullopt).empty());
}

TEST_F(Dossier, OneReport) {
  auto items = get("Occupational Medicine", "E1", "c.md");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, "P/Occupational Medicine/E1/reports/c.md");
  EXPECT_EQ(items[0].content, "\nlegacy c\n");
  EXPECT_EQ(v.store.get_dossier_context("P", "Occupational Medicine", "E1", "none.md", true).error(),
            OrvaneError::report_not_found("none.md"));
  // Plain nlohmann::json sorts its keys, so content comes first; to_ordered_json keeps path first.
  EXPECT_EQ(nlohmann::json(items[0]).dump(), R"({"content":"\nlegacy c\n","path":"P/Occupational Medicine/E1/reports/c.md"})");
  EXPECT_EQ(modules::reports::to_ordered_json(items[0]).dump(),
            R"({"path":"P/Occupational Medicine/E1/reports/c.md","content":"\nlegacy c\n"})");
}

TEST_F(Dossier, UnreadableReportFailsItsOwnScopeOnly) {
  v.put("P/Cardiology/E2/Reports/broken.md", "\xff");
  // Asked for directly, the episode with the broken file fails as a whole. As a reference it loses
  // its readable reports too, which leaves 4 items instead of 6. The whole person includes that
  // episode, so that scope fails as well.
  auto own = v.store.get_dossier_context("P", "Cardiology", "E2", std::nullopt, true);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().kind(), ErrorKind::FileReadError);
  EXPECT_EQ(get("Occupational Medicine", "E1", std::nullopt).size(), 4u);  // the referenced episode adds nothing
  EXPECT_FALSE(v.store.get_dossier_context("P", std::nullopt, std::nullopt, std::nullopt, true));
}

}  // namespace
