// The whole-vault listings read person folders on every core; what they give
// must stay in the order one thread walking the root's listing gives, across
// many batches, names that sort one way by byte and another by language,
// folders that cannot be read and links.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "commands/report_fixture.hpp"
#include "commands/todos.hpp"
#include "commands/companies.hpp"
#include "modules/frontmatter/json_writer.hpp"
#include "modules/vault/listing_json.hpp"
#include "modules/vault/ordered_walk.hpp"
#include "modules/vault/vault_fs.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

namespace vault_fs = modules::vault::vault_fs;

TEST(OrderedWalk, TakesResultsInIndexOrderAndStopsWhenAsked) {
  for (std::size_t n : {0u, 1u, 63u, 1000u}) {
    std::vector<std::pair<std::size_t, std::string>> seen, want;
    modules::vault::for_each_in_order(
        n, [](std::size_t i) { return std::to_string(i * 3); },
        [&](std::size_t i, std::string&& v) { seen.emplace_back(i, std::move(v)); });
    for (std::size_t i = 0; i < n; ++i) want.emplace_back(i, std::to_string(i * 3));
    EXPECT_EQ(seen, want) << n;
  }
  std::vector<std::size_t> taken;
  modules::vault::for_each_in_order(
      5000, [](std::size_t i) { return i; },
      [&](std::size_t, std::size_t v) {
        taken.push_back(v);
        return v < 700;
      });
  EXPECT_EQ(taken.size(), 701u);
  EXPECT_EQ(taken.back(), 700u);
}

TEST(OrderedWalk, AFailedReadEndsTheWalkWithItsError) {
  std::vector<std::size_t> taken;
  EXPECT_THROW(modules::vault::for_each_in_order(
                   3000,
                   [](std::size_t i) {
                     if (i == 1234) throw std::runtime_error("unreadable");
                     return i;
                   },
                   [&](std::size_t, std::size_t v) { taken.push_back(v); }),
               std::runtime_error);
  ASSERT_LE(taken.size(), 1234u);
  for (std::size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(taken[k], k);
}

// Walks started from every worker at once, as parallel commands do: each
// finishes, on its own thread if no worker is free.
TEST(OrderedWalk, WalksFromEveryWorkerAtOnceAllFinish) {
  auto& pool = platform::WorkerPool::shared();
  const std::size_t walks = std::size_t{pool.size()} * 3;
  std::vector<std::size_t> sums(walks);
  pool.for_each_index(walks, [&](std::size_t w) {
    modules::vault::for_each_in_order(
        700, [](std::size_t i) { return i; }, [&](std::size_t k, std::size_t v) { sums[w] += v == k ? v : 1000000; });
  });
  for (auto sum : sums) EXPECT_EQ(sum, 699u * 700 / 2);
}

class ListingOrder : public ReportCommandsTest {
 protected:
  void SetUp() override {
    ReportCommandsTest::SetUp();
    commands::todos::register_commands(table);
    // Byte order puts "Z" before "a" and every accented letter after "z".
    const char* stems[] = {"Zoë", "émile", "Émile", "adam", "Ångström", "zeta", "Æsop", "ß"};
    for (int i = 0; i < 700; ++i) {
      std::string folder = std::string(stems[i % 8]) + " " + std::to_string(i);
      spit(root / folder / "person.md", "---\nname: " + folder + "\ndate_of_birth: ''\ncompanies:\n- name: Acme\n---\n\n");
      spit(root / folder / "todo.md", "- [ ] " + folder + " one\n- [ ] " + folder + " two\n");
      fs::path reports = root / folder / "Occupational Medicine/E/Reports";
      spit(reports / "20250301 Visit.md", report("type: consultation\nappointment_datetime: 2025-03-01 10:00\n"));
      spit(reports / "20250302 Draft.md", report("status: failed\n", folder + "\n"));
    }
    // A copy reached through a link inside the vault counts; links leading
    // out or nowhere do not.
    fs::create_directory_symlink(root / "émile 1", root / "Link inside");
    spit(outside / "Away/todo.md", "- [ ] away\n");
    fs::create_directory_symlink(outside / "Away", root / "Link outside");
    fs::create_directory_symlink(root / "missing", root / "Dangling");
    // No record, a list that is no text, a folder that cannot be opened.
    spit(root / "No record/todo.md", "- [ ] No record one\n- [ ] No record two\n");
    spit(root / "No record/Occupational Medicine/E/Reports/20250302 Draft.md", report("status: failed\n"));
    spit(root / "No record/Occupational Medicine/E/Reports/20250301 Visit.md",
         report("type: consultation\nappointment_datetime: 2025-03-01 10:00\n"));
    spit(root / "Bad bytes/todo.md", "- [ ] \xff\n");
    spit(root / "Closed/todo.md", "- [ ] Closed one\n- [ ] Closed two\n");
    spit(root / "Closed/Occupational Medicine/E/Reports/20250301 Visit.md",
         report("type: consultation\nappointment_datetime: 2025-03-01 10:00\n"));
    ::chmod((root / "Closed").c_str(), 0);  // unreadable, unless the tests run as root
    spit(root / "_meta/todo.md", "- [ ] meta\n");
  }
  void TearDown() override {
    ::chmod((root / "Closed").c_str(), 0755);
    ReportCommandsTest::TearDown();
  }

  // The person folders as one thread walking the root's listing meets them.
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    const auto entries = vault_fs::list(root);
    for (const auto& e : entries.value())
      if (e.dir && !e.name.starts_with("_") && !e.name.starts_with(".")) out.push_back(e.name);
    return out;
  }
  // Of the listing, those a listing holds something of, each `per` times.
  std::vector<std::string> expected(const std::vector<std::string>& holding, int per = 1) const {
    std::vector<std::string> out;
    for (const auto& name : listing())
      if (std::find(holding.begin(), holding.end(), name) != holding.end())
        for (int k = 0; k < per; ++k) out.push_back(name);
    return out;
  }
  std::vector<std::string> persons() const {
    std::vector<std::string> out;
    for (const auto& name : listing())
      if (name != "No record" && name != "Bad bytes" && name != "Closed") out.push_back(name);
    return out;
  }
  static std::vector<std::string> field(const json& items, const char* key) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i[key].get<std::string>());
    return out;
  }
  bool closed_readable() const { return ::access((root / "Closed").c_str(), R_OK | X_OK) == 0; }

  test_support::TempDir outside;
};

TEST_F(ListingOrder, ListingsKeepTheOrderOfTheWalk) {
  auto with_reports = persons();
  with_reports.push_back("No record");
  auto with_todos = with_reports;
  if (closed_readable()) {
    with_reports.push_back("Closed");
    with_todos.push_back("Closed");
  }

  json todos = ok("scan_all_open_todos");
  EXPECT_EQ(field(todos, "patientFolder"), expected(with_todos, 2));
  for (std::size_t i = 0; i + 1 < todos.size(); i += 2) {
    std::string folder = todos[i]["patientFolder"];
    std::string owner = folder == "Link inside" ? "émile 1" : folder;
    ASSERT_EQ(todos[i]["text"], owner + " one") << i;
    ASSERT_EQ(todos[i + 1]["text"], owner + " two") << i;
  }

  // Equal times: the sort keeps the walk's order.
  EXPECT_EQ(field(ok("list_appointments"), "patient"), expected(with_reports));

  std::vector<std::string> paths;
  for (const auto& name : expected(persons()))
    paths.push_back(name + "/Occupational Medicine/E/Reports/20250302 Draft.md");
  json scope = {{"companyName", "Acme"}, {"fromDate", "2025-01-01"}, {"toDate", "2025-12-31"}};
  json dossier = ok("get_dossier_context_by_scope", scope);
  EXPECT_EQ(field(dossier, "path"), paths);
  ASSERT_FALSE(dossier.empty());
  EXPECT_EQ(dossier[0]["content"], paths[0].substr(0, paths[0].find('/')));

  // Equal file names: by person folder, in byte order.
  auto in_progress = persons();
  in_progress.push_back("No record");
  std::sort(in_progress.begin(), in_progress.end());
  EXPECT_EQ(field(ok("get_in_progress_reports"), "patient"), in_progress);

  // The linked copy shares its record's name: the walk decides which comes first.
  std::vector<std::string> twins;
  for (const auto& p : ok("get_all_persons_summary")) {
    std::string folder = p["folder_name"];
    if (folder == "émile 1" || folder == "Link inside") twins.push_back(folder);
  }
  EXPECT_EQ(twins, expected({"émile 1", "Link inside"}));
}

TEST_F(ListingOrder, TheFirstFailureInWalkOrderFailsTheDossier) {
  // Records that do not parse: the one met first is the one reported.
  std::map<std::size_t, std::string> bad;
  auto order = listing();
  for (std::size_t i : {order.size() - 3, std::size_t{400}, std::size_t{5}})
    if (order[i] != "No record" && order[i] != "Bad bytes" && order[i] != "Closed") bad[i] = order[i];
  ASSERT_FALSE(bad.empty());
  for (const auto& [i, name] : bad) spit(root / name / "person.md", "---\nname: [" + name + "\n---\n");
  auto r = call("get_dossier_context_by_scope", {{"companyName", "Acme"}});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.value.dump().find(bad.begin()->second), std::string::npos) << r.value.dump();
}

// A listing's reply is written in runs on the pool; it must be the one-thread
// writer's text, whatever the runs' boundaries, for empty, short and long lists.
TEST(ListingJson, WritesTheTextOfTheOneThreadWriter) {
  for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 65u, 2000u}) {
    std::vector<commands::companies::CompanyMetadata> list(n);
    for (std::size_t i = 0; i < n; ++i) {
      list[i].name = "Zorg \"Noord\" \u00e9\u00e9n " + std::to_string(i);
      if (i % 3 == 0) list[i].notes = "Bellen\nvoor 10 uur";
      if (i % 5 == 0) list[i].deadline_hours = static_cast<std::uint32_t>(i);
    }
    std::string one, pooled = "prefix:";
    modules::frontmatter::append_json_text(one, list);
    modules::vault::append_json_array(pooled, list);
    EXPECT_EQ(pooled, "prefix:" + one) << n;
  }
}

}  // namespace
