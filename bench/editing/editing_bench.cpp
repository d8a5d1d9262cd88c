// Editing a dense song: 32 tracks x 200 bars of 4/4, each bar eight sixteenths, two eighths
// and two chords of three, transcribed once. Measured: keeping the song for Undo and putting
// it back (with the bytes the kept copy holds beside the song's own block bytes), Select All,
// and a whole Cut (undo copy, clipboard song, deleting, transcribing the emptied measures)
// followed by its Undo.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/platform.h"
#include "bench/score/dense_song.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace {

using namespace nv;

using nvbench::DenseSong;

DenseSong& Song() {
  static DenseSong song(true);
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
