/*
 * Connects the updater to the page as two bridge operations that share one Facility, which their
 * handlers keep alive through a shared_ptr. A check runs on the worker pool and files its result
 * under a new rid. An install must quote that rid; it is validated on the calling thread, and the
 * download is then posted to the pool. The mutex guards the rid and the release together, and the
 * atomic flag admits one install at a time.
 */
#include "shell/updater_facility.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "orvane_config.hpp"
#include "platform/process_control.hpp"
#include "platform/worker_pool.hpp"

namespace orvane::shell {

namespace {

using bridge::Caller;
using bridge::Reply;
using bridge::Resolver;
using nlohmann::json;
using update::Release;
using update::Updater;
using update::UpdaterSettings;

struct Facility {
  explicit Facility(UpdaterSettings s) : updater(std::move(s)) {}

  const Updater updater;
  std::mutex mu;
  // Raised before use, so the first check answers rid 1. A request for rid 0 before that matches
  // but finds `latest` empty, and is refused.
  std::uint64_t last_rid = 0;
  std::optional<Release> latest;  // the release of check `last_rid`, until installed
  std::atomic<bool> installing{false};
};

Reply rejection(const OrvaneError& e) { return {false, json(e.display())}; }

void check(const std::shared_ptr<Facility>& f, Resolver done) {
  auto found = f->updater.check();
  if (!found) return done(rejection(found.error()));
  std::uint64_t rid;
  {
    // The rid is taken after the network call, so of two overlapping checks the one that finishes
    // last counts. An empty result is stored too and retires an earlier offer; a failed check has
    // returned above and leaves that offer standing.
    std::lock_guard lock(f->mu);
    rid = ++f->last_rid;
    f->latest = *found;
  }
  if (!*found) return done({true, nullptr});
  const Release& r = **found;
  auto or_null = [](const std::string& s) { return s.empty() ? json(nullptr) : json(s); };
  done({true, json{{"rid", rid},
                   {"version", r.version},
                   {"currentVersion", f->updater.settings().current_version},
                   {"date", or_null(r.pub_date)},
                   {"body", or_null(r.notes)}}});
}

void download_and_install(const std::shared_ptr<Facility>& f, const json& args, Resolver done) {
  auto rid = args.is_object() ? args.find("rid") : args.end();
  if (!args.is_object() || rid == args.end() || !rid->is_number_integer() || rid->get<std::int64_t>() < 0)
    return done({false, json("download_and_install needs the rid of a check")});
  std::optional<Release> release;
  {
    std::lock_guard lock(f->mu);
    if (rid->get<std::uint64_t>() == f->last_rid) release = f->latest;
  }
  if (!release) return done({false, json("This update is no longer current; check for updates again")});
  // Test and set in one step, so two requests arriving together cannot both pass.
  if (f->installing.exchange(true)) return done({false, json("An update is already being installed")});
  platform::WorkerPool::shared().post([f, release = std::move(*release), done = std::move(done)] {
    auto installed = f->updater.install(release);
    if (installed) {
      std::lock_guard lock(f->mu);
      f->latest.reset();  // in place now; only a restart runs it
    }
    // Cleared before the reply, so a page that retries as soon as it hears of a failure is not
    // turned away.
    f->installing = false;
    done(installed ? Reply{true, nullptr} : rejection(installed.error()));
  });
}

}  // namespace

void add_updater_facilities(bridge::Bridge& bridge) {
  const auto& exe = platform::installed_executable();
  add_updater_facilities(bridge, UpdaterSettings{.endpoint = config::kUpdateEndpoint,
                                                 .pubkey = config::kUpdatePubkey,
                                                 .install_dir = exe.parent_path(),
                                                 .current_version = config::kVersion,
                                                 .executable = exe.filename().string()});
}

void add_updater_facilities(bridge::Bridge& bridge, UpdaterSettings settings) {
  auto f = std::make_shared<Facility>(std::move(settings));
  bridge.add_facility("plugin:updater|check", [f](const json&, const Caller&, const AppHandle&, Resolver done) {
    platform::WorkerPool::shared().post([f, done = std::move(done)]() mutable { check(f, std::move(done)); });
  });
  bridge.add_facility("plugin:updater|download_and_install",
                      [f](const json& args, const Caller&, const AppHandle&, Resolver done) {
                        download_and_install(f, args, std::move(done));
                      });
}

}  // namespace orvane::shell
