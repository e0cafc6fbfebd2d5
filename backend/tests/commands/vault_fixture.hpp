#pragma once
// A fresh vault folder per test and calls through the real dispatcher with the
// specialty and case commands registered.

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/cases.hpp"
#include "commands/specialties.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string slurp(const fs::path& p) { return test_support::read_file(p); }

// Writes the file, making its folders first.
inline void spit(const fs::path& p, std::string_view text) { test_support::put_file(p, text); }

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    commands::specialties::register_commands(table);
    commands::cases::register_commands(table);
  }

  // One call with `vaultPath` set to the test vault unless the arguments name one.
  bridge::Reply call(const std::string& name, json args = json::object()) {
    if (!args.contains("vaultPath")) args["vaultPath"] = root.string();
    std::promise<bridge::Reply> p;
    auto f = p.get_future();
    bridge::CommandMessage m{name, std::move(args), [&p](bridge::Reply r) { p.set_value(std::move(r)); }, app};
    if (!bridge::dispatch_command(table, std::move(m))) return {false, json("not a command: " + name)};
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, json("no answer")};
    // Large results arrive as text; tests read them as documents.
    bridge::Reply r = f.get();
    if (r.text) r = {r.ok, bridge::reply_value(r), std::nullopt};
    return r;
  }

  // The value of a call that must succeed.
  json ok(const std::string& name, json args = json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.value.dump();
    return bridge::reply_value(r);
  }

  // The wire error {type, message} of a call that must fail.
  static ::testing::AssertionResult is_error(const bridge::Reply& r, std::string_view type, std::string_view message) {
    if (r.ok) return ::testing::AssertionFailure() << "succeeded with " << r.value.dump();
    if (!r.value.is_object() || r.value.value("type", "") != type || r.value.value("message", "") != message)
      return ::testing::AssertionFailure() << "failed with " << r.value.dump();
    return ::testing::AssertionSuccess();
  }
  static ::testing::AssertionResult is_invalid_args(const bridge::Reply& r) {
    if (r.ok || !r.value.is_string() || !r.value.get<std::string>().starts_with("invalid args"))
      return ::testing::AssertionFailure() << "answered " << r.value.dump();
    return ::testing::AssertionSuccess();
  }

  test_support::TempDir vault;
  const fs::path root = vault.path();
  bridge::CommandTable table;
  AppHandle app;
};

}  // namespace orvane::testing
