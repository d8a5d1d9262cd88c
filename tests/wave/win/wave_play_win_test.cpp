// Wave tracks through the whole program: songs whose wave tracks name generated wave files,
// played in norvane32.exe with Play and the wave capture device; what it played must equal
// the offline mix of the same files at the same start times (the mix of norvane-cli mix).
// Also the load of a song whose waves have one rate, and of one with two rates.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/song_file.h"
#include "ostrel32/offline_mix.h"
#include "ostrel32/riff_io.h"
#include "shell/win/program_harness.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace {

// A wave file of noise-like samples (a fixed generator per seed), none of them silent.
void WriteWave(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
               double seconds, uint32_t seed) {
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::vector<uint8_t> data(size_t(frames) * align);
  uint32_t x = seed;
  for (size_t i = 0; i < data.size(); i += bits / 8) {
    x = x * 1664525u + 1013904223u;
    if (bits == 16) {
      int16_t v = static_cast<int16_t>((x >> 16) & 0x3FFF);  // well inside full scale
      v = static_cast<int16_t>(v + 100);
      if (x & 0x8000) v = static_cast<int16_t>(-v);
      std::memcpy(&data[i], &v, 2);
    } else {
      const int v = 20 + int((x >> 16) % 80);
      data[i] = static_cast<uint8_t>(x & 0x8000 ? 128 - v : 128 + v);
    }
  }
  std::vector<uint8_t> f;
  auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) f.push_back(uint8_t(v >> (8 * k))); };
  auto u16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  u32(uint32_t(36 + data.size()));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(bits);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  u32(uint32_t(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

struct Pcm {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int> samples;  // 16-bit scale, interleaved
};

// Reads a plain PCM file (8-bit samples widened as (u - 128) x 256).
bool ReadPcm(const std::string& path, Pcm* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  uint16_t bits = 0;
  size_t at = 12;
  auto u32 = [&](size_t p) { return uint32_t(b[p]) | b[p + 1] << 8 | b[p + 2] << 16 | uint32_t(b[p + 3]) << 24; };
  while (at + 8 <= b.size()) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (!std::memcmp(&b[at], "fmt ", 4) && body + 16 <= b.size()) {
      out->channels = uint16_t(b[body + 2] | b[body + 3] << 8);
      out->rate = u32(body + 4);
      bits = uint16_t(b[body + 14] | b[body + 15] << 8);
    } else if (!std::memcmp(&b[at], "data", 4)) {
      const size_t end = std::min(b.size(), body + size);
      for (size_t i = body; i + bits / 8 <= end; i += bits / 8)
        out->samples.push_back(bits == 16 ? int(int16_t(b[i] | b[i + 1] << 8))
                                          : (int(b[i]) - 128) * 256);
      return bits != 0;
    }
    at = body + size + (size & 1);
  }
  return false;
}

struct Placed {
  uint32_t rate;
  uint16_t channels, bits;
  double seconds;
  int track, bar, tick;  // bar from 0; tick within the bar
};

struct SongCase {
  const char* name;
  int bpm, bars;
  std::vector<Placed> waves;
};

struct RatesBoxes {
  DWORD process;
  std::set<HWND> found;
};

BOOL CALLBACK AnswerRatesBox(HWND w, LPARAM l) {
  auto* s = reinterpret_cast<RatesBoxes*>(l);
  DWORD p = 0;
  char cls[32] = {}, text[512] = {};
  GetWindowThreadProcessId(w, &p);
  GetClassNameA(w, cls, sizeof cls);
  if (p != s->process || lstrcmpA(cls, "#32770") || !IsWindowVisible(w)) return TRUE;
  if (GetDlgItemTextA(w, 0xFFFF, text, sizeof text) &&
      std::strstr(text, "different sampling rates")) {
    s->found.insert(w);
    PostMessageA(w, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}

class WavePlayTest : public ::testing::Test {
 protected:
  // Makes the song file and the wave files; returns the song's path. starts[i]: the wave's
  // start in milliseconds by the song's tempo.
  std::string MakeSong(const SongCase& c, std::vector<ostrel::MixInput>* inputs) {
    nv::ResetSongGlobals();
    EXPECT_EQ(nv::NewSong(c.bars), 0);
    const uint16_t ruler = nv::BLK_As<nv::VoiceBlock>(nv::HeaderB().voice)->rulerHeader;
    EXPECT_NE(nv::AddVoice(ruler), 0);
    EXPECT_NE(nv::AddVoice(ruler), 0);
    uint16_t mark = 0;
    nv::RulermarkByBar(0, &mark)->tempo = static_cast<int16_t>(c.bpm * 10);
    const double msPerTick = 60000.0 / c.bpm / 96;
    for (size_t i = 0; i < c.waves.size(); ++i) {
      const Placed& w = c.waves[i];
      char name[64];
      std::snprintf(name, sizeof name, "WV_%s_%u.WAV", c.name, unsigned(i));
      const std::string path = nvtest::TempFile(name);
      WriteWave(path, w.rate, w.channels, w.bits, w.seconds, 7 + 31 * uint32_t(i));
      uint16_t m = 0;
      nv::MeasureByVoiceBar(w.track, w.bar, &m);
      EXPECT_EQ(nv::MakeWave(m, static_cast<uint16_t>(w.tick), path.c_str()), 0);
      ostrel::MixInput in;
      in.path = path;
      in.startMs = static_cast<uint32_t>(std::lround((w.bar * 4 * 96 + w.tick) * msPerTick));
      inputs->push_back(in);
    }
    const std::string song = nvtest::TempFile((std::string(c.name) + ".sng").c_str());
    EXPECT_EQ(nv::SaveSong(song.c_str()), 0);
    nv::CloseSong();
    return song;
  }
};

TEST_F(WavePlayTest, PlayedAudioEqualsTheOfflineMix) {
  const SongCase cases[] = {
      {"two22k", 240, 7, {{22050, 2, 16, 1.5, 0, 1, 0}, {22050, 1, 8, 1.0, 1, 3, 96}}},
      {"two44k", 180, 6, {{44100, 1, 16, 0.8, 1, 1, 48}, {44100, 2, 16, 1.2, 0, 2, 200}}},
  };
  for (const SongCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ostrel::MixInput> inputs;
    const std::string song = MakeSong(c, &inputs);
    // The library's play format comes from track 0's first wave; the mix takes the first
    // input's, so it lists the waves track by track.
    std::vector<std::pair<int, ostrel::MixInput>> byTrack;
    for (size_t i = 0; i < inputs.size(); ++i) byTrack.push_back({c.waves[i].track, inputs[i]});
    std::stable_sort(byTrack.begin(), byTrack.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < inputs.size(); ++i) inputs[i] = byTrack[i].second;
    const std::string mixed = nvtest::TempFile("wave_play_mix.wav");
    const ostrel::MixReport r = ostrel::MixWaveFiles(inputs, mixed);
    ASSERT_TRUE(r.ok) << r.error;

    const std::string captured = nvtest::TempFile("wave_play_capture.wav");
    DeleteFileA(captured.c_str());
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", captured.c_str());
    {
      nvtest::Program program;
      ASSERT_TRUE(program.Start(song, nvtest::TempFile("wave_play_midi.txt")));
      SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", nullptr);
      program.Command(405);  // Play
      ASSERT_TRUE(program.WaitPlayDown(5000));
      ASSERT_TRUE(program.WaitPlayUp(c.bars * 60000 / c.bpm * 4 + 10000));
      program.Close();
    }
    Pcm got, want;
    ASSERT_TRUE(ReadPcm(captured, &got));
    ASSERT_TRUE(ReadPcm(mixed, &want));
    ASSERT_EQ(got.rate, want.rate);
    ASSERT_EQ(got.channels, want.channels);
    const size_t ch = want.channels;
    auto firstSound = [&](const Pcm& p) {
      for (size_t i = 0; i < p.samples.size(); ++i)
        if (p.samples[i] != 0) return i / ch;
      return p.samples.size() / ch;
    };
    // Playback began at the song's start: the waves start where the mix has them.
    const long offset = long(firstSound(got)) - long(firstSound(want));
    EXPECT_LE(std::labs(offset), long(want.rate / 100)) << offset << " frames";
    ASSERT_GE(long(got.samples.size() / ch), long(want.samples.size() / ch) + offset);
    int worst = 0;
    size_t at = 0;
    for (size_t f = firstSound(want); f < want.samples.size() / ch; ++f)
      for (size_t k = 0; k < ch; ++k) {
        const int d = std::abs(got.samples[(f + offset) * ch + k] - want.samples[f * ch + k]);
        if (d > worst) worst = d, at = f;
      }
    EXPECT_LE(worst, 1) << "at frame " << at;
    std::printf("%s: start offset %ld frames, largest difference %d\n", c.name, offset, worst);
  }
}

TEST_F(WavePlayTest, MixedRatesAreReportedOnceAtLoad) {
  struct Case {
    const char* name;
    uint32_t second;
    bool message;
  };
  for (const Case& k : {Case{"onerate", 22050, false}, Case{"tworates", 11025, true}}) {
    SCOPED_TRACE(k.name);
    std::vector<ostrel::MixInput> inputs;
    const SongCase c{k.name, 120, 4,
                     {{22050, 1, 16, 0.2, 0, 0, 0}, {k.second, 1, 16, 0.2, 1, 1, 0},
                      {22050, 1, 16, 0.2, 0, 2, 0}}};
    const std::string song = MakeSong(c, &inputs);
    nvtest::Program program;
    // A wave device (the capture device): without one no track is a wave track.
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", nvtest::TempFile("wave_load.wav").c_str());
    const bool started = program.Start(song, nvtest::TempFile("wave_load_midi.txt"));
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", nullptr);
    ASSERT_TRUE(started);
    DWORD process = 0;
    GetWindowThreadProcessId(program.main(), &process);
    // Every message box of the program that names the rates, answered as it comes.
    RatesBoxes s{process, {}};
    for (int waited = 0; waited < 3000; waited += 100) {
      EnumWindows(AnswerRatesBox, reinterpret_cast<LPARAM>(&s));
      Sleep(100);
    }
    const int boxes = static_cast<int>(s.found.size());
    EXPECT_EQ(boxes, k.message ? 1 : 0);
    program.Close();
  }
}

}  // namespace
