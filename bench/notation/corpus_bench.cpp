// Notating the whole corpus as the program does it: every MIDI file of ../shared/corpus is
// imported (not timed) and the song pass transcribes every measure of every track, with voices
// and the grand staff as the settings give them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/midi_import.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::filesystem::path dir = NV_CORPUS;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".mid") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

void BM_NotateCorpus(benchmark::State& state) {
  nv::ScopedFakePlatform platform;
  std::vector<std::string> files = CorpusFiles();
  if (files.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  long measures = 0;
  for (auto _ : state) {
    measures = 0;
    for (const std::string& f : files) {
      state.PauseTiming();
      nv::ResetSongGlobals();
      nv::ResetTranscription();
      TC_InitHeap();
      nv::InstallTranscriptionHooks();
      nv::MidiImportOptions options;
      options.transcribe = false;
      bool ok = nv::ImportMidiFile(f.c_str(), options) == 0;
      nv::HeaderA().rulerResolution = 96;
      nv::ApplyTranscriptionSettings();
      state.ResumeTiming();
      if (ok) nv::RenotateSong();
      state.PauseTiming();
      for (int t = 0; ok && t < nv::VoiceCount(); ++t)
        if (nv::SelectVoiceByIndex(t) == 0)
          measures += nv::ForEachMeasure(nv::HeaderA().voice, [](uint16_t) { return true; });
      state.ResumeTiming();
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["measures"] = static_cast<double>(measures);
}
BENCHMARK(BM_NotateCorpus)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
