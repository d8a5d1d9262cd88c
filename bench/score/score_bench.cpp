// Score layout of a dense song: 32 tracks x 200 bars of 4/4, each bar eight sixteenths, two
// eighths and two chords of three, transcribed once by the song pass. Measured: the whole
// song laid out as pages, one screen of the score view (what a paint or a scroll builds),
// and the whole song as SVG.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/platform.h"
#include "score/score_layout.h"
#include "score/score_svg.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

using namespace nv;

constexpr int kTracks = 32, kBars = 200;

void Note(uint16_t measure, int pitch, int start, int length) {
  uint8_t rec[30] = {};
  MakeNote(reinterpret_cast<NoteEvent*>(rec), pitch, 0, static_cast<uint16_t>(start),
           static_cast<uint16_t>(length), 80, 64);
  InsertEvent(measure, static_cast<uint16_t>(start), rec, true, kLayerOrdinary);
}

// Made once for every benchmark of the program.
struct DenseSong {
  ScopedFakePlatform platform;
  DenseSong() {
    ResetSongGlobals();
    NewSong(kBars);
    uint16_t ruler = BLK_As<VoiceBlock>(HeaderA().voice)->rulerHeader;
    for (int t = 1; t < kTracks; ++t) AddVoice(ruler);
    HeaderA().rulerResolution = 16;
    HeaderA().tuningDuration = 65;
    for (int t = 0; t < kTracks; ++t) {
      for (int b = 0; b < kBars; ++b) {
        uint16_t id = 0;
        MeasureByVoiceBar(t, b, &id);
        for (int i = 0; i < 8; ++i) Note(id, 60 + (i * 5 + t + b) % 24, i * 24, 22);
        for (int i = 0; i < 2; ++i) Note(id, 62 + (t + b + i) % 12, 192 + i * 48, 44);
        for (int i = 0; i < 2; ++i)
          for (int p : {55, 59, 62}) Note(id, p + (t + i) % 5, 288 + i * 48, 46);
      }
    }
    ResetTranscription();
    ApplyTranscriptionSettings();
    RenotateSong();
  }
};

DenseSong& Song() {
  static DenseSong song;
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
