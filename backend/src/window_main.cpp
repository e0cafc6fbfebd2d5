// The window's executable, which `orvane` with no arguments replaces itself by.
#include "lib.hpp"
#include "shell/gtk_shell.hpp"

int main(int argc, char** argv) {
  return orvane::run(argc, argv, orvane::shell::window_main, orvane::serve_loopback);
}
