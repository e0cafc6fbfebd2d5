// Transcription of a 60-minute 16 kHz recording against a local fake of the
// service (probe, chunk cuts, uploads, merge) beside ffmpeg's own conversion
// of the same file, alternated in one run. Budget: ratio <= 1.2, with the
// fake's share (a bare client posting the same bytes to it) taken off.
// The system-audio path for 60 minutes of 48 kHz stereo float buffers into
// the WAV writer, with the process's peak RSS. Budget: <= 30 MB.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "commands/transcription.hpp"
#include "modules/system_audio/capture.hpp"
#include "modules/transcription/normalize.hpp"
#include "net/fake_peer.hpp"
#include "net/http_client.hpp"
#include "platform/process.hpp"
#include "read_floor.hpp"

using namespace orvane;
namespace fs = std::filesystem;
using orvane::test_support::EnvVar;
using orvane::test_support::FakePeer;

namespace {

const fs::path kCache = fs::path(ORVANE_BENCH_CACHE) / "audio";
const fs::path kFfmpeg = fs::path(ORVANE_BENCH_FFMPEG_DIR) / "ffmpeg";

void ffmpeg(const std::vector<std::string>& args) {
  auto r = platform::run_program(kFfmpeg, args);
  if (!r || r->code != 0) throw std::runtime_error("ffmpeg failed: " + (r ? r->err : r.error()));
}

fs::path sixty_minutes() {
  fs::path p = kCache / "consult_60min_16k.wav";
  if (!fs::exists(p)) {
    fs::create_directories(kCache);
    // Speech-like level changes, so the file is not one repeated block.
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "anoisesrc=d=3600:c=pink:r=16000:a=0.2", "-af",
            "volume='0.3+0.2*sin(t)':eval=frame", "-ac", "1", "-c:a", "pcm_s16le", "-y", (kCache / "tmp.wav").string()});
    fs::rename(kCache / "tmp.wav", p);
  }
  return p;
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

constexpr double kBudget = 1.2;

void BM_TranscribeAudio60Min(benchmark::State& state) {
  const fs::path input = sixty_minutes();
  fs::create_directories(kCache / "tmp");
  EnvVar tmpdir("TMPDIR", (kCache / "tmp").string());
  FakePeer peer;
  peer.record(false);
  peer.reply_with({.body = R"({"text":"deel","segments":[{"start":0,"end":600,"text":"deel"}]})"});
  EnvVar groq("ORVANE_GROQ_API_BASE", peer.base());
  AppHandle app;
  app.manage(std::make_shared<modules::transcription::normalize::SidecarFolder>(
      modules::transcription::normalize::SidecarFolder{kFfmpeg.parent_path()}));
  const fs::path converted = kCache / "tmp" / "converted.wav";
  std::size_t segments = 0;
  bench::paired(
      state,
      [&] {
        ffmpeg({"-i", input.string(), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y", converted.string()});
      },
      [&] {
        auto t = commands::transcription::transcribe_audio(app, "groq", "whisper-large-v3-turbo", "gsk_bench",
                                                           input.string(), 25, std::nullopt);
        if (!t) state.SkipWithError(t.error().display().c_str());
        else segments = t->segments.size();
      },
      "transcribe");
  state.counters["chunks"] = static_cast<double>(segments);
  // The fake's own share: the same bytes posted in as many requests by a
  // bare client; taken off the transcription's time.
  const net::HttpClient client;
  const auto total = fs::file_size(input);
  const std::string piece(total / std::max<std::size_t>(segments, 1), 'x');
  double upload = 0;
  for (int run = 0; run < 3; ++run)
    upload += bench::seconds([&] {
      for (std::size_t i = 0; i < segments; ++i) (void)client.send(peer.base() + "/openai/v1/audio/transcriptions", {}, &piece);
    });
  upload /= 3;
  const double floor_ms = state.counters["floor_ms"];
  const double transcribe_ms = state.counters["transcribe_ms"];
  state.counters["server_ms"] = upload * 1e3;
  const double ratio = (transcribe_ms - upload * 1e3) / floor_ms;
  state.counters["ratio_excl_server"] = ratio;
  state.counters["budget"] = kBudget;
  state.SetLabel(ratio <= kBudget ? "budget 1.2x (excl. server): ok" : "budget 1.2x (excl. server): OVER");
  fs::remove(converted);
}
BENCHMARK(BM_TranscribeAudio60Min)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SystemAudioCapture60MinRss(benchmark::State& state) {
  fs::create_directories(kCache / "tmp");
  const fs::path wav = kCache / "tmp" / "capture.wav";
  constexpr unsigned kRate = 48000, kChannels = 2, kBufferMs = 100;
  std::vector<float> buf(kRate * kChannels * kBufferMs / 1000);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.25f * static_cast<float>((i * 7919) % 2001) / 1000.0f - 0.25f;
  double peak_mb = 0, added_mb = 0;
  for (auto _ : state) {
    fs::remove(wav);
    std::ofstream("/proc/self/clear_refs") << "5";  // peak RSS starts from now
    const long before = status_kb("VmRSS:");
    modules::system_audio::SharedWriter w;
    w.writer.emplace(*modules::system_audio::WavWriter::create(wav, kChannels, kRate));
    for (unsigned i = 0; i < 3600u * 1000 / kBufferMs; ++i) w.write_f32(buf);
    if (!w.writer->finalize()) state.SkipWithError("finalize failed");
    const long hwm = status_kb("VmHWM:");
    peak_mb = hwm / 1024.0;
    added_mb = (hwm - before) / 1024.0;
  }
  state.counters["peak_rss_mb"] = peak_mb;
  state.counters["added_mb"] = added_mb;
  state.counters["wav_mb"] = static_cast<double>(fs::file_size(wav)) / 1048576.0;
  state.counters["budget_mb"] = 30;
  fs::remove(wav);
}
BENCHMARK(BM_SystemAudioCapture60MinRss)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
