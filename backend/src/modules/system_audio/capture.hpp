#pragma once
// Recording what the default output plays into a 16-bit PCM WAV file: the
// running capture's handle, its thread and the writer the samples go to.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace orvane::modules::system_audio {

namespace fs = std::filesystem;

struct CaptureStats {
  std::uint64_t samples = 0;  // every channel counted
  float peak = 0;             // 1.0 is full scale
};

// 16-bit PCM WAV through a buffer of its own; the sizes in the header are
// filled in by `finalize`. Data beyond what a WAV header can count is dropped.
class WavWriter {
 public:
  // A new file (nothing may be at the path), 0600.
  static std::expected<WavWriter, std::string> create(const fs::path& path, unsigned channels, unsigned rate);
  WavWriter(WavWriter&& o) noexcept;
  WavWriter& operator=(WavWriter&&) = delete;
  WavWriter(const WavWriter&) = delete;
  ~WavWriter();

  void write(std::int16_t sample);
  std::expected<void, std::string> finalize();

 private:
  explicit WavWriter(int fd) : fd_(fd) {}
  bool flush();
  int fd_ = -1;
  std::uint64_t data_bytes_ = 0;
  std::string buf_;
  bool failed_ = false;
};

// What the capture thread and the sample path share.
struct SharedWriter {
  std::mutex mu;
  std::optional<WavWriter> writer;  // none once finalised
  std::uint64_t samples = 0;
  float peak = 0;

  void write_i16(std::span<const std::int16_t> buf);
  // Clamped to [-1, 1], scaled by 32767 and truncated toward zero; the peak
  // is taken before clamping.
  void write_f32(std::span<const float> buf);
  // `count` samples of silence, every channel counted.
  void write_silence(std::uint64_t count);
};

// Frames of silence to put before `arriving` frames so that they end at the
// frame `due` by the clock, when the frames `written` so far fall more than
// `slack` short of it; else none. A sound server gives a monitor's first
// samples only some time after the stream opens, and drops what it could not
// deliver, while the recording's start is when it opened.
std::uint64_t frames_missing(std::uint64_t due, std::uint64_t written, std::uint64_t arriving, std::uint64_t slack);

// Unix time in milliseconds (0 before 1970).
std::uint64_t now_epoch_ms();

// Tells the capture thread to finish, when told or when it goes.
class StopSender {
 public:
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    void raise();
    bool raised();
  };
  StopSender() : signal_(std::make_shared<Signal>()) {}
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&&) noexcept = default;
  ~StopSender();
  void send() { if (signal_) signal_->raise(); }
  std::shared_ptr<Signal> receiver() const { return signal_; }

 private:
  std::shared_ptr<Signal> signal_;
};

using Ready = std::expected<std::uint64_t, std::string>;
using Done = std::expected<CaptureStats, std::string>;

void capture_thread(fs::path path, std::promise<Ready> ready, std::shared_ptr<StopSender::Signal> stop,
                    std::promise<Done> done);

class ActiveCapture {
 public:
  static std::expected<ActiveCapture, std::string> start(const fs::path& path);
  // Consumes the handle.
  static Done stop(ActiveCapture capture);

  const fs::path& path() const { return path_; }
  std::uint64_t started_at_ms() const { return started_at_ms_; }

 private:
  ActiveCapture(StopSender stop, std::future<Done> done, fs::path path, std::uint64_t started)
      : stop_(std::move(stop)), done_(std::move(done)), path_(std::move(path)), started_at_ms_(started) {}
  StopSender stop_;
  std::future<Done> done_;
  fs::path path_;
  std::uint64_t started_at_ms_ = 0;
};

}  // namespace orvane::modules::system_audio
