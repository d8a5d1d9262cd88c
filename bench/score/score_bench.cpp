// Score layout of a dense song: 32 tracks x 200 bars of 4/4, each bar eight sixteenths, two
// eighths and two chords of three, transcribed once by the song pass. Measured: the whole
// song laid out as pages, one screen of the score view (what a paint or a scroll builds),
// and the whole song as SVG.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/platform.h"
#include "bench/score/dense_song.h"
#include "score/score_layout.h"
#include "score/score_svg.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

using namespace nv;

using nvbench::DenseSong;

DenseSong& Song() {
  static DenseSong song(false);
  return song;
}

ScoreLayoutOptions Screen() {
  ScoreLayoutOptions o;
  o.units = ScreenUnits(24, 24);
  o.left = o.units.h;
  o.top = o.units.v;
  return o;
}

void BM_LayoutWholeSongAsPages(benchmark::State& state) {
  Song();
  ScoreLayoutOptions o = Screen();
  o.pageView = true;
  o.width = 1500;
  DisplayList list;
  for (auto _ : state) {
    BuildScore(o, &list);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.counters["items"] = static_cast<double>(list.items.size());
  state.counters["rows"] = list.rows;
}
BENCHMARK(BM_LayoutWholeSongAsPages)->Unit(benchmark::kMillisecond);

// One screen of 1600 x 1200 pixels: as many tracks as fit (five), from bar 100.
void BM_OneScreenScoreView(benchmark::State& state) {
  Song();
  ScoreLayoutOptions o = Screen();
  o.firstBar = 100;
  o.firstTrack = static_cast<int>(state.range(0));
  o.lastTrack = o.firstTrack + 1200 / StaffAreaHeight(o.units);
  o.width = 1600;
  DisplayList list;
  for (auto _ : state) {
    BuildScore(o, &list);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.counters["items"] = static_cast<double>(list.items.size());
  state.counters["bars"] = static_cast<double>(list.bars.size());
}
BENCHMARK(BM_OneScreenScoreView)->Arg(0)->Arg(26)->Unit(benchmark::kMillisecond);

void BM_WholeSongSvg(benchmark::State& state) {
  Song();
  ScoreLayoutOptions o = Screen();
  o.pageView = true;
  o.width = 1500;
  DisplayList list;
  size_t bytes = 0;
  for (auto _ : state) {
    BuildScore(o, &list);
    bytes = ScoreSvg(list, o.units).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WholeSongSvg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
