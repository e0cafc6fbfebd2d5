#pragma once
// Running an outside program: started with posix_spawn (never through a
// shell), standard input on the null device, its output collected.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "error.hpp"

namespace orvane::platform {

struct ProcessOutput {
  std::optional<int> code;  // none when a signal ended the program
  std::string out;
  // At most the first and the last few MiB of a long error output are kept;
  // `err_dropped` tells how many bytes in between were left out.
  std::string err;
  std::size_t err_dropped = 0;
  // `stop_when` ended the program before it was done.
  bool stopped = false;
};

struct SpawnOptions {
  // The program's files are created 0600 (umask 077 while it starts).
  bool private_files = true;
  // Shown the start of the error output (its first MiB) as it arrives; true
  // kills the program there, and the run gives what was read until then.
  std::function<bool(std::string_view err)> stop_when;
};

// Starts `program` with `args` (argv[1..]) and waits for it. Fails only when
// the program cannot be started or waited for; the text is the system's.
std::expected<ProcessOutput, std::string> run_program(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      const SpawnOptions& options = {});

// The program `name` in `dir`: an executable regular file (links followed),
// or the reason it is not there.
std::expected<std::filesystem::path, std::string> locate_program(const std::filesystem::path& dir,
                                                                 const std::string& name);

}  // namespace orvane::platform
