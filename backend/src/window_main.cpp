// The window's executable, which `orvane` with no arguments replaces itself by.
#include "lib.hpp"
#include "shell/gtk_shell.hpp"

int main(int argc, char** argv) {
  // No loopback server in here: `orvane serve` runs orvane-serve, so the
  // window never loads the server's libraries.
  return orvane::run(argc, argv, orvane::shell::window_main);
}
