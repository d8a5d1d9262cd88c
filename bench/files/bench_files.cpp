// Song file speed: saving and loading a dense song of about 5 MB (32 tracks x 500 bars,
// eight notes and a controller in every measure), against copying the same file the way
// cp does (whole reads and writes through a 128 KiB buffer) and against cp itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_file.h"
#include "song/block_store.h"
#include "song/integrity.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / "nv_bench_files").string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}
std::string SongPath() { return Dir() + "/dense.sng"; }

void BuildDenseSong() {
  using namespace nv;
  ResetSongGlobals();
  if (NewSong(500) != 0) std::abort();
  for (int v = 1; v < 32; ++v)
    if (!AddVoice(HeaderB().rulerHeader)) std::abort();
  InvalidateVoiceCache();
  int index = 0;
  ForEachVoice([&](uint16_t vid) {
    BLK_As<VoiceBlock>(vid)->channel = static_cast<uint8_t>(index % 16 + 1);
    std::vector<uint16_t> measures;
    ForEachMeasure(vid, [&](uint16_t m) {
      measures.push_back(m);
      return true;
    });
    for (uint16_t m : measures) {
      for (int k = 0; k < 8; ++k) {
        NoteEvent n;
        MakeNote(&n, 48 + (k * 7 + index) % 40, index % 16, static_cast<uint16_t>(k * 48), 40, 90, 64);
        InsertEvent(m, n.h.time, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary);
      }
      MakeController(m, 0, index % 16, 7, 100);
    }
    ++index;
    return true;
  });
  HeaderA().modified = 0;
}

// Builds the song once and saves it; the file size is the byte figure of every benchmark.
int64_t SongBytes() {
  static const int64_t bytes = [] {
    BuildDenseSong();
    if (nv::SaveSong(SongPath().c_str()) != 0) std::abort();
    return static_cast<int64_t>(std::filesystem::file_size(SongPath()));
  }();
  return bytes;
}

void BM_SaveSong(benchmark::State& state) {
  int64_t bytes = SongBytes();
  nv::LoadSong(SongPath().c_str());
  std::string out = Dir() + "/saved.sng";
  for (auto _ : state)
    if (nv::SaveSong(out.c_str()) != 0) state.SkipWithError("save failed");
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SaveSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSong(benchmark::State& state) {
  int64_t bytes = SongBytes();
  for (auto _ : state) {
    nv::HeaderA().modified = 0;
    if (nv::LoadSong(SongPath().c_str()) != 0) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LoadSong)->Unit(benchmark::kMillisecond)->UseRealTime();

// The integrity check that every save runs first.
void BM_CheckDataIntegrity(benchmark::State& state) {
  SongBytes();
  nv::LoadSong(SongPath().c_str());
  for (auto _ : state)
    if (!nv::CheckDataIntegrity().empty()) state.SkipWithError("song not sound");
}
BENCHMARK(BM_CheckDataIntegrity)->Unit(benchmark::kMillisecond)->UseRealTime();

// What cp does: read and write whole buffers.
void BM_CopyFile(benchmark::State& state) {
  int64_t bytes = SongBytes();
  std::string out = Dir() + "/copy.sng";
  std::vector<char> buf(128 << 10);
  for (auto _ : state) {
    std::FILE* in = std::fopen(SongPath().c_str(), "rb");
    std::FILE* o = std::fopen(out.c_str(), "wb");
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) std::fwrite(buf.data(), 1, n, o);
    std::fclose(in);
    std::fclose(o);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp itself, process start included.
void BM_CpCommand(benchmark::State& state) {
  int64_t bytes = SongBytes();
  std::string cmd = "cp '" + SongPath() + "' '" + Dir() + "/cp.sng'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CpCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
