/*
 * Keeps the executable's path and the start-up arguments in file-level variables behind one mutex,
 * so that a later restart can replace the process image with execv. remember_command_line has to
 * run first: until it has, restart_process finds an empty path and returns an error.
 */
#include "platform/process_control.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

namespace orvane::platform {

namespace {
std::mutex mu;
std::string exe;
std::vector<std::string> args;
}  // namespace

const std::filesystem::path& installed_executable() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : p;
  }();
  return path;
}

void remember_command_line(int argc, char** argv) {
  std::lock_guard lock(mu);
  std::error_code ec;
  exe = installed_executable().string();
  if (exe.empty() && argc > 0) exe = std::filesystem::absolute(argv[0], ec).string();
  args.assign(argv, argv + argc);
}

Status restart_process() {
  std::lock_guard lock(mu);
  if (exe.empty()) return fail(OrvaneError::internal("restart: the program's path is unknown"));
  std::vector<char*> av;
  for (auto& a : args) av.push_back(a.data());
  // execv reads the argument array up to a null pointer.
  av.push_back(nullptr);
  execv(exe.c_str(), av.data());
  return fail(OrvaneError::from_errno(errno));
}

}  // namespace orvane::platform
