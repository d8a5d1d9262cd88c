// Editing a dense song: 32 tracks x 200 bars of 4/4, each bar eight sixteenths, two eighths
// and two chords of three, transcribed once. Measured: keeping the song for Undo and putting
// it back (with the bytes the kept copy holds beside the song's own block bytes), Select All,
// and a whole Cut (undo copy, clipboard song, deleting, transcribing the emptied measures)
// followed by its Undo.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/platform.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace {

using namespace nv;

constexpr int kTracks = 32, kBars = 200;

void Note(uint16_t measure, int pitch, int start, int length) {
  uint8_t rec[30] = {};
  MakeNote(reinterpret_cast<NoteEvent*>(rec), pitch, 0, static_cast<uint16_t>(start),
           static_cast<uint16_t>(length), 80, 64);
  InsertEvent(measure, static_cast<uint16_t>(start), rec, true, kLayerOrdinary);
}

struct DenseSong {
  ScopedFakePlatform platform;
  DenseSong() {
    ResetSongGlobals();
    InstallTranscriptionHooks();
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

double SongBlockBytes() {
  double bytes = 0;
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) bytes += BLK_Size(id);
  return bytes;
}

void BM_UndoSaveAndRestore(benchmark::State& state) {
  Song();
  for (auto _ : state) {
    UndoSave(UndoKind::kNoteEntry);
    UndoRestore();
  }
  state.counters["kept_bytes"] = static_cast<double>(UndoBytes());
  state.counters["song_block_bytes"] = SongBlockBytes();
  UndoForget();
}
BENCHMARK(BM_UndoSaveAndRestore)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State& state) {
  Song();
  for (auto _ : state) benchmark::DoNotOptimize(SelectAll());
  state.counters["events"] = static_cast<double>(Selection().size());
  ClearSelection();
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_CutAllAndUndo(benchmark::State& state) {
  Song();
  for (auto _ : state) {
    SelectAll();
    CutSelection();
    UndoRestore();
  }
  UndoForget();
}
BENCHMARK(BM_CutAllAndUndo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
