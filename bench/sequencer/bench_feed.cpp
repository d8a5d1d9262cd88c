// The playback feed on a dense song: 32 tracks, each measure with 16 notes and 4 controllers.
//
//   BM_ModeOneRequest/SIZE/BAR   one mode-1 request (at most 11 measures) of SIZE bytes at BAR
//                                (the time the receiver takes to free the reply is left out)
//   BM_WholeSongModeThree        the whole song in mode-3 replies of 60000 bytes, each reply
//                                read and freed as a receiver would
//
// Counters: entries delivered per request, replies per walk, and heap allocations (operator
// new) per request once the feed's working array exists: the working array and the reply
// block are the only allocations a request makes, and the reply block comes from the
// movable-memory table, not operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/platform.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace {
std::atomic<long> g_news{0};
}  // namespace

// Counting replacements of the global allocation functions (GCC takes the free of a replaced
// operator new's block for a mismatch; it is not one).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

constexpr int kTracks = 32;
constexpr int kBars = 64;

void BuildSong() {
  static bool built = false;
  if (built) return;
  built = true;
  nv::ResetSongGlobals();
  nv::NewSong(kBars);
  for (int t = 1; t < kTracks; ++t) nv::AddVoice(nv::HeaderB().rulerHeader);
  for (int t = 0; t < kTracks; ++t)
    for (int b = 0; b < kBars; ++b) {
      uint16_t m = 0;
      nv::MeasureByVoiceBar(t, b, &m);
      for (int k = 0; k < 16; ++k) {
        nv::NoteEvent n;
        nv::MakeNote(&n, 40 + (t + k) % 48, t % 16, static_cast<uint16_t>(k * 24), 20, 90, 64);
        nv::InsertEvent(m, static_cast<uint16_t>(k * 24), reinterpret_cast<uint8_t*>(&n), true,
                        nv::kLayerOrdinary);
      }
      for (int c = 0; c < 4; ++c)
        nv::MakeController(m, static_cast<uint16_t>(c * 96 + 12), t % 16, 1, c * 30);
    }
}

int32_t Ask(uint16_t mode, uint16_t size, int32_t time, int* records,
            benchmark::State* timed = nullptr) {
  uint16_t bytes = 0;
  SqHandle buffer = 0;
  int32_t next = nv::DM_MidiDataRequest(&size, &time, &bytes, &buffer, mode);
  if (timed) timed->PauseTiming();  // the receiver's reading and freeing is not the feed's time
  nv::OwnedFeedReply reply(buffer, bytes, true);
  if (records) {
    nv::FeedReader reader = reply.Reader(time);
    nv::FeedRecord r;
    *records = 0;
    while (reader.Next(&r)) ++*records;
  }
  reply.Reset();
  if (timed) timed->ResumeTiming();
  return next;
}

void BM_ModeOneRequest(benchmark::State& state) {
  BuildSong();
  uint16_t size = static_cast<uint16_t>(state.range(0));
  int32_t time = static_cast<int32_t>(state.range(1)) * 384;
  int records = 0;
  Ask(kDataElevenMeasures, size, time, &records);  // the working array is made here
  long before = g_news.load();
  int32_t next = 0;
  for (auto _ : state) {
    next = Ask(kDataElevenMeasures, size, time, nullptr, &state);
    benchmark::DoNotOptimize(next);
  }
  state.counters["records"] = records;
  state.counters["ticks"] = next - time;
  state.counters["news/request"] =
      static_cast<double>(g_news.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ModeOneRequest)
    ->Args({8000, 0})
    ->Args({32000, 0})
    ->Args({65535, 0})
    ->Args({65535, 48})
    ->Unit(benchmark::kMicrosecond);

void BM_WholeSongModeThree(benchmark::State& state) {
  BuildSong();
  int replies = 0;
  long records = 0;
  for (auto _ : state) {
    replies = 0;
    records = 0;
    int32_t time = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      int n = 0;
      int32_t next = Ask(kDataAsManyAsFit, 60000, time, &n);
      ++replies;
      records += n;
      if (next < 0) break;
      time = next;
    }
  }
  state.counters["replies"] = replies;
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_WholeSongModeThree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
