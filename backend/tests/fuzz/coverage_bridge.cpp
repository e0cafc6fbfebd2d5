// g++ offers only trace-pc coverage hooks, which today's libFuzzer engine no
// longer takes. This bridge turns each hook call into an AFL-style edge
// counter (previous and current call site) in an 8-bit counter table that the
// engine registers, so g++-built targets still get coverage feedback.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t kCounters = 1 << 16;
alignas(64) std::uint8_t counters[kCounters];
thread_local std::uintptr_t previous = 0;

__attribute__((constructor)) void register_counters() {
  __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
}

}  // namespace

// Reached through the linker's --wrap of the hook.
extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::size_t edge = ((pc ^ (pc >> 16)) ^ previous) & (kCounters - 1);
  previous = (pc ^ (pc >> 16)) >> 1;
  ++counters[edge];
}

// g++ also reports floating-point comparisons, which the engine has no use for.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
