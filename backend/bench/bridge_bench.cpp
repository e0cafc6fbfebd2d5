// Round trip of a trivial command: through the dispatcher, and through the
// loopback transport with a real HTTP client.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>

#include "bridge/bridge.hpp"
#include "bridge/loopback.hpp"

using namespace orvane;
using namespace orvane::bridge;

namespace {
const CommandTable& trivial_table() {
  static const CommandTable t = [] {
    CommandTable t;
    t.async("echo_value", [](std::string v) -> Result<std::string> { return v; }, Arg<std::string>{"value"});
    return t;
  }();
  return t;
}
}  // namespace

static void BM_DispatcherRoundTrip(benchmark::State& state) {
  AppHandle app;
  for (auto _ : state) {
    std::atomic<bool> done = false;
    CommandMessage m{"echo_value", {{"value", "x"}}, [&](Reply r) {
                       benchmark::DoNotOptimize(r);
                       done.store(true, std::memory_order_release);
                     },
                     app};
    dispatch_command(trivial_table(), std::move(m));
    while (!done.load(std::memory_order_acquire)) __builtin_ia32_pause();
  }
}
BENCHMARK(BM_DispatcherRoundTrip)->UseRealTime();

static void BM_LoopbackRoundTrip(benchmark::State& state) {
  AppHandle app;
  Bridge b(trivial_table(), app);
  LoopbackServer server(b);
  int port = server.start();
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers h{{"X-Orvane-Token", server.token()}};
  for (auto _ : state) {
    auto res = client.Post("/ipc/echo_value", h, R"({"value":"x"})", "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
  }
  server.stop();
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

static void BM_DispatcherSyncCall(benchmark::State& state) {
  static const CommandTable t = [] {
    CommandTable t;
    t.sync("echo_value", [](std::string v) -> Result<std::string> { return v; }, Arg<std::string>{"value"});
    return t;
  }();
  AppHandle app;
  for (auto _ : state) {
    CommandMessage m{"echo_value", {{"value", "x"}}, [&](Reply r) { benchmark::DoNotOptimize(r); }, app};
    dispatch_command(t, std::move(m));
  }
}
BENCHMARK(BM_DispatcherSyncCall);
