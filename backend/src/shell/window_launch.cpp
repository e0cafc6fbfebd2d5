#include "shell/window_launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process_control.hpp"

namespace orvane::shell {

namespace {

int exec_beside(const char* executable, const char* what, char** argv) {
  // Beside the real file, not the PREFIX/bin link that may have started us.
  const auto& self = platform::installed_executable();
  if (self.empty()) {
    std::fprintf(stderr, "orvane: cannot find the %s: the program's own path is unknown\n", what);
    return 1;
  }
  const std::string target = (self.parent_path() / executable).string();
  // argv[0] stays, so the new program keeps the name it was started by.
  execv(target.c_str(), argv);
  std::fprintf(stderr, "orvane: cannot start the %s %s: %s\n", what, target.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

int exec_window(char** argv) { return exec_beside(kWindowExecutable, "window", argv); }

int exec_serve(char** argv) { return exec_beside(kServeExecutable, "loopback server", argv); }

}  // namespace orvane::shell
