#pragma once
// Start-up steps that need no window: the application context built on its
// own thread, and the setup hook with the start-up tasks of later subsystems.

#include <functional>
#include <string>

#include "app.hpp"
#include "error.hpp"
#include "shell/assets.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::shell {

// The constant data the window is started with.
struct AppContext {
  const EmbeddedAsset* index_page = nullptr;
  std::string content_security_policy;
};

AppContext build_context();

inline constexpr std::size_t kContextStackSize = 8u << 20;  // 8 MiB

// Runs `routine` on a thread with an 8 MiB stack and waits for it. A thread
// that cannot be created aborts the process; a routine that throws ends it
// with status 101.
AppContext build_context_on_thread(const std::function<AppContext()>& routine = build_context);

// Work that later subsystems run once the window is up; each slot stays
// empty until its subsystem fills it.
struct StartupHooks {
  std::function<void()> cleanup_orphan_recordings;              // temporary recordings
  std::function<void(const AppHandle&)> run_orphan_cleanup;     // default vault's generations
  std::function<void(AppHandle)> spawn_ensure_registered;       // background task, not awaited
};

// What the window is opened with: the application's commands, its handle
// with the managed state registered, and the start-up hooks.
struct Window;
struct WindowSetup {
  const bridge::CommandTable* commands = nullptr;
  AppHandle app;
  StartupHooks hooks;
  // The window's self-test only: its commands, and its start once the
  // window is up.
  std::function<void(bridge::CommandTable&)> add_commands;
  std::function<void(Window&)> on_window_ready;
};

// Menu first; a failing menu stops the hook before any sweep runs.
Status run_setup_hook(const AppHandle& app, const StartupHooks& hooks, const std::function<Status()>& install_menu);

// The text the process ends with when setup fails.
std::string setup_failure_text(const OrvaneError& err);

}  // namespace orvane::shell
