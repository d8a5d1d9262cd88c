// MIDI file import and export of a large file: a format 1 file of about 1 MB with 100,000
// notes in 16 tracks (4/4, 96 ticks per quarter, a note every sixteenth in every track,
// controllers, aftertouch, pitch bend and tied notes), imported from memory with and without the final
// transcription, and the imported song exported again. Also the small files that once took
// seconds (tests/data/midi/slow-import-*.mid), and files of many nearly empty bars (one held
// note over n bars of 4/4 with a key signature in each), whose time must grow with n, not
// faster, and a file of unended notes stacked on a few keys, import and transcription time
// against the file's size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/midi_file_io.h"
#include "files/midi_export.h"
#include "files/midi_import.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Vlq(Bytes* b, uint32_t v) {
  uint8_t g[5];
  int n = 0;
  do {
    g[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) b->push_back(static_cast<uint8_t>(g[--n] | 0x80));
  b->push_back(g[0]);
}

void Chunk(Bytes* f, const Bytes& d) {
  uint32_t n = static_cast<uint32_t>(d.size());
  f->insert(f->end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  f->insert(f->end(), d.begin(), d.end());
}

const Bytes& BigFile() {
  static Bytes f = [] {
    constexpr int kTracks = 16, kNotesPerTrack = 6450, kStep = 24;  // about 6250 sounding
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks + 1, 0, 96};
    Bytes conductor = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                       0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    Chunk(&file, conductor);
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    for (int t = 0; t < kTracks; ++t) {
      uint8_t ch = static_cast<uint8_t>(t);
      Bytes d;
      std::string name = "Track " + std::to_string(t);
      d.insert(d.end(), {0x00, 0xFF, 0x03, static_cast<uint8_t>(name.size())});
      d.insert(d.end(), name.begin(), name.end());
      d.insert(d.end(), {0x00, static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(t * 5)});
      uint32_t last = 0;
      for (int i = 0; i < kNotesPerTrack; ++i) {
        uint32_t on = static_cast<uint32_t>(i) * kStep;
        // The last sixteenth of every second bar is held over the bar line (a tied note);
        // the step it covers stays silent.
        bool held = i % 32 == 31;
        uint32_t len = held ? 2 * kStep - 4 : static_cast<uint32_t>(kStep - 4 - rnd(8));
        uint8_t key = static_cast<uint8_t>(36 + (t * 5 + rnd(24)) % 84);
        Vlq(&d, on - last);
        d.insert(d.end(), {static_cast<uint8_t>(0x90 | ch), key, static_cast<uint8_t>(40 + rnd(80))});
        if (i % 16 == 0) {
          Vlq(&d, 0);
          d.insert(d.end(), {static_cast<uint8_t>(0xB0 | ch), 1, static_cast<uint8_t>(rnd(128))});
        }
        if (i % 4 == 1) {
          Vlq(&d, 2);
          d.insert(d.end(), {static_cast<uint8_t>(0xD0 | ch), static_cast<uint8_t>(rnd(128))});
          on += 2;
        }
        if (i % 8 == 2) {
          Vlq(&d, 2);
          d.insert(d.end(), {static_cast<uint8_t>(0xE0 | ch), static_cast<uint8_t>(rnd(128)), 64});
          on += 2;
        }
        uint32_t start = static_cast<uint32_t>(i) * kStep;
        Vlq(&d, start + len - on);
        d.insert(d.end(), {static_cast<uint8_t>(0x80 | ch), key, 64});
        last = start + len;
        if (held) ++i;
      }
      d.insert(d.end(), {0x00, 0xFF, 0x2F, 0x00});
      Chunk(&file, d);
    }
    return file;
  }();
  return f;
}

void Import(benchmark::State& state, bool transcribe) {
  const Bytes& f = BigFile();
  nv::MidiImportOptions o;
  o.transcribe = transcribe;
  for (auto _ : state) {
    int r = nv::ImportMidiBytes(f.data(), f.size(), o);
    if (r != 0) state.SkipWithError("import failed");
  }
  state.counters["bytes"] = static_cast<double>(f.size());
  state.counters["bars"] = static_cast<double>(nv::Voices().barCount);
  nv::CloseSong();
}

void BM_ImportWithNotation(benchmark::State& state) { Import(state, true); }
void BM_ImportWithoutNotation(benchmark::State& state) { Import(state, false); }

void BM_Export(benchmark::State& state) {
  const Bytes& f = BigFile();
  if (nv::ImportMidiBytes(f.data(), f.size()) != 0) state.SkipWithError("import failed");
  Bytes out;
  for (auto _ : state) {
    if (nv::BuildMidiFile(&out) != 0) state.SkipWithError("export failed");
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  nv::CloseSong();
}

void ImportFile(benchmark::State& state, const char* name, bool transcribe) {
  Bytes f;
  if (!nv::ReadWholeFile((std::string(NV_TEST_DATA "/midi/") + name).c_str(), &f)) {
    state.SkipWithError("fixture missing");
    return;
  }
  nv::MidiImportOptions o;
  o.transcribe = transcribe;
  for (auto _ : state) {
    if (nv::ImportMidiBytes(f.data(), f.size(), o) != 0) state.SkipWithError("import failed");
  }
  state.counters["bytes"] = static_cast<double>(f.size());
  state.counters["bars"] = static_cast<double>(nv::Voices().barCount);
  nv::CloseSong();
}

// The import alone, and with the transcription, which is where these files spend their time
// (their notes stack up on a few keys without note-offs: hundreds of tied notes a bar).
void BM_ImportSlowFind1384Bars(benchmark::State& state) { ImportFile(state, "slow-import-1384-bars.mid", false); }
void BM_ImportSlowFind14kb(benchmark::State& state) { ImportFile(state, "slow-import-14kb-9s.mid", false); }
void BM_ImportSlowFind1384BarsWithNotation(benchmark::State& state) {
  ImportFile(state, "slow-import-1384-bars.mid", true);
}
void BM_ImportSlowFind14kbWithNotation(benchmark::State& state) { ImportFile(state, "slow-import-14kb-9s.mid", true); }

void BM_ImportSparseBars(benchmark::State& state) {
  int bars = static_cast<int>(state.range(0));
  Bytes d = {0x00, 0x90, 60, 100};
  for (int b = 0; b < bars; ++b) {
    Vlq(&d, b ? 384 : 0);
    d.insert(d.end(), {0xFF, 0x59, 0x02, static_cast<uint8_t>(b % 5), 0});
  }
  d.insert(d.end(), {0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  Chunk(&f, d);
  for (auto _ : state) {
    if (nv::ImportMidiBytes(f.data(), f.size()) != 0) state.SkipWithError("import failed");
  }
  state.SetComplexityN(bars);
  nv::CloseSong();
}

// Import and transcription of a file whose notes never end, struck on a few keys all
// through its first bar: every later bar holds each of them again as a tied piece, as the
// slow finds do. The file and the song both grow with the notes; the time must grow no
// faster than n log n.
void BM_ImportStackedUnendedNotes(benchmark::State& state) {
  int notes = static_cast<int>(state.range(0));
  Bytes d;
  for (int i = 0; i < notes; ++i) {
    Vlq(&d, i && i % 4 == 0 ? 1 : 0);  // four keys a tick, spread over the first bar
    d.insert(d.end(), {0x90, static_cast<uint8_t>(60 + i % 4), 100});
  }
  Vlq(&d, 4 * 384);  // the track ends four bars on
  d.insert(d.end(), {0xB0, 1, 1, 0x00, 0xFF, 0x2F, 0x00});
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  Chunk(&f, d);
  for (auto _ : state) {
    if (nv::ImportMidiBytes(f.data(), f.size()) != 0) state.SkipWithError("import failed");
  }
  state.counters["bytes"] = static_cast<double>(f.size());
  state.SetComplexityN(notes);
  nv::CloseSong();
}

BENCHMARK(BM_ImportSlowFind1384Bars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSlowFind14kb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSlowFind1384BarsWithNotation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSlowFind14kbWithNotation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportStackedUnendedNotes)->RangeMultiplier(2)->Range(64, 1024)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSparseBars)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWithNotation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWithoutNotation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
