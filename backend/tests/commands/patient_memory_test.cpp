// The memory commands through the dispatcher, with the event they announce.
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "commands/patient_memory.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

class PatientMemory : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    commands::patient_memory::register_commands(table);
    app.events().subscribe([this](const std::string& event, const json& payload) {
      std::lock_guard lock(mu);
      events.emplace_back(event, payload);
    });
  }
  std::vector<std::pair<std::string, json>> take_events() {
    std::lock_guard lock(mu);
    return std::exchange(events, {});
  }
  static json proposal(const char* status = "synthesizing") {
    return {{"status", status},         {"source_specialty", "Occupational Medicine"},
            {"source_episode", "E1"},  {"source_report", "r.md"},
            {"report_date", "2024-05-01"}, {"updated_at", 1718000000123}};
  }

  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
};

TEST_F(PatientMemory, MemoryTextIsStoredAsSent) {
  EXPECT_EQ(ok("get_patient_memory", {{"patientName", "Jan (1980-02-03)"}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "Jan (1980-02-03)"));
  ASSERT_EQ(ok("save_patient_memory", {{"patientName", "Jan (1980-02-03)"}, {"content", "# Memory\n\nLine"}}), nullptr);
  EXPECT_EQ(slurp(root / "Jan (1980-02-03)" / "_memory.md"), "# Memory\n\nLine");
  EXPECT_FALSE(fs::exists(root / "Jan (1980-02-03)" / "person.md"));
  EXPECT_EQ(ok("get_patient_memory", {{"patientName", "Jan (1980-02-03)"}}), "# Memory\n\nLine");
  ok("save_patient_memory", {{"patientName", "Jan (1980-02-03)"}, {"content", ""}});
  EXPECT_EQ(ok("get_patient_memory", {{"patientName", "Jan (1980-02-03)"}}), "");
  EXPECT_TRUE(take_events().empty());

  fs::create_directories(root / "Dir" / "_memory.md");
  EXPECT_EQ(call("get_patient_memory", {{"patientName", "Dir"}}).value["type"], "FileReadError");
  for (const char* bad : {"", "a/b", "..", ".", "a\xc2\x9f"}) {
    auto r = call("save_patient_memory", {{"patientName", bad}, {"content", "x"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value["type"], "ValidationError") << bad;
  }
  EXPECT_TRUE(is_invalid_args(call("save_patient_memory", {{"patientName", "A"}})));
}

TEST_F(PatientMemory, ProposalsAreSavedReadAndDeletedWithTheEvent) {
  EXPECT_EQ(ok("get_memory_proposal", {{"patientName", "P"}}), nullptr);
  json sent = proposal();
  sent["patient"] = "P";
  sent["module"] = nullptr;
  ASSERT_EQ(ok("save_memory_proposal", {{"patientName", "P"}, {"proposal", sent}}), nullptr);
  EXPECT_EQ(take_events(), (std::vector<std::pair<std::string, json>>{{"memory-proposal-updated", "P"}}));
  std::string file = slurp(root / "P" / "_memory_pending.json");
  EXPECT_EQ(file.find("patient"), std::string::npos);
  EXPECT_EQ(file.find("module"), std::string::npos);
  EXPECT_NE(file.find("\"updated_at\": 1718000000123.0\n}"), std::string::npos) << file;
  json back = ok("get_memory_proposal", {{"patientName", "P"}});
  EXPECT_EQ(back["updated_at"], 1718000000123.0);
  EXPECT_EQ(back["error"], nullptr);
  EXPECT_EQ(back["company_name"], "");

  // A refused proposal leaves the stored one and announces nothing.
  json no_date = proposal();
  no_date.erase("report_date");
  json null_company = proposal();
  null_company["company_name"] = nullptr;
  for (const json& bad : {no_date, null_company})
    EXPECT_TRUE(is_invalid_args(call("save_memory_proposal", {{"patientName", "P"}, {"proposal", bad}})));
  EXPECT_EQ(slurp(root / "P" / "_memory_pending.json"), file);
  EXPECT_TRUE(take_events().empty());

  for (const char* damaged : {"{", "[]", R"({"status":"s","status":"t"})"}) {
    spit(root / "P" / "_memory_pending.json", damaged);
    EXPECT_EQ(ok("get_memory_proposal", {{"patientName", "P"}}), nullptr) << damaged;
  }
  ASSERT_EQ(ok("delete_memory_proposal", {{"patientName", "P"}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "P" / "_memory_pending.json"));
  ASSERT_EQ(ok("delete_memory_proposal", {{"patientName", "P"}}), nullptr);
  EXPECT_EQ(take_events().size(), 2u);
}

TEST_F(PatientMemory, ListTakesEveryReadableProposal) {
  auto store = [&](const std::string& folder, const json& p) {
    spit(root / folder / "_memory_pending.json", p.dump(2));
  };
  store("A", proposal("anything"));
  store("_meta", proposal());
  store(".hidden", proposal());
  store("Broken", json::array());
  spit(root / "Folder only" / "x", "");
  store("Target", proposal("ready"));
  fs::create_directory_symlink(root / "Target", root / "Link");

  json list = ok("list_memory_proposals");
  std::set<std::string> patients;
  for (const auto& item : list) {
    patients.insert(item["patient"]);
    EXPECT_FALSE(item.contains("module"));
    EXPECT_EQ(item["error"], nullptr);
  }
  EXPECT_EQ(patients, (std::set<std::string>{"A", "Target"}));
  EXPECT_EQ(ok("list_memory_proposals", {{"vaultPath", (root / "missing").string()}}), json::array());
}

}  // namespace
