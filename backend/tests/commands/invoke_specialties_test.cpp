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

std::pair<int, std::string> output(const std::string& name, const json& args, const fs::path& vault,
                                   const std::string& flags = "") {
  std::string cmd = std::string(ORVANE_BINARY) + " invoke " + name + " " + quoted(args.dump()) + " --vault " +
                    quoted(vault.string()) + flags + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return {WEXITSTATUS(status), out};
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

}  // namespace
