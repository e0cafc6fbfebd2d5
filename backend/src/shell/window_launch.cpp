#include "shell/window_launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process_control.hpp"

namespace orvane::shell {

int exec_window(char** argv) {
  // Beside the real file, not the PREFIX/bin link that may have started us.
  const auto& self = platform::installed_executable();
  if (self.empty()) {
    std::fprintf(stderr, "orvane: cannot find the window: the program's own path is unknown\n");
    return 1;
  }
  const std::string window = (self.parent_path() / kWindowExecutable).string();
  // argv[0] stays, so the window keeps the name it was started by.
  execv(window.c_str(), argv);
  std::fprintf(stderr, "orvane: cannot start the window %s: %s\n", window.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace orvane::shell
