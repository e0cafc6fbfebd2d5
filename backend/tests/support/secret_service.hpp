#pragma once
// The desktop's Secret Service in tests. Suites named SecretService* run for
// real inside the sessions that platform/run_secret_service_tests.sh starts
// (one process per test; SecretServiceNoKeyring* in one whose daemon has no
// keyring) and skip anywhere else; `NoSessionBus` points a test at a bus that
// is not there.

#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "net/fake_peer.hpp"

namespace orvane::test_support {

inline bool in_secret_service_session() { return ::getenv("ORVANE_SECRET_SERVICE_SESSION") != nullptr; }
// "unlocked" or "no-keyring".
inline std::string secret_service_session() {
  const char* s = ::getenv("ORVANE_SECRET_SERVICE_SESSION");
  return s ? s : "";
}

#define ORVANE_REQUIRE_SECRET_SERVICE(kind)                                    \
  if (::orvane::test_support::secret_service_session() != (kind))             \
  GTEST_SKIP() << "runs in the session of platform/run_secret_service_tests.sh"

// Outside the test session only: no process-wide bus connection survives a
// failed one, so the variable decides.
struct NoSessionBus {
  EnvVar bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus"};
};

// secret-tool over the same session. Arguments are the tests' own constants.
inline std::string run_tool(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (status) *status = rc;
  }
  return out;
}

// The secret stored for service and account, or nothing.
inline std::optional<std::string> secret_tool_lookup(const std::string& service, const std::string& account) {
  int status = 0;
  std::string out = run_tool("secret-tool lookup service '" + service + "' account '" + account + "'", &status);
  if (status != 0) return std::nullopt;
  return out;
}

inline void secret_tool_clear(const std::string& service, const std::string& account = {}) {
  std::string cmd = "secret-tool clear service '" + service + "'";
  if (!account.empty()) cmd += " account '" + account + "'";
  run_tool(cmd + " 2>/dev/null");
}

// Stores raw bytes (printf escapes allowed) as another program would.
inline void secret_tool_store(const std::string& service, const std::string& account, const std::string& printf_bytes) {
  run_tool("printf '" + printf_bytes + "' | secret-tool store --label=test service '" + service + "' account '" +
           account + "'");
}

}  // namespace orvane::test_support
