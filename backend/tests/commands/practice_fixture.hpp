#pragma once
// The scratch vault with the to-do, tracking and time commands registered.

#include "commands/time_tracking.hpp"
#include "commands/todos.hpp"
#include "commands/tracking.hpp"
#include "commands/vault_fixture.hpp"

namespace orvane::testing {

class PracticeTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    commands::todos::register_commands(table);
    commands::tracking::register_commands(table);
    commands::time_tracking::register_commands(table);
  }

  // Every path below the vault root, relative, in byte order.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace orvane::testing
