#include "lib.hpp"
#include "shell/gtk_shell.hpp"

int main(int argc, char** argv) { return orvane::run(argc, argv, orvane::shell::window_main); }
