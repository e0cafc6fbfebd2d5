// The Linux side of system-audio capture, over libpulse.
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/simple.h>

#include "platform/system_audio.hpp"

#include "platform/lazy_library.hpp"

namespace orvane::platform::system_audio {

namespace lazy {
// The code below reaches libpulse only as lazy::name, so a further libpulse function needs its own
// line in this list before it can be called.
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_connect)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_disconnect)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_errno)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_get_server_info)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_get_sink_info_by_name)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_get_state)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_new)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_context_unref)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_mainloop_dispatch)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_mainloop_free)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_mainloop_get_api)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_mainloop_new)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_mainloop_poll)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_mainloop_prepare)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_operation_unref)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_sample_format_to_string)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_sample_spec_valid)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_simple_free)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_simple_new)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_simple_read)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_strerror)
ORVANE_LAZY_FN(platform::kLibPulseSimple, pa_usec_to_bytes)
}  // namespace lazy

namespace {

// The state of one default_output call, handed to both callbacks as their user pointer. It needs
// no lock, because the callbacks run inside that function's own mainloop turns. `sink_done` ends
// the loop whatever the outcome; `sink_found` tells whether a sink was really reported.
struct Query {
  pa_context* ctx = nullptr;
  bool server_done = false;
  bool sink_done = false;
  bool sink_found = false;
  std::string default_sink;
  pa_sample_spec spec{};
  std::string monitor;
};

// For a lookup by name libpulse calls this with the sink first and then once more with `eol` set
// and no sink. A failed lookup gives only the `eol` call (negative), so `sink_done` is set while
// `sink_found` stays false, and the probe ends as NoOutput.
void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  if (eol) {
    q->sink_done = true;
    return;
  }
  if (!info) return;
  q->sink_found = true;
  q->spec = info->sample_spec;
  // The strings in `info` belong to libpulse and last only for this callback, so the name is
  // copied.
  q->monitor = info->monitor_source_name ? info->monitor_source_name : "";
}

// The second step of the probe: the server's answer names the default sink, and the request for
// that sink's details is sent from here. Where no such request can be made, `sink_done` is set at
// once, or the loop would wait until its deadline.
void on_server(pa_context* c, const pa_server_info* info, void* user) {
  auto* q = static_cast<Query*>(user);
  q->server_done = true;
  if (info && info->default_sink_name && *info->default_sink_name) {
    q->default_sink = info->default_sink_name;
    pa_operation* op = lazy::pa_context_get_sink_info_by_name(c, info->default_sink_name, on_sink, q);
    // This gives up only our reference; the request goes on and on_sink is still called.
    if (op) lazy::pa_operation_unref(op);
    else q->sink_done = true;
  } else {
    q->sink_done = true;
  }
}

// Owns the connection it is given and frees it on destruction.
class PulseStream final : public LoopbackStream {
 public:
  explicit PulseStream(pa_simple* s) : s_(s) {}
  ~PulseStream() override { lazy::pa_simple_free(s_); }
  // pa_simple_read blocks until all `bytes` bytes have arrived or the stream fails.
  std::expected<void, std::string> read(void* buf, std::size_t bytes) override {
    int err = 0;
    if (lazy::pa_simple_read(s_, buf, bytes, &err) < 0) return std::unexpected(std::string(lazy::pa_strerror(err)));
    return {};
  }

 private:
  pa_simple* s_;
};

}  // namespace

std::expected<OutputFormat, ProbeError> default_output(std::chrono::milliseconds timeout) {
  pa_mainloop* ml = lazy::pa_mainloop_new();
  if (!ml) return std::unexpected(ProbeError{ProbeFailure::NoServer, "could not start a sound-server client"});
  Query q;
  q.ctx = lazy::pa_context_new(lazy::pa_mainloop_get_api(ml), "Orvane Vault");
  // Each return after the mainloop exists goes through here. The context is released before the
  // mainloop whose API it uses, and error texts are built before the call, while the context can
  // still be asked for its error.
  auto done = [&](std::expected<OutputFormat, ProbeError> r) {
    if (q.ctx) {
      lazy::pa_context_disconnect(q.ctx);
      lazy::pa_context_unref(q.ctx);
    }
    lazy::pa_mainloop_free(ml);
    return r;
  };
  if (!q.ctx || lazy::pa_context_connect(q.ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return done(std::unexpected(ProbeError{ProbeFailure::NoServer, q.ctx ? lazy::pa_strerror(lazy::pa_context_errno(q.ctx))
                                                                          : "could not start a sound-server client"}));
  // One deadline covers connecting and both requests together.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool asked = false;
  while (!q.sink_done) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return done(std::unexpected(ProbeError{ProbeFailure::NoServer, "the sound server did not answer in time"}));
    // The wait is in microseconds and capped at 100 ms: with 250 ms left it is 100000, with 40 ms
    // left 40000. The cap also keeps the value within an int.
    if (lazy::pa_mainloop_prepare(ml, static_cast<int>(std::min<long long>(left.count(), 100000))) < 0 ||
        lazy::pa_mainloop_poll(ml) < 0 || lazy::pa_mainloop_dispatch(ml) < 0)
      return done(std::unexpected(ProbeError{ProbeFailure::NoServer, "the sound-server connection broke"}));
    pa_context_state_t st = lazy::pa_context_get_state(q.ctx);
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED)
      return done(std::unexpected(ProbeError{ProbeFailure::NoServer, lazy::pa_strerror(lazy::pa_context_errno(q.ctx))}));
    // The state stays READY on later turns, so `asked` keeps the request from being sent again.
    if (st == PA_CONTEXT_READY && !asked) {
      asked = true;
      pa_operation* op = lazy::pa_context_get_server_info(q.ctx, on_server, &q);
      if (!op) return done(std::unexpected(ProbeError{ProbeFailure::Format, lazy::pa_strerror(lazy::pa_context_errno(q.ctx))}));
      lazy::pa_operation_unref(op);
    }
  }
  if (q.default_sink.empty() || !q.sink_found)
    return done(std::unexpected(ProbeError{ProbeFailure::NoOutput, "no default output"}));
  if (!lazy::pa_sample_spec_valid(&q.spec) || q.monitor.empty())
    return done(std::unexpected(ProbeError{ProbeFailure::Format, "the default output reports no valid format"}));
  OutputFormat f;
  f.channels = q.spec.channels;
  f.rate = q.spec.rate;
  f.format_name = lazy::pa_sample_format_to_string(q.spec.format);
  // Both byte orders count as S16, since open_loopback asks for native order and the server
  // converts.
  f.format = q.spec.format == PA_SAMPLE_S16LE || q.spec.format == PA_SAMPLE_S16BE ? SampleFormat::S16 : SampleFormat::F32;
  f.monitor_source = q.monitor;
  return done(f);
}

std::expected<std::unique_ptr<LoopbackStream>, std::string> open_loopback(const OutputFormat& format,
                                                                          unsigned fragment_ms) {
  pa_sample_spec ss{};
  ss.format = format.format == SampleFormat::S16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
  ss.channels = static_cast<std::uint8_t>(format.channels);
  ss.rate = format.rate;
  pa_buffer_attr attr{};
  // The value -1 leaves a buffer limit to the server; for a record stream only `fragsize` is
  // chosen here.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // Milliseconds become microseconds, then bytes of whole frames: 20 ms of stereo floats at 48000
  // Hz is 960 frames of 8 bytes, so 7680.
  attr.fragsize = static_cast<std::uint32_t>(lazy::pa_usec_to_bytes(static_cast<pa_usec_t>(fragment_ms) * 1000, &ss));
  int err = 0;
  pa_simple* s = lazy::pa_simple_new(nullptr, "Orvane Vault", PA_STREAM_RECORD, format.monitor_source.c_str(),
                               "System audio", &ss, nullptr, &attr, &err);
  if (!s) return std::unexpected(std::string(lazy::pa_strerror(err)));
  return std::make_unique<PulseStream>(s);
}

}  // namespace orvane::platform::system_audio
