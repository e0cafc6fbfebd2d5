/*
 * Runs a program to its end while collecting its output, and checks that a program file can be
 * run. run_program spawns the child with an empty standard input and polls both pipes together, so
 * that neither fills up and stalls the child, then reaps it. Standard output is kept whole, error
 * output goes through ErrBuffer, and `stop_when` can end the run early. Failures to start or
 * follow the child come back as text; the child's own exit code is part of the result.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/fs.hpp"

extern char** environ;

namespace orvane::platform {

namespace {

constexpr std::size_t kErrHead = 1u << 20;
constexpr std::size_t kErrTail = 1u << 20;

std::string sys_text(int err) { return std::strerror(err); }

// A long error output keeps its head (the report on the input) and its tail
// (the last lines before the end).
struct ErrBuffer {
  std::string head, tail;
  std::size_t dropped = 0;
  void add(const char* data, std::size_t n) {
    if (head.size() < kErrHead) {
      std::size_t take = std::min(n, kErrHead - head.size());
      head.append(data, take);
      data += take;
      n -= take;
    }
    if (n == 0) return;
    tail.append(data, n);
    // The tail may grow to twice its limit before it is cut, so the costly move to the front
    // happens once per MiB or so, not on each read. With 2 MiB held and 64 KiB arriving, 1 MiB +
    // 64 KiB is cut and counted in `dropped`, and the last 1 MiB stays.
    if (tail.size() > 2 * kErrTail) {
      std::size_t cut = tail.size() - kErrTail;
      tail.erase(0, cut);
      dropped += cut;
    }
  }
};

// umask is process-wide: held only across the spawn, which returns once the
// child runs its own image with the mask it inherited.
std::mutex umask_mu;

}  // namespace

std::expected<ProcessOutput, std::string> run_program(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      const SpawnOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(sys_text(errno));
  UniqueFd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(sys_text(errno));
  UniqueFd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The pipe ends are close-on-exec, but the copies dup2 makes are not, so the child keeps them
  // only as descriptors 1 and 2.
  posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err_w.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and no blocked signals.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program.string());
  for (const auto& a : args) storage.push_back(a);
  std::vector<char*> argv;
  // These pointers lead into the strings of `storage`, which must not change from here until the
  // spawn; a reallocation would leave them dangling.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc;
  {
    std::unique_lock lock(umask_mu, std::defer_lock);
    mode_t old = 0;
    if (options.private_files) {
      lock.lock();
      // Takes away all group and other permissions: a file the child creates with mode 0666 ends
      // up as 0600.
      old = ::umask(077);
    }
    rc = posix_spawn(&pid, storage[0].c_str(), &fa, &attr, argv.data(), environ);
    // Restored while the lock is still held; otherwise the next private run could save 077 as the
    // old mask and leave it in force for the process.
    if (options.private_files) ::umask(old);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(sys_text(rc));
  // A pipe reports its end only once no writer is left, so with these open the loop below would
  // wait for ever.
  out_w.reset();
  err_w.reset();

  ProcessOutput result;
  ErrBuffer err;
  char buf[65536];
  pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
  int open_fds = 2;
  std::string read_failure;
  while (open_fds > 0 && !result.stopped) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_failure = sys_text(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read as well, since bytes may still lie in the pipe after the writer has
      // gone; only a read of 0 or an error retires the descriptor.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // poll skips negative descriptors. The UniqueFd still owns the real one and closes it on
        // return.
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      if (i == 0) {
        result.out.append(buf, static_cast<std::size_t>(got));
      } else {
        err.add(buf, static_cast<std::size_t>(got));
        // The test sees the head gathered so far, not just the new piece, so a text split over two
        // reads is still found; text past the first 1 MiB is not seen.
        if (options.stop_when && options.stop_when(err.head)) {
          ::kill(pid, SIGKILL);
          result.stopped = true;
          break;
        }
      }
    }
  }
  int status = 0;
  // Also runs after the kill above, as the child would otherwise stay behind as a zombie.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(sys_text(errno));
  }
  if (!read_failure.empty()) return std::unexpected(read_failure);
  // Only a normal exit sets `code`; a child ended by a signal leaves it at its starting value.
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  result.err = std::move(err.head);
  // Head and tail are joined without a mark. When `err_dropped` is not zero, the gap lies right
  // after the first 1 MiB.
  result.err += err.tail;
  result.err_dropped = err.dropped;
  return result;
}

std::expected<std::filesystem::path, std::string> locate_program(const std::filesystem::path& dir,
                                                                 const std::string& name) {
  std::filesystem::path p = dir / name;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::unexpected(p.string() + ": " + sys_text(errno));
  // Directories commonly pass the execute check below, so the file type is tested first. stat
  // follows links, so a link to a regular file is accepted.
  if (!S_ISREG(st.st_mode)) return std::unexpected(p.string() + ": not a regular file");
  if (::access(p.c_str(), X_OK) != 0) return std::unexpected(p.string() + ": " + sys_text(errno));
  return p;
}

}  // namespace orvane::platform
