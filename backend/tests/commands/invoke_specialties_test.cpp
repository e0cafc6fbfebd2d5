// The commands through the real binary, as `orvane invoke` runs them.

#include <cstdio>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "vault_fixture.hpp"

using namespace orvane::testing;

namespace {

struct Run {
  int status;
  json reply;
};

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `words`: what follows "invoke" on the command line, quoted already.
std::pair<int, std::string> run_invoke(const std::string& words) {
  std::string cmd = std::string(ORVANE_BINARY) + " invoke " + words + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return {WEXITSTATUS(status), out};
}

std::pair<int, std::string> output(const std::string& name, const json& args, const fs::path& vault,
                                   const std::string& flags = "") {
  return run_invoke(name + " " + quoted(args.dump()) + " --vault " + quoted(vault.string()) + flags);
}

Run invoke(const std::string& name, const json& args, const fs::path& vault) {
  auto [status, out] = output(name, args, vault);
  return {status, json::parse(out, nullptr, false)};
}

class Invoke : public VaultTest {};

TEST_F(Invoke, CommandsOfTheSubsystemThroughTheBinary) {
  fs::create_directories(root / "Jan");
  auto list = invoke("get_specialties_list", json::object(), root);
  ASSERT_EQ(list.status, 0);
  EXPECT_EQ(list.reply.size(), 20u);

  auto made = invoke("create_case", {{"patient", "Jan"}, {"label", "Back"}}, root);
  ASSERT_EQ(made.status, 0) << made.reply.dump();
  std::string id = made.reply["id"];
  EXPECT_EQ(invoke("link_episode_to_case", {{"patient", "Jan"}, {"specialty", "Occupational Medicine"}, {"episode", "E1"},
                                            {"caseId", id}},
                   root)
                .status,
            0);
  auto note = invoke("save_consultation_note",
                     {{"patient", "Jan"}, {"specialty", "Occupational Medicine"}, {"episode", "E1"},
                      {"consultation", "Consultation_2024-05-01"}, {"filename", ""}, {"title", "Patient's knee: left"},
                      {"content", "Swollen"}},
                     root);
  ASSERT_EQ(note.status, 0) << note.reply.dump();
  auto context = invoke("get_case_context", {{"patient", "Jan"}, {"caseId", id}}, root);
  ASSERT_EQ(context.status, 0);
  ASSERT_EQ(context.reply.size(), 1u);
  EXPECT_EQ(context.reply[0]["content"], "Swollen");

  auto refused = invoke("delete_case", {{"patient", "Jan"}, {"caseId", "case_missing"}}, root);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.reply["type"], "FileNotFound");
}

// The reply as the bridge sends it, on one line; `--pretty` indents it.
TEST_F(Invoke, PrintsTheBridgesTextAndIndentsOnlyWhenAsked) {
  fs::create_directories(root / "Jan" / "OM" / "E1");
  for (const char* name : {"get_vault_index", "get_specialties_list", "no_such_command"}) {
    SCOPED_TRACE(name);
    auto [status, compact] = output(name, json::object(), root);
    auto [pretty_status, pretty] = output(name, json::object(), root, " --pretty");
    EXPECT_EQ(status, pretty_status);
    auto value = nlohmann::ordered_json::parse(compact, nullptr, false);
    ASSERT_FALSE(value.is_discarded()) << compact;
    EXPECT_EQ(compact, orvane::json_text(value) + "\n");
    EXPECT_EQ(pretty, orvane::json_text(value, 2) + "\n");
  }
}

// 0 on success, 1 on every failure of a call, 2 only for a command line that
// is not one.
TEST_F(Invoke, ExitsWithOneOnEveryFailure) {
  const std::string vault = " --vault " + quoted(root.string());
  struct Case {
    const char* name;
    std::string words;
    int status;
    std::string reply = "";  // part of what it prints, when it prints a reply
  } cases[] = {
      {"a command that succeeds", "get_specialties_list '{}'" + vault, 0, "Occupational Medicine"},
      {"a command that fails", "delete_case '{\"patient\":\"Jan\",\"caseId\":\"case_x\"}'" + vault, 1, "FileNotFound"},
      {"no such command", "no_such_command '{}'" + vault, 1, "Command no_such_command not found"},
      {"arguments that are not JSON", "get_cases '{oops'" + vault, 1},
      {"arguments nested too deep", "get_cases '" + std::string(200, '[') + std::string(200, ']') + "'" + vault, 1},
      {"a missing argument", "get_cases '{}'" + vault, 1, "missing required key patient"},
      {"a key given twice in a record",
       "save_patient_metadata '{\"patient\":\"Jan\",\"metadata\":{\"name\":\"R\",\"date_of_birth\":\"\",\"name\":\"S\"}}'" +
           vault,
       1, "invalid args `metadata` for command `save_patient_metadata`: duplicate field `name`"},
      {"no command name", vault, 2},
      {"an unknown option", "get_cases '{}' --frobnicate", 2},
  };
  for (const auto& c : cases) {
    auto [status, out] = run_invoke(c.words);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_NE(out.find(c.reply), std::string::npos) << c.name << ": " << out;
  }
  EXPECT_FALSE(fs::exists(root / "Jan" / "person.md"));
}

}  // namespace
