// Note lateness through the whole program: norvane32.exe plays a dense 32-track song into
// the capture port; this program starts it, presses Play (command 405), waits for the song's
// end and compares every captured note-on with its time in the song. Run it with
// bench/transport/whole_program_lateness.sh (builds it and runs it under Wine beside the
// program in build/win32/bin).
//
// Prints: notes, lateness median / 99th percentile / maximum (ms, after one common offset:
// the timeliest note's). The program's CPU use while playing is read by the script from the
// system (Wine's figure for another process misses most threads): this program marks the
// start and end of playing with files in the folder given as its argument.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "midi/midi_test_util.h"
#include "shell/win/program_harness.h"

namespace {

constexpr int kPpq = 384, kTracks = 32, kBars = 12;

std::vector<nvtest::SongNote> WriteDenseSong(const std::string& path) {
  using nv::miditest::Track;
  std::vector<Track> tracks(1);
  tracks[0].TimeSig(0, 4, 2).Tempo(0, 500000);  // 120 bpm: a sixteenth is 125 ms
  std::vector<nvtest::SongNote> notes;
  for (int t = 0; t < kTracks; ++t) {
    Track tr;
    const int ch = t % 16 == 9 ? 10 : t % 16;
    // Each track plays sixteenths, shifted by t ticks so that the sends spread out.
    for (uint32_t at = static_cast<uint32_t>(t % 8) * 4; at + kPpq / 4 < kBars * 4 * kPpq;
         at += kPpq / 4) {
      const int pitch = 36 + (t * 3 + static_cast<int>(at / (kPpq / 4)) * 7) % 60;
      tr.At(at, {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(pitch), 80});
      tr.At(at + kPpq / 4 - 8, {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(pitch), 0});
      notes.push_back({at * 500.0 / kPpq, ch, pitch});
    }
    tracks.push_back(tr);
  }
  const auto bytes = nv::miditest::Smf(1, kPpq, tracks);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return notes;
}

}  // namespace

// Marks a moment for the script that runs this program (it reads the program's CPU time
// from the system then): creates DIR\NAME, then waits for DIR\NAME.ok.
void Mark(const std::string& dir, const char* name) {
  if (dir.empty()) return;
  const std::string path = dir + "\\" + name;
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  const std::string ok = path + ".ok";
  for (int i = 0; i < 200 && GetFileAttributesA(ok.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(10);
}

int main(int argc, char** argv) {
  const std::string markDir = argc > 1 ? argv[1] : "";
  const std::string song = nvtest::TempFile("nv_bench_dense32.mid");
  const std::string capture = nvtest::TempFile("nv_bench_dense32_capture.txt");
  const auto notes = WriteDenseSong(song);
  nvtest::SettingsOverride settings;
  settings.Set("Drivers", "Enabled", "1");
  settings.Set("Metronome", "Enabled", "0");
  nvtest::Program program;
  if (!program.Start(song, capture)) {
    std::printf("the program did not start\n");
    return 1;
  }
  Sleep(1000);  // start-up settles
  const double cpu0 = program.CpuSeconds();
  const DWORD t0 = GetTickCount();
  program.Command(405);
  const bool down = program.WaitPlayDown(10000);
  Mark(markDir, "playing");
  if (!down || !program.WaitPlayUp(kBars * 2000 + 30000)) {
    std::printf("the song did not play to its end\n");
    return 1;
  }
  const double wall = (GetTickCount() - t0) / 1000.0;
  const double cpu = program.CpuSeconds() - cpu0;
  Mark(markDir, "ended");
  program.Close();
  const auto played = nvtest::NoteOns(program.Capture());
  std::vector<double> lateness;
  const std::string mismatch = nvtest::MatchNotes(notes, played, &lateness);
  if (!mismatch.empty()) {
    std::printf("mismatch: %s\n", mismatch.c_str());
    return 1;
  }
  // One common offset: the timeliest note's (the engine never sends early), so that every
  // figure is lateness behind the song's own timing.
  const double earliest = nvtest::Percentile(lateness, 0.0);
  for (double& l : lateness) l -= earliest;
  std::printf(
      "tracks=%d notes=%zu lateness median=%.2fms p99=%.2fms max=%.2fms "
      "(cpu as Wine reports it: %.1f%%, %.2fs in %.2fs)\n",
      kTracks, played.size(), nvtest::Percentile(lateness, 0.5), nvtest::Percentile(lateness, 0.99),
      nvtest::Percentile(lateness, 1.0), 100.0 * cpu / wall, cpu, wall);
  return 0;
}
