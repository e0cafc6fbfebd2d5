// A key given twice inside a record of the arguments, as a hand-written call
// (`orvane invoke`, the loopback transport) may send it: the call is refused
// with the record readers' text, and nothing is written.
#include <gtest/gtest.h>

#include "bridge/args.hpp"
#include "commands/companies.hpp"
#include "commands/patient_memory.hpp"
#include "commands/persons.hpp"
#include "commands/todos.hpp"
#include "vault_fixture.hpp"

namespace orvane::testing {
namespace {

class RepeatedKeys : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    commands::persons::register_commands(table);
    commands::patient_memory::register_commands(table);
    commands::companies::register_commands(table);
    commands::todos::register_commands(table);
    fs::create_directories(root / "Ann");
  }
  // The call as the transports read its text.
  bridge::Reply call_text(const std::string& name, std::string_view text) {
    auto args = bridge::parse_arguments(text);
    if (!args) return {false, json("not JSON: " + args.error())};
    return call(name, std::move(*args));
  }
};

TEST_F(RepeatedKeys, ARecordWithAKeyGivenTwiceIsRefused) {
  struct Case {
    const char* command;
    const char* args;
    const char* refusal;  // none: the call succeeds
  } cases[] = {
      {"save_patient_metadata", R"({"patient":"Ann","metadata":{"name":"R","date_of_birth":"","name":"S"}})",
       "invalid args `metadata` for command `save_patient_metadata`: duplicate field `name`"},
      {"save_patient_metadata",
       R"({"patient":"Ann","metadata":{"name":"R","date_of_birth":"","companies":[{"name":"A","active":true,"active":false}]}})",
       "invalid args `metadata` for command `save_patient_metadata`: duplicate field `active`"},
      {"save_memory_proposal",
       R"({"patientName":"Ann","proposal":{"status":"pending","source_specialty":"S","status":"applied"}})",
       "invalid args `proposal` for command `save_memory_proposal`: duplicate field `status`"},
      {"save_company_metadata", R"({"metadata":{"name":"Acme","type":"client","name":"Other"}})",
       "invalid args `metadata` for command `save_company_metadata`: duplicate field `name`"},
      {"bulk_complete_todos", R"({"items":[{"patientFolder":"Ann","line":"- [ ] a"},{"line":"x","patientFolder":"Ann","line":"y"}]})",
       "invalid args `items` for command `bulk_complete_todos`: duplicate field `line`"},
      // Nothing is refused for what no record reads: the arguments object
      // itself keeps the last value, an undeclared argument is ignored.
      {"save_patient_metadata", R"({"patient":"Nobody","patient":"Ann","metadata":{"name":"R","date_of_birth":""}})", nullptr},
      {"save_patient_metadata", R"({"patient":"Ann","metadata":{"name":"R","date_of_birth":""},"other":{"a":1,"a":2}})",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = call_text(c.command, c.args);
    if (c.refusal) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value, json(c.refusal));
      EXPECT_FALSE(fs::exists(root / "Ann" / "person.md"));
      EXPECT_FALSE(fs::exists(root / "_meta"));
    } else {
      EXPECT_TRUE(r.ok) << r.value.dump();
      EXPECT_EQ(ok("get_patient_metadata", {{"patient", "Ann"}})["name"], "R");
      EXPECT_FALSE(fs::exists(root / "Nobody"));
      fs::remove(root / "Ann" / "person.md");
    }
  }
}

}  // namespace
}  // namespace orvane::testing
