// Notating a dense song: 32 tracks x 200 bars of 4/4, each bar eight sixteenths, four eighths
// and chords of three, played with timing jitter; every measure goes through prenta and hobrin
// as the song pass does it.
#include <benchmark/benchmark.h>

#include <random>

#include "../transcription/track_notation.h"
#include "hobrin/nt_model.h"

namespace {

using namespace nvbench;

struct Song {
  std::vector<BarInfo> bars;
  std::vector<std::vector<PlayedNote>> tracks;
};

Song DenseSong(int trackCount, int barCount) {
  Song s;
  std::mt19937 rng(7);
  std::normal_distribution<double> jitter(0, 8);
  for (int b = 0; b < barCount; ++b) {
    BarInfo bar;
    bar.t = b * 1920LL, bar.d = 1920, bar.keyFifths = (b / 8) % 5 - 2;
    s.bars.push_back(bar);
  }
  for (int k = 0; k < trackCount; ++k) {
    std::vector<PlayedNote> notes;
    for (int b = 0; b < barCount; ++b) {
      int64_t t0 = b * 1920LL;
      for (int i = 0; i < 8; ++i) {  // two beats of sixteenths
        int64_t on = t0 + i * 120 + static_cast<int64_t>(jitter(rng));
        notes.push_back(PlayedNote{std::max<int64_t>(0, on), on + 90, 60 + (i * 5 + k) % 24});
      }
      for (int i = 0; i < 2; ++i) {  // two eighths
        int64_t on = t0 + 960 + i * 240 + static_cast<int64_t>(jitter(rng));
        notes.push_back(PlayedNote{on, on + 200, 62 + k % 12});
      }
      for (int i = 0; i < 2; ++i) {  // two chords of three
        int64_t on = t0 + 1440 + i * 240 + static_cast<int64_t>(jitter(rng));
        for (int p : {55, 59, 62}) notes.push_back(PlayedNote{on, on + 230, p + k % 5});
      }
    }
    s.tracks.push_back(std::move(notes));
  }
  return s;
}

void BM_NotateDenseSong(benchmark::State& state) {
  Song song = DenseSong(32, 200);
  Tuning tuning;
  tuning.ruler = 48;
  long items = 0;
  for (auto _ : state) {
    items = 0;
    for (const auto& notes : song.tracks) {
      std::vector<NotatedItem> out;
      NotateTrack(song.bars, notes, 480, tuning, &out);
      items += static_cast<long>(out.size());
    }
    benchmark::DoNotOptimize(items);
  }
  state.counters["measures"] = 32 * 200;
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_NotateDenseSong)->Unit(benchmark::kMillisecond);

// Spelling alone, on the measures that cost it most: sixteen notes, every third one a chord of
// three, half the notes off the scale, the weights around the measure tonal (arg 0) or
// chromatic (arg 1: no key holds them, so every chromatic note is spelled against its line).
void BM_SpellChromaticMeasures(benchmark::State& state) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pitch(48, 84), key(-7, 7), coin(0, 1);
  std::vector<hobrin::NtMeasure> measures(2000);
  for (hobrin::NtMeasure& m : measures) {
    m.keyCode = 13 - key(rng);
    m.haveContext = true;
    for (int pc = 0; pc < 12; ++pc)
      m.contextWeight[pc] = state.range(0) ? 100 : ((pc * 7) % 12 < 7 ? 100 : 5);
    m.nextPitches = {pitch(rng)};
    for (int i = 0; i < 16; ++i) {
      int base = pitch(rng);
      for (int k = 0; k < (i % 3 == 0 ? 3 : 1); ++k) {
        hobrin::NtNote n;
        n.onset = i * 24;
        n.length = 24;
        n.pitch = base + 4 * k + (coin(rng) ? 1 : 0);
        m.notes.push_back(n);
      }
    }
  }
  long notes = 0;
  for (auto _ : state) {
    notes = 0;
    for (hobrin::NtMeasure& m : measures) {
      m.spelled = false;
      hobrin::SpellPitches(m);
      notes += static_cast<long>(m.notes.size());
    }
    benchmark::DoNotOptimize(notes);
  }
  state.counters["measures"] = static_cast<double>(measures.size());
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SpellChromaticMeasures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
