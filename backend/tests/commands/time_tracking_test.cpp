// The time log: its exact written form, strict reading and the three
// commands' checks.
#include "commands/practice_fixture.hpp"

namespace orvane::testing {
namespace {

namespace tt = commands::time_tracking;

const fs::path kData = ORVANE_TEST_DATA;

// Both helpers merge the caller's fields over one valid private entry, so a test names just the
// fields it cares about.
class TimeCommands : public PracticeTest {
 protected:
  fs::path log() const { return root / "_meta" / "time_tracking.json"; }
  // For entries that must be accepted; returns the stored entry as the command answers it.
  json add(json more) {
    json a = {{"date", "2025-01-02"}, {"minutes", 30}, {"scope", "private"}};
    a.update(more);
    return ok("add_time_entry", a);
  }
  // Keeps the whole reply, so a test can look at a refusal as well as a success.
  bridge::Reply try_add(json more) {
    json a = {{"date", "2025-01-02"}, {"minutes", 30}, {"scope", "private"}};
    a.update(more);
    return call("add_time_entry", a);
  }
};

// Values sit at the edges on purpose: 1440 and 1 are the limits for minutes, 2025-02-31 has the
// right shape but is no real day, the company name has outer spaces and the note holds non-ASCII
// text. The writer must store them as they are, without trimming or checking.
std::vector<tt::TimeEntry> golden_entries() {
  return {{"time_0a1b2c3d", "2025-02-31", 1440, tt::TimeScope::Company, "  Acme BV ", std::nullopt, "", 1718000000},
          {"time_deadbeef", "2024-06-01", 1, tt::TimeScope::Private, std::nullopt, std::nullopt, "Admin — ü", 0}};
}

TEST_F(TimeCommands, WrittenFormIsExactAndReadsBack) {
  ASSERT_TRUE(tt::write_time_entries(root, golden_entries()));
  // A byte comparison, so key order, indentation and the final line ending are part of the format.
  // The command's answer further down is compared as parsed JSON, where spacing does not count.
  EXPECT_EQ(slurp(log()), slurp(kData / "time_tracking_golden.json"));
  auto back = tt::read_time_entries(root);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, golden_entries());
  EXPECT_EQ(ok("get_time_entries"), json::parse(slurp(log()))["entries"]);
}

// A missing log is an empty list, not an error, and reading must not create the folder or the
// file.
TEST_F(TimeCommands, ListingWithoutALogCreatesNothing) {
  EXPECT_EQ(ok("get_time_entries"), json::array());
  EXPECT_EQ(tree(), std::vector<std::string>{});
}

TEST_F(TimeCommands, StrictReadingRefusesTheWholeLog) {
  // The entry is left open here, so a case can add its own last fields and then close it. Since
  // minutes is already present, adding it again makes the duplicate.
  const std::string head = R"({"entries":[{"id":"i","date":"2025-01-01","minutes":5,"scope":"private",)";
  struct Case {
    std::string text;
    // Matched as a part of the error message, so text around it, such as a position, may change
    // freely. One case uses 4294967296, which is one more than a 32-bit unsigned field can hold.
    std::string message;
  } cases[] = {
      {head + "\"note\":\"\"}]}", "missing field `createdAt`"},
      {head + "\"createdAt\":1,\"minutes\":6}]}", "duplicate field `minutes`"},
      {head + "\"createdAt\":1.0}]}", "invalid type: floating point `1.0`, expected u64"},
      {R"({"entries":[{"id":"i","date":"d","minutes":5,"scope":"Private","createdAt":1}]})",
       "unknown variant `Private`, expected one of `private`, `company`, `person`"},
      {R"({"entries":[{"id":"i","date":"d","minutes":4294967296,"scope":"person","createdAt":1}]})",
       "expected u32"},
      {head + "\"createdAt\":1,\"companyName\":3}]}", "expected a string"},
  };
  for (const auto& c : cases) {
    spit(log(), c.text);
    auto r = call("get_time_entries");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value["type"], "ParseError");
    EXPECT_NE(r.value["message"].get<std::string>().find(c.message), std::string::npos) << r.value.dump();
    // Adding to an unreadable log must fail too. Starting a new list instead would overwrite the
    // entries already on disk.
    EXPECT_FALSE(try_add(json::object()).ok);
    EXPECT_EQ(slurp(log()), c.text);
  }
}

// Rows with two faults fix the order: minutes before date, and date before scope. Scope is
// lower-cased before it is matched, which is why Team is reported as team and PERSON gets as far
// as the missing person name.
TEST_F(TimeCommands, AddChecksInOrder) {
  struct Case {
    json args;
    const char* message;
  } cases[] = {
      {{{"minutes", 0}, {"date", "bad"}}, "Minutes must be between 1 and 1440, got 0"},
      {{{"minutes", 1441}}, "Minutes must be between 1 and 1440, got 1441"},
      {{{"date", "2025-13-01"}, {"scope", "nope"}}, "Date must be YYYY-MM-DD, got: 2025-13-01"},
      {{{"date", "2025-00-01"}}, "Date must be YYYY-MM-DD, got: 2025-00-01"},
      {{{"date", "2025-1-01"}}, "Date must be YYYY-MM-DD, got: 2025-1-01"},
      {{{"date", "2025/01/01"}}, "Date must be YYYY-MM-DD, got: 2025/01/01"},
      {{{"scope", "Team"}}, "Unknown time scope: team"},
      {{{"scope", "company"}, {"companyName", "  "}}, "Choose a company for company time"},
      {{{"scope", "company"}}, "Choose a company for company time"},
      {{{"scope", "PERSON"}, {"companyName", "Acme"}}, "Choose a person for person time"},
  };
  for (auto& c : cases) EXPECT_TRUE(is_error(try_add(c.args), "ValidationError", c.message)) << c.message;
  // Negative and fractional minutes fail while the arguments are decoded, so they give a different
  // error from 0 or 1441, which decode well and then fail the range check.
  EXPECT_TRUE(is_invalid_args(try_add({{"minutes", -5}})));
  EXPECT_TRUE(is_invalid_args(try_add({{"minutes", 2.5}})));
  EXPECT_EQ(tree(), std::vector<std::string>{});
}

TEST_F(TimeCommands, AddStoresNamesByScopeAndAppends) {
  // Only the name that belongs to the scope is kept: company drops the person, person drops the
  // company, and private drops both. The company name keeps its outer spaces while the note is
  // trimmed.
  auto a = add({{"minutes", 1}, {"scope", "Company"}, {"companyName", " Acme "}, {"personName", "Jan"},
                {"note", "   "}, {"date", "2025-02-31"}});
  EXPECT_EQ(a["scope"], "company");
  EXPECT_EQ(a["companyName"], " Acme ");
  EXPECT_EQ(a["personName"], nullptr);
  EXPECT_EQ(a["note"], "");
  auto b = add({{"minutes", 1440}, {"scope", "person"}, {"companyName", "Acme"}, {"personName", "Jan (1980)"},
                {"note", " n "}});
  EXPECT_EQ(b["companyName"], nullptr);
  EXPECT_EQ(b["note"], "n");
  auto c = add({{"companyName", "Acme"}, {"personName", "Jan"}});
  EXPECT_EQ(c["companyName"], nullptr);
  EXPECT_EQ(c["personName"], nullptr);
  EXPECT_TRUE(a["id"].get<std::string>().starts_with("time_"));
  // The prefix time_ has 5 characters and 8 more follow, which makes 13.
  EXPECT_EQ(a["id"].get<std::string>().size(), 13u);
  EXPECT_EQ(ok("get_time_entries"), json::array({a, b, c}));
}

TEST_F(TimeCommands, DeleteRemovesEveryMatchAndRefusesUnknownIds) {
  // Two entries share the id x, and the log also has keys the program does not know, so this
  // covers both the delete and the rewrite.
  spit(log(), R"({"entries":[{"id":"x","date":"2025-01-01","minutes":5,"scope":"private","createdAt":1,"colour":1},
    {"id":"y","date":"2025-01-01","minutes":5,"scope":"private","createdAt":1},
    {"id":"x","date":"2025-01-01","minutes":5,"scope":"private","createdAt":1}],"other":true})");
  const std::string before = slurp(log());
  EXPECT_TRUE(is_error(call("delete_time_entry", {{"entryId", "z"}}), "FileNotFound", "Time entry not found: z"));
  EXPECT_EQ(slurp(log()), before);
  EXPECT_TRUE(ok("delete_time_entry", {{"entryId", "x"}}).is_null());
  // The rewrite uses the full written form: the unknown key other is gone, and the optional fields
  // missing from y appear as null or as an empty note.
  EXPECT_EQ(slurp(log()), "{\n  \"entries\": [\n    {\n      \"id\": \"y\",\n      \"date\": \"2025-01-01\",\n"
                          "      \"minutes\": 5,\n      \"scope\": \"private\",\n      \"companyName\": null,\n"
                          "      \"personName\": null,\n      \"note\": \"\",\n      \"createdAt\": 1\n    }\n  ]\n}");
  // Deleting the last entry leaves a log with an empty list and does not remove the file.
  ok("delete_time_entry", {{"entryId", "y"}});
  EXPECT_EQ(slurp(log()), "{\n  \"entries\": []\n}");
}

}  // namespace
}  // namespace orvane::testing
