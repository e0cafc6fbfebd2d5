#pragma once
// `orvane` with no arguments, and `orvane serve`: the window and the loopback
// transport run in executables of their own beside this one, so the command
// line never maps GTK, WebKit or the HTTP server and its TLS.

namespace orvane::shell {

inline constexpr const char* kWindowExecutable = "orvane-window";
inline constexpr const char* kServeExecutable = "orvane-serve";

// Replaces the process with the window's executable, same arguments; returns
// (with the reason on standard error) only when it cannot be started.
int exec_window(char** argv);
// The same for `serve` and the loopback transport's executable.
int exec_serve(char** argv);

}  // namespace orvane::shell
