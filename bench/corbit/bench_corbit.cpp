// corbit in real time: a dense song (32 tracks, a note on every track every 32nd note at
// 120 bpm) played to the capture backend on the engine's timing thread, with the program's
// deferred data protocol answered from the main thread. Reports how late the messages left
// (median, 99th percentile, maximum, microseconds) and the timing thread's CPU use.
// Also: decoding speed of the packed playback buffers.
//
// Under Wine the same playback (without the CPU figure) is measured by a small program built
// by hand from dense_playback.h: bench/corbit/wine/lateness_main.cpp says how.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "bench/corbit/dense_playback.h"
#include "corbit/feed_buffer.h"

namespace {

using namespace corbit;
using namespace dense;

// As the Windows face raises the timing thread to time-critical priority, the second run
// asks for a real-time policy (granted only where the process may have it).
std::atomic<bool> g_realtimeGranted{false};
void RaiseToRealTime() {
  sched_param p{};
  p.sched_priority = 10;
  g_realtimeGranted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

double CpuSeconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_RealTimePlayback(benchmark::State& state) {
  const int beats = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    PlayResult r = PlayDense(beats, state.range(1) ? &RaiseToRealTime : nullptr);
    double engineCpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) -
                       (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0);
    state.counters["messages"] = static_cast<double>(r.lateNs.size());
    state.counters["late_median_us"] = QuantileUs(r.lateNs, 0.5);
    state.counters["late_p99_us"] = QuantileUs(r.lateNs, 0.99);
    state.counters["late_max_us"] = QuantileUs(r.lateNs, 1.0);
    state.counters["engine_cpu_pct"] =
        r.wallSeconds > 0 ? 100.0 * engineCpu / r.wallSeconds : 0;
    state.counters["realtime_policy"] = g_realtimeGranted ? 1 : 0;
    state.SetIterationTime(r.wallSeconds);
  }
}
// 16 beats at 120 bpm: 8 s, 32 tracks x 8 notes per beat x 2 messages = 8192 messages.
// Second argument: 1 asks for a real-time scheduling policy for the timing thread.
BENCHMARK(BM_RealTimePlayback)
    ->Args({16, 0})
    ->Args({16, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_DecodeFeedBuffer(benchmark::State& state) {
  std::vector<uint8_t> chunk = DenseChunk(0, 384);  // one 4/4 measure of the dense song
  std::vector<PlayEvent> out;
  for (auto _ : state) {
    out.clear();
    DecodeFeedBuffer(chunk.data(), static_cast<uint32_t>(chunk.size()), 0, nullptr, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
  state.counters["records"] = static_cast<double>(out.size());
}
BENCHMARK(BM_DecodeFeedBuffer);

}  // namespace

BENCHMARK_MAIN();
