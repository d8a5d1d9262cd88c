// corbit in real time: a dense song (32 tracks, a note on every track every 32nd note at
// 120 bpm) played to the capture backend on the engine's timing thread, with the program's
// deferred data protocol answered from the main thread. Reports how late the messages left
// (median, 99th percentile, maximum, microseconds) and the timing thread's CPU use.
// Also: decoding speed of the packed playback buffers.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "corbit/capture_backend.h"
#include "corbit/engine.h"
#include "corbit/feed_buffer.h"

namespace {

using namespace corbit;

constexpr int kTracks = 32;
constexpr int kStep = 12;  // ticks between notes: a 32nd note

class BenchMemory : public HandleMemory {
 public:
  SqHandle Alloc(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_[next_] = std::move(bytes);
    return next_++;
  }
  const uint8_t* Lock(SqHandle h, uint32_t* size) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = blocks_.find(h);
    if (it == blocks_.end()) return nullptr;
    *size = static_cast<uint32_t>(it->second.size());
    return it->second.data();
  }
  void Unlock(SqHandle) override {}
  void Free(SqHandle h) override {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_.erase(h);
  }

 private:
  std::mutex mu_;
  std::map<SqHandle, std::vector<uint8_t>> blocks_;
  SqHandle next_ = 1;
};

void PutVlq(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7F;
  while (v >>= 7) tmp[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n) out->push_back(tmp[--n]);
}

// Packed engine-mode records of the dense song between two ticks.
std::vector<uint8_t> DenseChunk(int32_t from, int32_t to) {
  std::vector<uint8_t> out;
  int32_t prev = from;
  int32_t first = (from + kStep - 1) / kStep * kStep;
  for (int32_t t = first; t < to; t += kStep) {
    for (int track = 0; track < kTracks; ++track) {
      for (int off = 0; off < 2; ++off) {
        out.push_back(static_cast<uint8_t>(track));
        out.push_back(0);
        PutVlq(&out, static_cast<uint32_t>(t - prev));
        prev = t;
        out.push_back(0);
        uint8_t key = static_cast<uint8_t>(36 + track);
        // The previous note of the track ends where this one starts.
        out.push_back(static_cast<uint8_t>((off == 0 ? 0x80 : 0x90) | (track & 15)));
        out.push_back(key);
        out.push_back(off == 0 ? 0 : 90);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(track + i));
      }
    }
  }
  return out;
}

struct DenseFeed {
  static DenseFeed* current;
  BenchMemory* memory;
  int32_t endTick;
  int32_t chunk = 384;
  std::atomic<bool> pending{false};
  std::mutex mu;
  int32_t pendingTime = 0;
  uint16_t savedBytes = 0;
  SqHandle savedBuffer = 0;
  int32_t savedResult = -1;

  int32_t Build(int32_t time, uint16_t* bytes, SqHandle* buffer) {
    *bytes = 0;
    *buffer = 0;
    if (time >= endTick) return -2;
    int32_t to = std::min(time + chunk, endTick);
    std::vector<uint8_t> packed = DenseChunk(time, to);
    *bytes = static_cast<uint16_t>(packed.size());
    *buffer = memory->Alloc(std::move(packed));
    return to;
  }
  static int32_t Request(uint16_t*, int32_t* time, uint16_t* bytes, SqHandle* buffer,
                         uint16_t mode) {
    DenseFeed* f = current;
    std::lock_guard<std::mutex> lock(f->mu);
    *bytes = 0;
    *buffer = 0;
    if (mode == kDataDeferred) {
      if (!f->pending) {
        f->pendingTime = *time;
        f->pending = true;
      }
      return 0;
    }
    if (mode == kDataCollect) {
      *bytes = f->savedBytes;
      *buffer = f->savedBuffer;
      f->savedBuffer = 0;
      f->pending = false;
      return f->savedResult;
    }
    return f->Build(*time, bytes, buffer);
  }
  void Answer(Engine* engine) {
    {
      std::lock_guard<std::mutex> lock(mu);
      savedResult = Build(pendingTime, &savedBytes, &savedBuffer);
    }
    SequencerRequest rq{};
    rq.command = kSqDataReady;
    engine->ChangeState(rq);
  }
};
DenseFeed* DenseFeed::current = nullptr;

class NullNotices : public NoticeSink {
 public:
  void Post(uint32_t, uintptr_t, intptr_t) override {}
};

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
    SteadyClock clock;
    BenchMemory memory;
    DenseFeed feed;
    feed.memory = &memory;
    feed.endTick = beats * 96;
    DenseFeed::current = &feed;
    CaptureBackend capture(&clock, 1);
    capture.OpenOutputs(DeviceSetup());
    NullNotices notices;
    SequencerSharedState shared{};
    PlayedNoteRing played{};
    EngineConfig c;
    c.dataRequest = &DenseFeed::Request;
    c.shared = &shared;
    c.played = &played;
    c.backend = &capture;
    c.clock = &clock;
    c.notices = &notices;
    c.memory = &memory;
    if (state.range(1)) c.threadSetup = &RaiseToRealTime;
    Engine engine(c);

    double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    int64_t wall0 = clock.NowNs();
    engine.StartThread();
    SequencerRequest play{};
    play.command = kSqPlay;
    engine.ChangeState(play);
    // The main window: answer deferred requests until the song has ended.
    while (engine.Running()) {
      if (feed.pending) feed.Answer(&engine);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine.StopThread();
    double wall = (clock.NowNs() - wall0) / 1e9;
    double engineCpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) -
                       (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0);

    std::vector<CapturedMessage> sent = capture.Sent();
    std::vector<int64_t> late;
    late.reserve(sent.size());
    for (const CapturedMessage& m : sent) late.push_back(m.sentNs - m.dueNs);
    std::sort(late.begin(), late.end());
    auto pick = [&](double q) {
      return late.empty() ? 0.0 : late[static_cast<size_t>(q * (late.size() - 1))] / 1000.0;
    };
    state.counters["messages"] = static_cast<double>(sent.size());
    state.counters["late_median_us"] = pick(0.5);
    state.counters["late_p99_us"] = pick(0.99);
    state.counters["late_max_us"] = late.empty() ? 0 : late.back() / 1000.0;
    state.counters["engine_cpu_pct"] = wall > 0 ? 100.0 * engineCpu / wall : 0;
    state.counters["realtime_policy"] = g_realtimeGranted ? 1 : 0;
    state.SetIterationTime(wall);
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
