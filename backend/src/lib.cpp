#include "lib.hpp"

#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "bridge/served_files.hpp"
#include "cloud.hpp"
#include "cloud_commands.hpp"
#include "commands/background_report.hpp"
#include "commands/cases.hpp"
#include "commands/companies.hpp"
#include "commands/llm.hpp"
#include "commands/export_files.hpp"
#include "commands/migration.hpp"
#include "commands/move_items.hpp"
#include "commands/patient_memory.hpp"
#include "commands/persons.hpp"
#include "commands/prompts.hpp"
#include "commands/provider_keys.hpp"
#include "commands/reports.hpp"
#include "commands/settings_library.hpp"
#include "commands/specialties.hpp"
#include "commands/system_audio.hpp"
#include "commands/time_tracking.hpp"
#include "commands/todos.hpp"
#include "commands/tracking.hpp"
#include "commands/web_import.hpp"
#include "modules/frontmatter/node.hpp"
#include "commands/transcription.hpp"
#include "modules/system_audio_state.hpp"
#include "modules/vault/grants.hpp"
#include "orvane_config.hpp"
#include "platform/process_control.hpp"
#include "shell/facilities.hpp"
#include "shell/startup.hpp"

namespace orvane {

void register_commands(bridge::CommandTable& table) {
  // Each command group registers its commands here, one line per group.
  commands::reports::register_commands(table);
  commands::specialties::register_commands(table);
  commands::cases::register_commands(table);
  commands::persons::register_commands(table);
  commands::patient_memory::register_commands(table);
  commands::todos::register_commands(table);
  commands::tracking::register_commands(table);
  commands::time_tracking::register_commands(table);
  // Organisations and the import of an organisation's web page.
  commands::companies::register_commands(table);
  commands::web_import::register_commands(table);
  commands::migration::register_commands(table);
  // The cloud account.
  cloud::register_commands(table);
  // Transcription, recordings and system audio.
  commands::transcription::register_commands(table);
  commands::system_audio::register_commands(table);
  // Patient, episode and report operations: moves inside a person folder.
  commands::move_items::register_commands(table);
  // Report generation, the settings and library files, provider keys.
  commands::config_storage::register_commands(table);
  commands::provider_keys::register_commands(table);
  commands::prompts::register_commands(table);
  commands::llm::register_commands(table);
  commands::background_report::register_commands(table);
  // Export files the user chose in the save or open dialog.
  commands::export_files::register_commands(table);
  // The page's label of the vault it gets when it names none.
  table.sync(
      "get_launch_vault",
      [](AppHandle app) -> Result<nlohmann::json> {
        if (!app.state().default_vault) return nlohmann::json(nullptr);
        return nlohmann::json(app.state().default_vault->string());
      },
      bridge::app_handle);
}

const bridge::CommandTable& command_table() {
  static const bridge::CommandTable table = [] {
    bridge::CommandTable t;
    register_commands(t);
    return t;
  }();
  return table;
}

void register_startup_hooks(shell::StartupHooks& hooks) {
  // Each subsystem with start-up work fills its slot here, one line each.
  hooks.spawn_ensure_registered = [](AppHandle app) { cloud::spawn_ensure_registered(std::move(app)); };
  hooks.cleanup_orphan_recordings = commands::transcription::cleanup_orphan_recordings;
  hooks.run_orphan_cleanup = commands::background_report::run_orphan_cleanup;
}

AppHandle make_app_handle() {
  AppHandle app;
  app.manage(std::make_shared<SystemAudioState>());
  return app;
}

namespace {

int usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  orvane                                      open the app window\n"
               "  orvane invoke NAME ['JSON'] [--vault DIR] [--pretty]\n"
               "                                              run one command and print its reply\n"
               "  orvane serve [--port N] [--vault DIR] [--grant DIR]...\n"
               "                                              serve the interface on 127.0.0.1; the page\n"
               "                                              may read the files under each --grant DIR\n"
               "  orvane --version\n");
  return 2;
}

struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> vault;
  std::vector<std::string> grants;
  int port = 0;
  bool pretty = false;
  bool ok = true;
};

Options parse(int argc, char** argv, int from) {
  Options o;
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--vault" && i + 1 < argc) o.vault = argv[++i];
    else if (a == "--grant" && i + 1 < argc) o.grants.push_back(argv[++i]);
    else if (a == "--pretty") o.pretty = true;
    else if (a == "--port" && i + 1 < argc) {
      try {
        o.port = std::stoi(argv[++i]);
      } catch (...) {
        o.ok = false;
      }
      if (o.port < 0 || o.port > 65535) o.ok = false;
    } else if (a.starts_with("--")) o.ok = false;
    else o.positional.push_back(a);
  }
  return o;
}

AppHandle make_app(const Options& o) {
  AppHandle app = make_app_handle();
  if (o.vault) app.state().default_vault = std::filesystem::absolute(*o.vault);
  return app;
}

int invoke(const Options& o) {
  if (o.positional.empty() || o.positional.size() > 2 || !o.grants.empty()) return usage();
  nlohmann::json args = nlohmann::json::object();
  if (o.positional.size() == 2) {
    auto parsed = bridge::parse_arguments(o.positional[1]);
    if (!parsed) {
      std::fprintf(stderr, "orvane: the arguments are not JSON: %s\n", parsed.error().c_str());
      return 1;
    }
    args = std::move(*parsed);
  }
  AppHandle app = make_app(o);
  bridge::Bridge b(command_table(), app);
  bridge::add_app_facilities(b);
  shell::add_shell_facilities(b, nullptr);
  std::promise<bridge::Reply> promise;
  auto answer = promise.get_future();
  b.call(bridge::Caller{"main", true}, o.positional[0], std::move(args),
         [&promise](bridge::Reply r) { promise.set_value(std::move(r)); });
  bridge::Reply r = answer.get();
  const bool ok = r.ok;
  // What the bridge would send; indented only when asked, for people.
  const std::string text = o.pretty ? json_text(bridge::reply_value(r), 2) : bridge::reply_text(std::move(r));
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  // A background generation it started runs to its end before the process does.
  commands::background_report::wait_for_tasks();
  return ok ? 0 : 1;
}

int serve(const Options& o, ServeMain serve_main) {
  if (!o.positional.empty() || o.pretty) return usage();
  // Blocked before any thread starts, so only sigwait below receives them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  AppHandle app = make_app(o);
  modules::vault::serve_page(app);
  for (const auto& g : o.grants) {
    if (!std::filesystem::is_directory(g)) {
      std::fprintf(stderr, "orvane: --grant %s: not a folder\n", g.c_str());
      return 2;
    }
    modules::vault::grant_folder(app, g);
  }
  // The window's start-up work, without its menu; the registration's outcome
  // reaches the page as its event, not the terminal.
  shell::StartupHooks hooks;
  register_startup_hooks(hooks);
  hooks.spawn_ensure_registered = [](AppHandle a) { cloud::spawn_ensure_registered(std::move(a), true); };
  (void)shell::run_setup_hook(app, hooks, [] { return Status{}; });
  bridge::Bridge b(command_table(), app);
  bridge::add_app_facilities(b);
  shell::add_shell_facilities(b, nullptr);
  // No native dialog here: picked files arrive as uploads, saves go to a
  // folder of this process and on to the browser as downloads.
  auto files = bridge::add_served_files(b);
  if (!files) {
    std::fprintf(stderr, "orvane: no folder for the page's files: %s\n", files.error().display().c_str());
    return 1;
  }
  const int status = serve_main(b, o.port, set);
  // The page's copies go with the server that kept them.
  (*files)->close();
  return status;
}

}  // namespace

int run(int argc, char** argv, WindowMain window, ServeMain serve_main) {
  platform::remember_command_line(argc, argv);
  if (argc < 2 && window) {
    shell::WindowSetup setup{&command_table(), make_app_handle(), {}};
    modules::vault::serve_page(setup.app);
    register_startup_hooks(setup.hooks);
    return window(argc, argv, std::move(setup));
  }
  if (argc >= 2) {
    std::string cmd = argv[1];
    if (cmd == "--version") {
      std::cout << config::kProductName << " " << config::kVersion << std::endl;
      return 0;
    }
    Options o = parse(argc, argv, 2);
    if (!o.ok) return usage();
    if (cmd == "invoke") return invoke(o);
    if (cmd == "serve" && serve_main) return serve(o, serve_main);
  }
  return usage();
}

}  // namespace orvane
