// Per-call overhead of the language-model providers (request built, sent,
// reply parsed) against a bare libcurl POST of the same bytes to the same
// local fake, in the same run, each on a fresh connection as the providers
// make one per call. Budget: ratio of the medians <= 1.2.
#include <benchmark/benchmark.h>

#include "read_floor.hpp"
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/llm/anthropic.hpp"
#include "modules/llm/groq.hpp"
#include "modules/llm/ollama.hpp"
#include "net/fake_peer.hpp"

using namespace orvane;
using namespace orvane::modules::llm;
using orvane::test_support::EnvVar;
using orvane::test_support::FakePeer;

namespace {

using orvane::bench::paired;
using orvane::bench::read_file;
using orvane::bench::seconds;

constexpr double kBudget = 1.2;

std::string prompt(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "Patiënt meldt rugklachten sinds drie weken; \"tillen\" gaat slecht.\n";
  return s.substr(0, n);
}

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// The floor: one POST on a fresh handle, the reply kept as bytes.
void bare_post(const std::string& url, const net::Headers& headers, const std::string& body) {
  CURL* h = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  list = curl_slist_append(list, "Expect:");  // as the client does: no 100-continue wait
  std::string reply;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  if (curl_easy_perform(h) != CURLE_OK) reply.clear();
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  benchmark::DoNotOptimize(reply);
}

void paired(benchmark::State& state, const LlmProvider& provider, const std::string& url,
            const net::Headers& headers, const std::string& body) {
  const std::string system = prompt(2000), user = prompt(6000);
  auto call = [&] {
    auto r = provider.generate(system, user);
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  };
  auto floor = [&] { bare_post(url, headers, body); };
  call();  // warm both
  floor();
  std::vector<double> f, p;
  // Turns about, so that neither side always follows the other's connection.
  bool floor_first = true;
  for (auto _ : state) {
    if (floor_first) f.push_back(seconds(floor));
    p.push_back(seconds(call));
    if (!floor_first) f.push_back(seconds(floor));
    floor_first = !floor_first;
  }
  // Medians: a stall of the shared machine in one call says nothing of either side.
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double bare = median(f), ours = median(p);
  state.counters["bare_us"] = bare * 1e6;
  state.counters["provider_us"] = ours * 1e6;
  state.counters["ratio"] = ours / bare;
  state.SetLabel(ours / bare <= kBudget ? "budget 1.2x: ok" : "budget 1.2x: OVER");
}

std::string answer() { return prompt(3000); }

void BM_AnthropicGenerate(benchmark::State& state) {
  FakePeer peer;
  peer.record(false);
  peer.reply_with({.body = json_text(nlohmann::json{
                       {"id", "msg_1"},
                       {"content", nlohmann::json::array({{{"type", "thinking"}, {"thinking", prompt(500)}},
                                                          {{"type", "text"}, {"text", answer()}}})}})});
  EnvVar base(anthropic::kBaseEnv, peer.base());
  anthropic::AnthropicProvider p({"sk-ant-bench", "claude-sonnet-4-5", "adaptive", "high", 4096, 0.7f, true});
  paired(state, p, peer.base() + "/v1/messages", p.generate_headers(),
         p.generate_body(prompt(2000), prompt(6000)));
}
BENCHMARK(BM_AnthropicGenerate)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GroqGenerate(benchmark::State& state) {
  FakePeer peer;
  peer.record(false);
  peer.reply_with({.body = json_text(nlohmann::json{
                       {"choices", nlohmann::json::array({{{"message", {{"content", answer()}}}}})}})});
  EnvVar base(groq::kBaseEnv, peer.base());
  groq::GroqProvider p("gsk_bench", "llama-3.3-70b", 4096, 0.7f);
  paired(state, p, peer.base() + "/openai/v1/chat/completions", p.request_headers(),
         p.request_body(prompt(2000), prompt(6000)));
}
BENCHMARK(BM_GroqGenerate)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OllamaGenerate(benchmark::State& state) {
  FakePeer peer;
  peer.record(false);
  peer.reply_with({.body = json_text(nlohmann::json{{"message", {{"role", "assistant"}, {"content", answer()}}}})});
  ollama::OllamaProvider p(peer.base(), "llama3", 4096, 0.7f);
  paired(state, p, p.endpoint(), {{"Content-Type", "application/json"}},
         p.request_body(prompt(2000), prompt(6000)));
}
BENCHMARK(BM_OllamaGenerate)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
