#pragma once
// `orvane` with no arguments: the window runs in an executable of its own
// beside this one, so the command line never maps GTK or WebKit.

namespace orvane::shell {

inline constexpr const char* kWindowExecutable = "orvane-window";

// Replaces the process with the window's executable, same arguments; returns
// (with the reason on standard error) only when it cannot be started.
int exec_window(char** argv);

}  // namespace orvane::shell
