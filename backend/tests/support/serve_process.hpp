#pragma once
// `orvane serve` as the browser meets it: started on a free port, its
// address read from its first line, and the one-time code of that address
// traded for the page's token. Ended with SIGTERM unless stopped before.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/frontmatter/node.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace orvane::test_support {

class ServeProcess {
 public:
  // `orvane serve --port 0 ARGS...`, its standard error written to `err_file`.
  ServeProcess(const std::vector<std::string>& args, const std::filesystem::path& err_file) : err_(err_file) {
    std::vector<std::string> argv_s = {ORVANE_BINARY, "serve", "--port", "0"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string url;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') url += c;
    close(out[0]);
    const auto colon = url.find(':', 7), slash = url.find('/', colon);
    if (slash == std::string::npos) {
      ADD_FAILURE() << "no address: " << url << read_file(err_);
      return;
    }
    port_ = std::stoi(url.substr(colon + 1, slash - colon - 1));
    auto traded = client().Post("/session", {{"X-Orvane-Code", url.substr(url.find("code=") + 5)}}, "", "text/plain");
    EXPECT_TRUE(traded && traded->status == 200) << url;
    if (traded && traded->status == 200)
      token_ = nlohmann::json::parse(traded->body).at("token").get<std::string>();
  }
  ~ServeProcess() { stop(SIGTERM); }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // Ends the server with `sig` and waits for it.
  void stop(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string err() const { return read_file(err_); }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60);
    return c;
  }

 private:
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace orvane::test_support
