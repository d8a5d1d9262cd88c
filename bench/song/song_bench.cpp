// Song store figures: small-block churn against malloc/free, building a large song, walking it.
//
//   BM_BlockChurn / BM_MallocChurn   1,000,000 allocate+free pairs of 6..60-byte blocks, with a
//                                    ring of 64 live blocks (freed oldest first)
//   BM_BlockBatch / BM_MallocBatch   the same 1,000,000 pairs as a song uses them: 50,000 made,
//                                    then all freed, 20 rounds
//   BM_BuildSong/bulk:B              32 voices x 500 bars of 4/4, 16 notes per measure;
//                                    B=1 inserts as importing does (slack), B=0 one by one
//   BM_WalkSong                      visits every voice, measure and event of that song
//   BM_AllocAtDownward/ids:N         blocks placed under given ids as a song file's load does,
//                                    the ids running downward with a gap: N, N-2, N-4, ... 2
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

constexpr int kPairs = 1000000;
constexpr int kRing = 64;

inline int SmallSize(int i) { return 6 + (i * 7) % 55; }

void BM_BlockChurn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    nv::ResetSongGlobals();
    uint16_t ring[kRing] = {};
    state.ResumeTiming();
    for (int i = 0; i < kPairs; ++i) {
      uint16_t& slot = ring[i % kRing];
      nv::BLK_Free(slot);
      slot = nv::BLK_Alloc(SmallSize(i));
      nv::BLK_Ptr(slot)[0] = static_cast<uint8_t>(i);
    }
    benchmark::DoNotOptimize(ring);
  }
  nv::ResetSongGlobals();
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_BlockChurn)->Unit(benchmark::kMillisecond);

void BM_MallocChurn(benchmark::State& state) {
  for (auto _ : state) {
    void* ring[kRing] = {};
    for (int i = 0; i < kPairs; ++i) {
      void*& slot = ring[i % kRing];
      std::free(slot);
      slot = std::malloc(static_cast<size_t>(SmallSize(i)));
      static_cast<uint8_t*>(slot)[0] = static_cast<uint8_t>(i);
      benchmark::DoNotOptimize(slot);
    }
    for (void* p : ring) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MallocChurn)->Unit(benchmark::kMillisecond);

// The song-building pattern: many blocks made, then all freed (50,000 at a time, 20 rounds).
constexpr int kBatch = 50000;

void BM_BlockBatch(benchmark::State& state) {
  std::vector<uint16_t> ids(kBatch);
  for (auto _ : state) {
    state.PauseTiming();
    nv::ResetSongGlobals();
    state.ResumeTiming();
    for (int round = 0; round < kPairs / kBatch; ++round) {
      for (int i = 0; i < kBatch; ++i) {
        ids[i] = nv::BLK_Alloc(SmallSize(i));
        nv::BLK_Ptr(ids[i])[0] = static_cast<uint8_t>(i);
      }
      for (int i = 0; i < kBatch; ++i) nv::BLK_Free(ids[i]);
    }
  }
  nv::ResetSongGlobals();
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_BlockBatch)->Unit(benchmark::kMillisecond);

void BM_MallocBatch(benchmark::State& state) {
  std::vector<void*> ptrs(kBatch);
  for (auto _ : state) {
    for (int round = 0; round < kPairs / kBatch; ++round) {
      for (int i = 0; i < kBatch; ++i) {
        ptrs[i] = std::malloc(static_cast<size_t>(SmallSize(i)));
        static_cast<uint8_t*>(ptrs[i])[0] = static_cast<uint8_t>(i);
      }
      benchmark::DoNotOptimize(ptrs.data());
      for (int i = 0; i < kBatch; ++i) std::free(ptrs[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MallocBatch)->Unit(benchmark::kMillisecond);

constexpr int kVoices = 32, kBars = 500, kNotesPerBar = 16;

bool BuildSong(bool bulk) {
  if (nv::NewSong(kBars) != 0) return false;
  uint16_t ruler = nv::HeaderB().rulerHeader;
  for (int v = 1; v < kVoices; ++v)
    if (!nv::AddVoice(ruler)) return false;
  bool ok = true;
  nv::ForEachVoice([&](uint16_t voiceId) {
    nv::ForEachMeasure(voiceId, [&](uint16_t measureId) {
      for (int n = 0; n < kNotesPerBar; ++n) {
        nv::NoteEvent note;
        uint16_t t = static_cast<uint16_t>(n * 24);
        nv::MakeNote(&note, 48 + n, voiceId % 16, t, 24, 100, 64);
        if (nv::InsertEvent(measureId, t, reinterpret_cast<uint8_t*>(&note), bulk,
                            nv::kLayerOrdinary) == nv::kInsertFailed)
          ok = false;
      }
      return ok;
    });
    return ok;
  });
  return ok;
}

void BM_BuildSong(benchmark::State& state) {
  bool bulk = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    nv::ResetSongGlobals();
    state.ResumeTiming();
    if (!BuildSong(bulk)) state.SkipWithError("build failed");
  }
  state.counters["blocks"] = nv::BLK_Stats().liveBlocks;
  state.counters["pages"] = nv::BLK_Stats().pageCount;
  nv::ResetSongGlobals();
}
BENCHMARK(BM_BuildSong)->ArgName("bulk")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WalkSong(benchmark::State& state) {
  nv::ResetSongGlobals();
  if (!BuildSong(true)) state.SkipWithError("build failed");
  nv::BLK_Compact();
  long events = 0;
  for (auto _ : state) {
    long notes = 0;
    events = 0;
    nv::ForEachVoice([&](uint16_t voiceId) {
      nv::ForEachMeasure(voiceId, [&](uint16_t measureId) {
        for (uint16_t off = nv::kFirstEventOffset; off; off = nv::NextEventOffset(measureId, off)) {
          ++events;
          notes += nv::BLK_Ptr(measureId)[off + 2] == nv::kEvNote;
        }
        return true;
      });
      return true;
    });
    benchmark::DoNotOptimize(notes);
  }
  state.counters["events"] = static_cast<double>(events);
  nv::ResetSongGlobals();
}
BENCHMARK(BM_WalkSong)->Unit(benchmark::kMillisecond);

// Each id placed leaves the one below it free in front of the next one asked for.
void BM_AllocAtDownward(benchmark::State& state) {
  const int top = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    nv::ResetSongGlobals();
    state.ResumeTiming();
    for (int id = top; id >= 2; id -= 2)
      if (nv::BLK_AllocAt(static_cast<uint16_t>(id), 12) != 0) state.SkipWithError("refused");
  }
  nv::ResetSongGlobals();
  state.SetItemsProcessed(state.iterations() * (top / 2));
}
BENCHMARK(BM_AllocAtDownward)
    ->ArgName("ids")
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
