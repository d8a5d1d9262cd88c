// Meter figures: what the main thread spends on each played note the Mixer View shows.
//
//   BM_FirstNoteAfterLoad   the first note of a run: the measure-to-track table is built for
//                           32 voices x 500 bars of 4/4 (16 notes a measure), then one lookup
//   BM_PlayedNote           a note-on of a dense measure: its track, its velocity, the level
//   BM_MeterTick            one tick of the decay timer with every one of 32 strips falling,
//                           and the master meter recomputed
#include <benchmark/benchmark.h>

#include <vector>

#include "mixer/mixer_model.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

constexpr int kVoices = 32, kBars = 500, kNotes = 16;

std::vector<uint16_t> g_measures;  // one per voice and bar

void BuildSong() {
  if (!g_measures.empty()) return;
  nv::ResetSongGlobals();
  nv::NewSong(kBars);
  for (int v = 1; v < kVoices; ++v) nv::AddVoice(nv::HeaderB().rulerHeader);
  for (int v = 0; v < kVoices; ++v) {
    for (int b = 0; b < kBars; ++b) {
      uint16_t id = 0;
      nv::MeasureByVoiceBar(v, b, &id);
      for (int n = 0; n < kNotes; ++n) {
        nv::NoteEvent note;
        const uint16_t at = static_cast<uint16_t>(n * 24);
        nv::MakeNote(&note, 48 + (n * 5 + v) % 40, 1, at, 24, 40 + (n * 11) % 80, 64);
        nv::InsertEvent(id, at, reinterpret_cast<uint8_t*>(&note), true, nv::kLayerOrdinary);
      }
      g_measures.push_back(id);
    }
  }
}

void BM_FirstNoteAfterLoad(benchmark::State& state) {
  BuildSong();
  for (auto _ : state) {
    nv::ForgetMeasureTracks();
    benchmark::DoNotOptimize(nv::MixerNotePlayed(g_measures[g_measures.size() / 2], 3));
  }
}
BENCHMARK(BM_FirstNoteAfterLoad)->Unit(benchmark::kMillisecond);

void BM_PlayedNote(benchmark::State& state) {
  BuildSong();
  size_t i = 0;
  for (auto _ : state) {
    const uint16_t m = g_measures[(i * 7919) % g_measures.size()];
    benchmark::DoNotOptimize(nv::MixerNotePlayed(m, 1 + static_cast<int>(i % kNotes)));
    ++i;
  }
}
BENCHMARK(BM_PlayedNote);

void BM_MeterTick(benchmark::State& state) {
  BuildSong();
  for (auto _ : state) {
    state.PauseTiming();
    for (int t = 0; t < kVoices; ++t) {
      nv::MixerMeterLevel(t, 127);
      nv::MixerMeterLevel(t, 0);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(nv::MixerMeterTick());
    benchmark::DoNotOptimize(nv::UpdateMasterMeter());
  }
}
BENCHMARK(BM_MeterTick);

}  // namespace

BENCHMARK_MAIN();
