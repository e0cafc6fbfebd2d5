// The command line starts without the window's libraries, nor the loopback
// transport's HTTP server and TLS, and the window without the server:
// `--version` and `invoke` are checked through the dynamic loader's own
// trace, a running `serve` through its memory map. The window's executable
// shows that the trace sees the toolkit when it is there, the running
// `serve` that the map sees the server.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

extern char** environ;

namespace {

using orvane::test_support::TempDir;

struct Child {
  pid_t pid = -1;
  int out = -1;  // standard output
  int err = -1;  // standard error
};

Child start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> av, ev;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const auto& e : env) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  Child c;
  if (posix_spawn(&c.pid, av[0], &fa, nullptr, av.data(), ev.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

std::string read_all(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return s;
}

std::string read_line(int fd) {
  std::string s;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') s += c;
  return s;
}

bool names_window_library(const std::string& text) {
  return text.find("libgtk-3.so") != std::string::npos || text.find("libwebkit2gtk") != std::string::npos;
}

// The loopback transport's HTTP server and the TLS and compression only it pulls in.
bool names_http_server(const std::string& text) {
  for (const char* lib : {"libcpp-httplib.so", "libssl.so", "libcrypto.so", "libbrotlienc.so"})
    if (text.find(lib) != std::string::npos) return true;
  return false;
}

// The same with zlib, which the window's toolkit maps of its own.
bool names_serve_library(const std::string& text) {
  return names_http_server(text) || text.find("libz.so") != std::string::npos;
}

// Those that only the commands needing them open (the window's toolkit maps
// GIO of its own).
bool names_first_use_library(const std::string& text) {
  for (const char* lib : {"libcurl.so", "libarchive.so", "libsecret-1.so", "libgio-2.0.so", "libpulse.so"})
    if (text.find(lib) != std::string::npos) return true;
  return false;
}

// Of those, the ones no start-up work opens: `serve`, as the window, starts
// the account's registration (keychain, HTTP client) at once.
bool names_unused_first_use_library(const std::string& text) {
  for (const char* lib : {"libarchive.so", "libpulse.so"})
    if (text.find(lib) != std::string::npos) return true;
  return false;
}

// The loader names every object it loads on standard error.
std::string loader_trace(const std::vector<std::string>& argv) {
  Child c = start(argv, {"LD_DEBUG=files"});
  EXPECT_GT(c.pid, 0);
  if (c.pid <= 0) return {};
  close(c.out);
  std::string trace = read_all(c.err);
  int status = 0;
  waitpid(c.pid, &status, 0);
  return trace;
}

struct Served {
  std::string maps;  // its memory map
  std::string exe;   // the file the process runs
};

// A running `serve`, once it has printed its address.
Served serve(const std::string& binary, const std::filesystem::path& vault) {
  Child c = start({binary, "serve", "--port", "0", "--vault", vault.string()}, {});
  EXPECT_GT(c.pid, 0);
  if (c.pid <= 0) return {};
  std::string url = read_line(c.out);
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  const std::string proc = "/proc/" + std::to_string(c.pid);
  std::ifstream in(proc + "/maps");
  Served s{{std::istreambuf_iterator<char>(in), {}}, {}};
  std::error_code ec;
  s.exe = std::filesystem::read_symlink(proc + "/exe", ec).string();
  kill(c.pid, SIGTERM);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.out);
  close(c.err);
  return s;
}

TEST(CommandLine, StartsWithoutTheWindowLibraries) {
  TempDir vault;
  const std::string front = ORVANE_BINARY, window = ORVANE_WINDOW_BINARY;
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool window_libraries;
  } traced[] = {
      {"--version", {front, "--version"}, false},
      {"invoke", {front, "invoke", "get_specialties_list", "{}", "--vault", vault.path().string()}, false},
      {"the window's executable", {window, "--version"}, true},
  };
  for (const auto& c : traced) {
    SCOPED_TRACE(c.what);
    std::string trace = loader_trace(c.argv);
    ASSERT_NE(trace.find("file="), std::string::npos) << "the loader traced nothing";
    EXPECT_EQ(names_window_library(trace), c.window_libraries);
    EXPECT_EQ(names_first_use_library(trace), c.window_libraries);
    EXPECT_FALSE(names_http_server(trace));
    if (!c.window_libraries) EXPECT_FALSE(names_serve_library(trace));
  }
  const std::string served = serve(front, vault.path()).maps;
  EXPECT_FALSE(names_window_library(served));
  EXPECT_FALSE(names_unused_first_use_library(served));
  EXPECT_TRUE(names_http_server(served));
}

// `orvane serve` hands over to the loopback transport's executable beside the
// real file, in the same process, also when started through a link elsewhere
// (the installed PREFIX/bin/orvane is a relative one).
TEST(CommandLine, ServeRunsTheLoopbackExecutableBesideTheProgram) {
  namespace fs = std::filesystem;
  TempDir vault, bin;
  const fs::path front = ORVANE_BINARY;
  fs::create_symlink(front, bin.path() / "absolute");
  fs::create_symlink(fs::relative(front, bin.path()), bin.path() / "relative");
  struct Case {
    const char* what;
    fs::path binary;
  } cases[] = {
      {"the program itself", front},
      {"an absolute link in another folder", bin.path() / "absolute"},
      {"a relative link in another folder", bin.path() / "relative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Served s = serve(c.binary.string(), vault.path());
    EXPECT_EQ(s.exe, fs::canonical(ORVANE_SERVE_BINARY).string());
    EXPECT_TRUE(names_serve_library(s.maps));
  }
}

}  // namespace
