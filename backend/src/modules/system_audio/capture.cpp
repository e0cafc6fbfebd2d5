/*
 * Records loopback audio on a detached thread into a WAV file. ActiveCapture::start launches
 * capture_thread and waits on the ready promise for a start time or an error; stop raises the
 * shared signal and waits on the done promise for the totals. In between, the thread reads
 * fixed-size blocks, pads with silence where they lag the steady clock, and passes them to
 * SharedWriter, whose mutex guards the WavWriter and its counters. The header goes out first with
 * zero sizes, so finalize must run after the last sample to make the file's lengths right.
 */
#include "modules/system_audio/capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "modules/transcription/temp_files.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/system_audio.hpp"

namespace orvane::modules::system_audio {

namespace pa = platform::system_audio;

namespace {

constexpr std::size_t kBufBytes = 1u << 16;
// RIFF sizes are 32-bit: the data chunk may hold this much.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
constexpr unsigned kFragmentMs = 100;
// How far the samples may fall behind the clock before silence fills the gap:
// more than a read's worth, so that a late read alone adds none.
constexpr unsigned kSlackMs = 250;

// Lowest byte first, as RIFF wants on every host: 44100 (0xAC44) in 4 bytes gives 44 AC 00 00.
void put_le(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes at an explicit offset, so finalize can go back to the header without moving a file
// position. A short write counts as failure.
bool pwrite_all(int fd, const std::string& s, off_t at) {
  return ::pwrite(fd, s.data(), s.size(), at) == static_cast<ssize_t>(s.size());
}

// The 44 bytes before the samples. The RIFF size leaves out its own first 8 bytes, hence 36 +
// data. Stereo at 48000 Hz gives 192000 bytes a second and 4 bytes a frame.
std::string header(unsigned channels, unsigned rate, std::uint32_t data) {
  std::string h;
  h += "RIFF";
  put_le(h, 36 + data, 4);
  h += "WAVEfmt ";
  put_le(h, 16, 4);
  put_le(h, 1, 2);  // PCM
  put_le(h, channels, 2);
  put_le(h, rate, 4);
  put_le(h, rate * channels * 2, 4);
  put_le(h, channels * 2, 2);
  put_le(h, 16, 2);
  h += "data";
  put_le(h, data, 4);
  return h;
}

std::string os_text(int e) { return vault::vault_fs::errno_text(e); }

}  // namespace

std::expected<WavWriter, std::string> WavWriter::create(const fs::path& path, unsigned channels, unsigned rate) {
  auto fd = transcription::temp_files::create_private_file(path);
  if (!fd) return std::unexpected(os_text(fd.error()));
  WavWriter w(*fd);
  if (!pwrite_all(*fd, header(channels, rate, 0), 0)) return std::unexpected(os_text(errno));
  w.buf_.reserve(kBufBytes);
  return w;
}

WavWriter::WavWriter(WavWriter&& o) noexcept
    : fd_(o.fd_), data_bytes_(o.data_bytes_), buf_(std::move(o.buf_)), failed_(o.failed_) {
  // The source gives up the descriptor, or its destructor would close the file under the new
  // owner.
  o.fd_ = -1;
}

WavWriter::~WavWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool WavWriter::flush() {
  if (buf_.empty() || failed_) return !failed_;
  // data_bytes_ already counts what is still buffered, so the buffer's place is found by
  // subtracting it: the first 65536 bytes go to offset 44, the next 65536 to 131072 - 65536 + 44 =
  // 65580.
  if (!pwrite_all(fd_, buf_, static_cast<off_t>(44 + data_bytes_ - buf_.size()))) failed_ = true;
  // Emptied on failure too; failed_ then stays set, write ignores further samples and finalize
  // reports the error.
  buf_.clear();
  return !failed_;
}

void WavWriter::write(std::int16_t sample) {
  // Checked before adding, so data_bytes_ stays even and the 32-bit casts in finalize lose
  // nothing.
  if (failed_ || data_bytes_ + 2 > kMaxDataBytes) return;
  const auto u = static_cast<std::uint16_t>(sample);
  buf_.push_back(static_cast<char>(u & 0xFF));
  buf_.push_back(static_cast<char>(u >> 8));
  data_bytes_ += 2;
  if (buf_.size() >= kBufBytes) flush();
}

std::expected<void, std::string> WavWriter::finalize() {
  if (!flush()) return std::unexpected(std::string("a sample write failed"));
  std::string sizes;
  put_le(sizes, static_cast<std::uint32_t>(36 + data_bytes_), 4);
  std::string data;
  put_le(data, static_cast<std::uint32_t>(data_bytes_), 4);
  // Offsets 4 and 40 are the two size fields that create wrote for an empty data chunk.
  if (!pwrite_all(fd_, sizes, 4) || !pwrite_all(fd_, data, 40)) return std::unexpected(os_text(errno));
  int fd = fd_;
  // Cleared before closing, so the destructor does not close the same descriptor again, even if
  // close reports an error.
  fd_ = -1;
  if (::close(fd) != 0) return std::unexpected(os_text(errno));
  return {};
}

void SharedWriter::write_i16(std::span<const std::int16_t> buf) {
  std::lock_guard g(mu);
  if (!writer) return;
  float top = 0;
  for (std::int16_t s : buf) {
    writer->write(s);
    // Divided by 32768 so that the lowest sample, -32768, gives exactly 1.0.
    float m = std::fabs(static_cast<float>(s)) / 32768.0f;
    if (m > top) top = m;
  }
  samples += buf.size();
  if (top > peak) peak = top;
}

void SharedWriter::write_f32(std::span<const float> buf) {
  std::lock_guard g(mu);
  if (!writer) return;
  float top = 0;
  for (float x : buf) {
    // NaN has to be replaced before the cast, since converting it to an integer is undefined; it
    // is stored as silence.
    float c = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    writer->write(static_cast<std::int16_t>(c * 32767.0f));
    float m = std::fabs(x);
    if (m > top) top = m;  // NaN never wins
  }
  samples += buf.size();
  if (top > peak) peak = top;
}

void SharedWriter::write_silence(std::uint64_t count) {
  std::lock_guard g(mu);
  if (!writer) return;
  for (std::uint64_t i = 0; i < count; ++i) writer->write(0);
  samples += count;
}

std::uint64_t frames_missing(std::uint64_t due, std::uint64_t written, std::uint64_t arriving, std::uint64_t slack) {
  // At 48000 Hz the slack is 12000 frames. With 48000 due, 30000 written and 4800 arriving, 34800
  // + 12000 falls short and 13200 frames are added, ending the block at 48000. With 40000 written,
  // 44800 is within the slack and none are.
  const std::uint64_t had = written + arriving;
  return due > had + slack ? due - had : 0;
}

std::uint64_t now_epoch_ms() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void StopSender::Signal::raise() {
  {
    std::lock_guard g(mu);
    // Set under the mutex, so a waiter that has just tested the flag cannot go to sleep and miss
    // the notification.
    stop = true;
  }
  cv.notify_all();
}

bool StopSender::Signal::raised() {
  std::lock_guard g(mu);
  return stop;
}

// A dropped handle therefore ends its capture. A moved-from sender holds no signal and sends
// nothing.
StopSender::~StopSender() { send(); }

// Sets ready once, with the start time or a refusal; done gets a value only after a successful
// start. It owns its arguments because the thread is detached and may outlive start.
void capture_thread(fs::path path, std::promise<Ready> ready, std::shared_ptr<StopSender::Signal> stop,
                    std::promise<Done> done) {
  auto refuse = [&](std::string text) { ready.set_value(std::unexpected(std::move(text))); };
  auto out = pa::default_output(std::chrono::seconds(5));
  if (!out) {
    if (out.error().kind == pa::ProbeFailure::NoOutput) return refuse("No default audio output device found.");
    if (out.error().kind == pa::ProbeFailure::Format)
      return refuse("Could not read the output device's audio format: " + out.error().text);
    return refuse("Could not open system-audio capture: " + out.error().text);
  }
  auto wav = WavWriter::create(path, out->channels, out->rate);
  if (!wav) return refuse("Could not create system-audio WAV file: " + wav.error());
  auto shared = std::make_shared<SharedWriter>();
  shared->writer.emplace(std::move(*wav));
  auto close_file = [&] {
    std::lock_guard g(shared->mu);
    if (shared->writer) (void)shared->writer->finalize();
    shared->writer.reset();
  };
  auto stream = pa::open_loopback(*out, kFragmentMs);
  if (!stream) {
    close_file();
    return refuse("Could not open system-audio capture: " + stream.error());
  }
  // The recording starts now: what the monitor does not deliver of the time
  // from here on is silence in the file, so that a sound sits where it was heard.
  const auto opened = std::chrono::steady_clock::now();
  ready.set_value(now_epoch_ms());

  const std::size_t frame = out->channels * (out->format == pa::SampleFormat::S16 ? 2 : 4);
  // Whole frames only, so channels stay aligned between reads, and at least one frame at very low
  // rates. 16-bit stereo at 48000 Hz gives 4800 frames of 4 bytes, 19200 bytes.
  const std::size_t bytes = std::max<std::size_t>(frame, out->rate * kFragmentMs / 1000 * frame);
  std::vector<std::byte> buf(bytes);
  const std::uint64_t slack = out->rate * kSlackMs / 1000;
  std::uint64_t frames = 0;
  bool broken = false;
  while (!stop->raised()) {
    // After a read error the thread keeps the file open and sleeps until told to stop, so that
    // stop still finalizes and returns what was recorded before the error.
    if (broken) {
      std::unique_lock lk(stop->mu);
      stop->cv.wait(lk, [&] { return stop->stop; });
      break;
    }
    if (auto r = (*stream)->read(buf.data(), buf.size()); !r) {
      std::fprintf(stderr, "[orvane-vault] system-audio stream error: %s\n", r.error().c_str());
      broken = true;
      continue;
    }
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - opened);
    // Frames the clock says should exist by now: 1500000 microseconds at 48000 Hz make 72000.
    const std::uint64_t due = static_cast<std::uint64_t>(since.count()) * out->rate / 1000000;
    const std::uint64_t arriving = buf.size() / frame;
    if (const std::uint64_t gap = frames_missing(due, frames, arriving, slack); gap > 0) {
      // The gap is in frames while the writer counts samples of every channel, hence the factor.
      // It must go in before the block just read, which ends at the present moment.
      shared->write_silence(gap * out->channels);
      frames += gap;
    }
    frames += arriving;
    if (out->format == pa::SampleFormat::S16)
      shared->write_i16({reinterpret_cast<const std::int16_t*>(buf.data()), buf.size() / 2});
    else
      shared->write_f32({reinterpret_cast<const float*>(buf.data()), buf.size() / 4});
  }
  stream->reset();

  std::lock_guard g(shared->mu);
  Done result = std::unexpected(std::string("System-audio writer was already closed."));
  if (shared->writer) {
    auto fin = shared->writer->finalize();
    shared->writer.reset();
    if (fin) result = CaptureStats{shared->samples, shared->peak};
    else result = std::unexpected("Could not finalize system-audio WAV: " + fin.error());
  }
  done.set_value(std::move(result));
}

std::expected<ActiveCapture, std::string> ActiveCapture::start(const fs::path& path) {
  std::promise<Ready> ready;
  std::future<Ready> ready_f = ready.get_future();
  std::promise<Done> done;
  std::future<Done> done_f = done.get_future();
  // Every early return below destroys this sender, which raises the signal, so a thread that
  // becomes ready too late finishes by itself.
  StopSender stop;
  try {
    std::thread(capture_thread, path, std::move(ready), stop.receiver(), std::move(done)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("Could not start the system-audio capture thread: ") + e.what());
  }
  constexpr std::string_view kTimedOut =
      "Timed out starting system-audio capture. Check that the sound server is running and try again.";
  if (ready_f.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return std::unexpected(std::string(kTimedOut));
  Ready r;
  try {
    // A promise destroyed without a value also makes the future ready; get then throws, which is
    // reported as a timeout.
    r = ready_f.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kTimedOut));
  }
  if (!r) return std::unexpected(r.error());
  return ActiveCapture(std::move(stop), std::move(done_f), path, *r);
}

// On a timeout the detached thread may still be finishing the file. Destroying the future does not
// wait for it, as it comes from a promise and not from std::async.
Done ActiveCapture::stop(ActiveCapture c) {
  c.stop_.send();
  constexpr std::string_view kUnclean = "System-audio capture did not shut down cleanly.";
  if (c.done_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::unexpected(std::string(kUnclean));
  try {
    return c.done_.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kUnclean));
  }
}

}  // namespace orvane::modules::system_audio
