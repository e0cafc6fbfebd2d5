/*
 * Bare starts and `serve` go to exec helpers; other commands run right here.
 */
#include <string_view>

#include "lib.hpp"
#include "shell/window_launch.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return orvane::shell::exec_window(argv);
  if (std::string_view(argv[1]) == "serve") return orvane::shell::exec_serve(argv);
  return orvane::run(argc, argv);
}
