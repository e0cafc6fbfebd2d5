#pragma once
// The report group's and the move commands through the dispatcher on a small
// vault made in the test, with the events they emit recorded.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

#include "commands/move_items.hpp"
#include "commands/persons.hpp"
#include "commands/reports.hpp"
#include "vault_fixture.hpp"

namespace orvane::testing {

class ReportCommandsTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    commands::reports::register_commands(table);
    commands::move_items::register_commands(table);
    commands::persons::register_commands(table);
    sink = app.events().subscribe([this](const std::string& name, const json& payload) {
      std::lock_guard g(mu);
      events.emplace_back(name, payload);
    });
  }
  void TearDown() override { app.events().unsubscribe(sink); }

  std::vector<std::pair<std::string, json>> take_events() {
    std::lock_guard g(mu);
    return std::exchange(events, {});
  }

  // Calls that must fail with the error given, each named in a failure.
  struct Refusal {
    const char* command;
    json args;
    const char* type;
    std::string message;
  };
  void expect_refusals(const std::vector<Refusal>& cases, const json& common = json::object()) {
    for (auto c : cases) {
      c.args.update(common);
      EXPECT_TRUE(is_error(call(c.command, c.args), c.type, c.message)) << c.command << " " << c.args;
    }
  }

  // A report with the given front-matter lines and body.
  static std::string report(std::string_view yaml, std::string_view body = "Body\n") {
    return "---\n" + std::string(yaml) + "---\n\n" + std::string(body);
  }

  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
  int sink = 0;
};

// Makes a file or folder refuse every change, root included (the immutable
// flag), for as long as it lives; `held` is false where the flag cannot be set.
class Frozen {
 public:
  explicit Frozen(const fs::path& p) : path_(p) { held_ = set(true); }
  ~Frozen() {
    if (held_) set(false);
  }
  bool held() const { return held_; }

 private:
  bool set(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  fs::path path_;
  bool held_ = false;
};

}  // namespace orvane::testing
