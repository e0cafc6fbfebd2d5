#pragma once
// Loopback capture of what the default output plays: on Linux the monitor
// source of the sound server's default sink (PulseAudio, or PipeWire's
// PulseAudio server).

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace orvane::platform::system_audio {

enum class SampleFormat { S16, F32 };

struct OutputFormat {
  unsigned channels = 0;
  unsigned rate = 0;
  // What the samples are read as: 16-bit output as integers, everything
  // else as floats (the server converts).
  SampleFormat format = SampleFormat::F32;
  std::string format_name;  // the sink's own, e.g. "s16le"
  std::string monitor_source;
};

enum class ProbeFailure { NoServer, NoOutput, Format };
struct ProbeError {
  ProbeFailure kind;
  std::string text;
};

// The default sink's format and monitor, asked over a fresh connection that
// gives up after `timeout`. A daemon is never started for it.
std::expected<OutputFormat, ProbeError> default_output(std::chrono::milliseconds timeout);

class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
  // Fills `buf` with `bytes` bytes of interleaved samples; the error text of
  // a stream that broke.
  virtual std::expected<void, std::string> read(void* buf, std::size_t bytes) = 0;
};

// A record stream on the monitor source in the format's channels, rate and
// sample type, delivering about `fragment_ms` at a time.
std::expected<std::unique_ptr<LoopbackStream>, std::string> open_loopback(const OutputFormat& format,
                                                                          unsigned fragment_ms);

}  // namespace orvane::platform::system_audio
