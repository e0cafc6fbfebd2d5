#pragma once
// Builds the application: the command table, the bridge and its facilities,
// and the command-line entry.

#include <signal.h>

#include "bridge/bridge.hpp"
#include "bridge/loopback.hpp"
#include "shell/startup.hpp"

namespace orvane {

// Every command of the application, registered once, in one place.
const bridge::CommandTable& command_table();
void register_commands(bridge::CommandTable& table);

// The start-up tasks of later subsystems, one line per subsystem.
void register_startup_hooks(shell::StartupHooks& hooks);

// A handle with its managed state registered (the system-audio slot).
AppHandle make_app_handle();

// The embedded interface, as the loopback transport serves it.
bridge::StaticFiles embedded_static_files();

// `window` opens the app window when no subcommand is given; it is linked
// into the window's executable only, so the library needs no display.
using WindowMain = int (*)(int argc, char** argv, shell::WindowSetup setup);
// `serve` runs the loopback transport until one of `stop` arrives; it and its
// HTTP server are linked into the executables that serve only (`orvane`
// execs orvane-serve), so the command line maps no HTTP server or TLS.
using ServeMain = int (*)(const bridge::Bridge& bridge, int port, const sigset_t& stop);
int run(int argc, char** argv, WindowMain window = nullptr, ServeMain serve = nullptr);

// The loopback transport over the embedded interface, for `serve`.
int serve_loopback(const bridge::Bridge& bridge, int port, const sigset_t& stop);

}  // namespace orvane
