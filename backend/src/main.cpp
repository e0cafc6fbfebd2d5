#include "lib.hpp"
#include "shell/window_launch.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return orvane::shell::exec_window(argv);
  return orvane::run(argc, argv);
}
