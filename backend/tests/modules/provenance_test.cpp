/*
 * Checks the stamps and prompt hashes against expected values from one JSON table, which is parsed
 * on first use and then shared by the tests. Each test walks its own section and prints the
 * failing entry. The hash test also requires that the routing decision agrees with the "server:"
 * prefix of the hash, and pins one digest outside the table.
 */
#include "modules/provenance.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane::modules::provenance;

namespace {

// The same table drives the interface's tests, so both sides stamp alike.
const nlohmann::json& cases() {
  static const nlohmann::json table = nlohmann::json::parse(std::ifstream(ORVANE_TEST_DATA "/provenance_cases.json"));
  return table;
}

// JSON null becomes an absent value, while an empty string stays a present one.
std::optional<std::string> opt_text(const nlohmann::json& j) {
  return j.is_null() ? std::nullopt : std::optional(j.get<std::string>());
}

}  // namespace

TEST(Provenance, SingleLine) {
  for (const auto& c : cases()["single_line"])
    EXPECT_EQ(single_line(c["input"].get<std::string>()), c["output"].get<std::string>()) << c.dump();
}

TEST(Provenance, ModelProfileStamp) {
  for (const auto& c : cases()["model_profile_stamp"])
    EXPECT_EQ(model_profile_stamp(opt_text(c["name"]), c["provider"].get<std::string>(), c["model"].get<std::string>()),
              c["stamp"].get<std::string>())
        << c.dump();
}

TEST(Provenance, PromptHash) {
  for (const auto& c : cases()["prompt_hash"]) {
    auto hash = prompt_hash_for(c["provider"].get<std::string>(), opt_text(c["prompt_id"]), c["server_prompt"].get<bool>(),
                                c["system"].get<std::string>(), c["user"].get<std::string>());
    EXPECT_EQ(hash, c["hash"].get<std::string>()) << c.dump();
    EXPECT_EQ(routes_to_server_prompt(c["provider"].get<std::string>(), opt_text(c["prompt_id"]),
                                      c["server_prompt"].get<bool>()),
              hash.starts_with("server:"));
  }
  EXPECT_EQ(hash_prompts("", ""), "sha256:6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
  // "sha256:" is 7 characters and the digest 64 hex digits, 71 together, whatever the length of
  // the prompts.
  EXPECT_EQ(hash_prompts("ab", "c").size(), 71u);
}
