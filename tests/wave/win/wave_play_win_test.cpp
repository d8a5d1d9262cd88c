// Wave tracks through the whole program: songs whose wave tracks name generated wave files,
// played in norvane32.exe with Play and the wave capture device; what it played must equal
// the offline mix of the same files at the same start times, gains and pans (norvane-cli
// mix), also after the wave strips' volume, pan and mute were set in the Mixer View. A wave
// placed with the Score View's wave tool plays where it was clicked. Also the load of a song
// whose waves have one rate, and of one with two rates.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "files/song_file.h"
#include "mixer/mixer_model.h"
#include "mixer/win/mixer_window.h"
#include "score/note_entry.h"
#include "score/win/score_edit_win.h"
#include "score/win/score_window.h"
#include "shell/win/program_harness.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "tests/wave/win/wave_win_helpers.h"

namespace {

using wavetest::Pcm;

// A mix input for norvane-cli: "IN.wav@START:GAIN:PAN" with the figures exact.
std::string MixArg(const std::string& path, uint32_t startMs, float gain, float pan) {
  char tail[96];
  std::snprintf(tail, sizeof tail, "@%u:%.9g:%.9g", startMs, double(gain), double(pan));
  return path + tail;
}

LRESULT Ask(HWND w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR r = 0;
  if (!w || !SendMessageTimeoutA(w, message, wParam, lParam, SMTO_BLOCK, 20000, &r)) return -1;
  return static_cast<LRESULT>(r);
}

struct Placed {
  uint32_t rate;
  uint16_t channels, bits;
  double seconds;
  int track, bar, tick;  // bar from 0; tick within the bar
};

// What a musician does to a wave track's strip in the Mixer View before playing: a click on
// the volume slider at a value (0..127, or 0..200 in velocity mode; -1 none), a drag of the
// pan knob by some pixels (each pixel 2 pan steps; 0 none), a click on Mute.
struct StripMove {
  int slider = -1;
  int panDrag = 0;
  bool mute = false;
};

struct SongCase {
  std::string name;
  int bpm, bars;
  std::vector<Placed> waves;
  StripMove strips[2];
  bool velocityMode = false;  // the Mixer View's sliders scale velocity (0..200)
};

// A song nobody wrote down: one rate, one or two waves of any size and channel count on
// each wave track (one after the other: a track sounds one wave at a time), any tempo, and
// any moves of the two strips that leave something to hear.
SongCase GeneratedCase(uint32_t seed) {
  uint32_t x = seed;
  auto next = [&](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  SongCase c;
  c.name = "gen" + std::to_string(seed % 100000);
  c.bpm = 90 + int(next(150));
  c.bars = 6;
  const uint32_t rates[] = {11025, 22050, 44100};
  const uint32_t rate = rates[next(3)];
  auto wave = [&](int track, int bar, int tick) {
    c.waves.push_back(Placed{rate, uint16_t(1 + next(2)), uint16_t(next(2) ? 16 : 8),
                             0.3 + next(10) / 10.0, track, bar, tick});
  };
  // A wave starts in bar 1's first beat and lasts at most 1.2 s; bar 3 begins 2 s later or
  // more (below 240 beats a minute).
  for (int track = 0; track < 2; ++track) {
    wave(track, 1, int(next(96)));
    if (next(2)) wave(track, 3, int(next(4)) * 96 + int(next(96)));
  }
  const int muted = int(next(3)) - 1;  // -1: none
  c.velocityMode = next(2) != 0;
  for (int t = 0; t < 2; ++t) {
    StripMove& m = c.strips[t];
    if (next(2)) m.slider = c.velocityMode ? 20 + int(next(181)) : 12 + int(next(116));
    if (next(2)) m.panDrag = int(next(80)) - 40;
    m.mute = t == muted;
  }
  return c;
}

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
  void SetUp() override {
    settings_.Set("Options", "HideWaveTrack", "0");  // the wave tool clicks their staves
  }
  void TearDown() override {
    program_.Close();
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", nullptr);
  }

  // Makes the song file (its wave tracks 0 and 1, a MIDI track 2) and the wave files;
  // returns the song's path. placed_ gets each wave's track, file and start in ms.
  std::string MakeSong(const SongCase& c) {
    nv::ResetSongGlobals();
    EXPECT_EQ(nv::NewSong(c.bars), 0);
    const uint16_t ruler = nv::BLK_As<nv::VoiceBlock>(nv::HeaderB().voice)->rulerHeader;
    EXPECT_NE(nv::AddVoice(ruler), 0);
    EXPECT_NE(nv::AddVoice(ruler), 0);
    uint16_t mark = 0;
    nv::RulermarkByBar(0, &mark)->tempo = static_cast<int16_t>(c.bpm * 10);
    placed_.clear();
    for (size_t i = 0; i < c.waves.size(); ++i) {
      const Placed& w = c.waves[i];
      char name[64];
      std::snprintf(name, sizeof name, "WV_%s_%u.WAV", c.name.c_str(), unsigned(i));
      const std::string path = nvtest::TempFile(name);
      wavetest::WriteWave(path, w.rate, w.channels, w.bits, w.seconds, 7 + 31 * uint32_t(i));
      uint16_t m = 0;
      nv::MeasureByVoiceBar(w.track, w.bar, &m);
      EXPECT_EQ(nv::MakeWave(m, static_cast<uint16_t>(w.tick), path.c_str()), 0);
      placed_.push_back({w.track, path, StartMs(c.bpm, w.bar, w.tick)});
    }
    const std::string song = nvtest::TempFile((c.name + ".sng").c_str());
    EXPECT_EQ(nv::SaveSong(song.c_str()), 0);
    nv::CloseSong();
    return song;
  }
  static uint32_t StartMs(int bpm, int bar, int tick) {
    return static_cast<uint32_t>(std::lround((bar * 4 * 96 + tick) * 60000.0 / bpm / 96));
  }

  // Starts the program on the song with its wave output captured.
  bool Start(const std::string& song) {
    DeleteFileA(captured_.c_str());
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", captured_.c_str());
    const bool ok = program_.Start(song, nvtest::TempFile("wave_play_midi.txt"));
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", nullptr);
    if (ok) GetWindowThreadProcessId(program_.main(), &pid_);
    return ok;
  }
  // Play (405) until the song and its waves end.
  bool PlayToTheEnd(int bpm, int bars) {
    program_.Command(405);
    return program_.WaitPlayDown(5000) && program_.WaitPlayUp(bars * 60000 / bpm * 4 + 10000);
  }

  HWND Mixer() { return wavetest::FindDescendant(program_.main(), "musmixer"); }
  // The moves of one strip, as mouse messages to the Mixer View, each handled before the
  // next (the message loop takes a queued button press before anything else).
  bool MoveStrip(int track, const StripMove& m) {
    HWND mixer = Mixer();
    if (!mixer) return false;
    // The pointer goes where the button is pressed, moved and released (a window holding the
    // mouse also hears where the pointer really is).
    auto mouse = [&](UINT message, WPARAM keys, LPARAM at) {
      POINT p = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
      ClientToScreen(mixer, &p);
      SetCursorPos(p.x, p.y);
      return Ask(mixer, message, keys, at) != -1;
    };
    if (m.slider >= 0) {
      const LRESULT p = Ask(mixer, nv::kMixerSliderPoint, static_cast<WPARAM>(track), m.slider);
      if (p == -1 || !mouse(WM_LBUTTONDOWN, MK_LBUTTON, p) || !mouse(WM_LBUTTONUP, 0, p)) return false;
    }
    if (m.panDrag != 0) {
      const LRESULT p = Ask(mixer, nv::kMixerControlPoint, static_cast<WPARAM>(track), nv::kCtlPan);
      const LPARAM to = MAKELPARAM(static_cast<short>(LOWORD(p)) + m.panDrag, HIWORD(p));
      if (p == -1 || !mouse(WM_LBUTTONDOWN, MK_LBUTTON, p) || !mouse(WM_MOUSEMOVE, MK_LBUTTON, to) ||
          !mouse(WM_LBUTTONUP, 0, to))
        return false;
    }
    if (m.mute) {
      const LRESULT p = Ask(mixer, nv::kMixerControlPoint, static_cast<WPARAM>(track), nv::kCtlMute);
      if (p == -1 || !mouse(WM_LBUTTONDOWN, MK_LBUTTON, p) || !mouse(WM_LBUTTONUP, 0, p)) return false;
    }
    return true;
  }

  // norvane-cli mix of the placed waves, track by track (the library's play format is that
  // of track 0's first wave, the mix's that of its first input), with each track's gain and
  // pan; compared with what the program played.
  void ExpectPlayedEqualsMix(const std::string& name, const float gain[2], const float pan[2]) {
    std::vector<std::pair<int, std::string>> args;
    for (const Wave& w : placed_) args.push_back({w.track, MixArg(w.path, w.startMs, gain[w.track], pan[w.track])});
    std::stable_sort(args.begin(), args.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string mixed = nvtest::TempFile("wave_play_mix.wav");
    DeleteFileA(mixed.c_str());
    std::vector<std::string> cli = {"mix", mixed};
    for (const auto& a : args) cli.push_back(a.second);
    ASSERT_TRUE(wavetest::RunCli(cli));
    // Both kept under the case's name, to look at when they differ.
    CopyFileA(captured_.c_str(), nvtest::TempFile((name + "_played.wav").c_str()).c_str(), FALSE);
    CopyFileA(mixed.c_str(), nvtest::TempFile((name + "_mix.wav").c_str()).c_str(), FALSE);
    Pcm got, want;
    ASSERT_TRUE(wavetest::ReadPcm(captured_, &got)) << "nothing played";
    ASSERT_TRUE(wavetest::ReadPcm(mixed, &want));
    ASSERT_EQ(got.rate, want.rate);
    ASSERT_EQ(got.channels, want.channels);
    const wavetest::Comparison c = wavetest::Compare(got, want);
    ASSERT_TRUE(c.ok) << "the played audio ends before the mix";
    // Playback began at the song's start: the waves start where the mix has them.
    EXPECT_LE(std::labs(c.offset), long(want.rate / 100)) << c.offset << " frames";
    EXPECT_LE(c.worst, 1) << "least significant bits, at frame " << c.worstFrame;
    std::printf("%s: start offset %ld frames, largest difference %d\n", name.c_str(), c.offset,
                c.worst);
  }

  struct Wave {
    int track;
    std::string path;
    uint32_t startMs;
  };
  std::vector<Wave> placed_;
  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  DWORD pid_ = 0;
  std::string captured_ = nvtest::TempFile("wave_play_capture.wav");
};

TEST_F(WavePlayTest, PlayedAudioEqualsTheOfflineMix) {
  // The generated case: NV_WAVE_SEED=N replays seed N, NV_WAVE_SEED=new makes one from the
  // clock; without it the same seed each run, so a failure here is the program's, not luck's.
  const char* given = std::getenv("NV_WAVE_SEED");
  const uint32_t seed = !given                     ? 34330680u
                        : std::strcmp(given, "new") ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                                                    : GetTickCount();
  const SongCase cases[] = {
      {"two22k", 240, 7, {{22050, 2, 16, 1.5, 0, 1, 0}, {22050, 1, 8, 1.0, 1, 3, 96}}, {}},
      {"two44k", 180, 6, {{44100, 1, 16, 0.8, 1, 1, 48}, {44100, 2, 16, 1.2, 0, 2, 200}}, {}},
      {"volumeAndPan", 200, 5, {{22050, 2, 16, 1.0, 0, 1, 0}, {22050, 1, 16, 1.0, 1, 1, 100}},
       {{95, -20, false}, {}}},
      {"mutedAndHardRight", 200, 5, {{22050, 2, 16, 1.0, 0, 1, 0}, {22050, 2, 8, 1.0, 1, 1, 30}},
       {{-1, 0, true}, {60, 40, false}}},
      {"fullVolumeLeftAndSilent", 160, 5, {{11025, 1, 16, 1.0, 0, 1, 0}, {11025, 2, 16, 0.8, 1, 1, 0}},
       {{200, -40, false}, {0, 0, false}}, true},
      GeneratedCase(seed),
  };
  for (const SongCase& c : cases) {
    SCOPED_TRACE(c.name + " (seed " + std::to_string(seed) + ")");
    const std::string song = MakeSong(c);
    settings_.Set("Options", "VolumeSliders", c.velocityMode ? "0" : "1");
    ASSERT_TRUE(Start(song));
    const bool moved = c.strips[0].slider >= 0 || c.strips[0].panDrag || c.strips[0].mute ||
                       c.strips[1].slider >= 0 || c.strips[1].panDrag || c.strips[1].mute;
    for (int t = 0; t < 2; ++t) ASSERT_TRUE(MoveStrip(t, c.strips[t])) << "strip " << t;
    // What the strips hold now: a moved slider's volume (with the song's volume scale) as
    // gain, a moved knob's pan as the library's pan, muted as silence. What was not moved
    // keeps the library's own gain and pan.
    float gain[2] = {1.0f, 1.0f}, pan[2] = {0.0f, 0.0f};
    for (int t = 0; t < 2; ++t) {
      const StripMove& m = c.strips[t];
      const LRESULT mix = Ask(Mixer(), nv::kMixerTrackMix, static_cast<WPARAM>(t));
      ASSERT_NE(mix, -1);
      const int volume = static_cast<int8_t>(LOBYTE(LOWORD(mix))), panValue = HIBYTE(LOWORD(mix));
      const int scale = HIWORD(mix);
      if (m.slider >= 0)
        gain[t] = static_cast<float>(std::min((volume < 0 ? 127 : volume) * scale / 100, 127) * 2.0 / 127.0);
      if (m.panDrag != 0) pan[t] = std::clamp((panValue - 64) / 63.0f, -1.0f, 1.0f);
      if (m.mute) gain[t] = 0.0f;
      if (moved) std::printf("%s strip %d: volume %d pan %d scale %d\n", c.name.c_str(), t, volume, panValue, scale);
    }
    ASSERT_TRUE(PlayToTheEnd(c.bpm, c.bars));
    program_.Close();
    ExpectPlayedEqualsMix(c.name, gain, pan);
  }
}

// The wave tool: a click on a wave track's staff opens the "Insert Wave File" dialog at the
// measure, beat and tick clicked; Cancel places nothing, OK places and attaches the file
// there, and Play sounds it from there.
TEST_F(WavePlayTest, WaveToolClickInsertsTheWaveWhereClicked) {
  const SongCase c{"wavetool", 120, 4, {}, {}};
  const std::string song = MakeSong(c);
  const std::string file = nvtest::TempFile("WV_TOOL.WAV");
  wavetest::WriteWave(file, 22050, 1, 16, 1.0, 99);
  ASSERT_TRUE(Start(song));
  HWND score = wavetest::FindDescendant(program_.main(), "musscorechild");
  if (!score) {
    Ask(program_.main(), WM_COMMAND, 140);  // show the Score View
    score = wavetest::FindDescendant(program_.main(), "musscorechild");
  }
  HWND palette = wavetest::FindDescendant(program_.main(), "muspalette");
  ASSERT_TRUE(score && palette);
  Ask(palette, nv::kPaletteMsgPress, nv::kPalWave);
  // Bar 3 (index 2), beat 2, on wave track 1's staff.
  const LRESULT at = Ask(score, kScoreMsgPointOf, MAKEWPARAM(2, 96), MAKELPARAM(1, 4));
  ASSERT_NE(at, -1) << "wave track 1 is shown";
  auto clickAndOpen = [&] {
    PostMessageA(score, WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(at));
    PostMessageA(score, WM_LBUTTONUP, 0, static_cast<LPARAM>(at));
    return wavetest::WaitDialog(pid_, "Insert Wave File");
  };
  auto field = [](HWND d, int id) {
    char text[MAX_PATH] = "";
    GetDlgItemTextA(d, id, text, sizeof text);
    return std::string(text);
  };

  HWND dialog = clickAndOpen();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(field(dialog, 367), "3");  // measure
  EXPECT_EQ(field(dialog, 368), "2");  // beat
  EXPECT_EQ(field(dialog, 369), "1");  // tick, from 1
  wavetest::ClickButton(dialog, IDCANCEL);
  ASSERT_TRUE(wavetest::WaitGone(dialog));

  dialog = clickAndOpen();
  ASSERT_NE(dialog, nullptr);
  SendMessageA(GetDlgItem(dialog, 776), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
  wavetest::ClickButton(dialog, IDOK);
  ASSERT_TRUE(wavetest::WaitGone(dialog)) << "OK places the wave and closes";
  const FILETIME before = nvtest::Program::WriteTime(song);
  ASSERT_TRUE(PlayToTheEnd(c.bpm, c.bars));
  ASSERT_TRUE(program_.SaveAndClose(song, before, false));

  const std::vector<wavetest::SavedWave> waves = wavetest::WavesOf(song);
  ASSERT_EQ(waves.size(), 1u) << "Cancel placed nothing, OK one wave";
  EXPECT_EQ(waves[0].track, 1);
  EXPECT_EQ(waves[0].measure, 2);
  EXPECT_EQ(waves[0].tick, 96);
  EXPECT_EQ(lstrcmpiA(waves[0].path.c_str(), file.c_str()), 0) << waves[0].path;
  placed_ = {{1, file, StartMs(c.bpm, 2, 96)}};
  const float gain[2] = {1.0f, 1.0f}, pan[2] = {0.0f, 0.0f};
  ExpectPlayedEqualsMix(c.name, gain, pan);
}

TEST_F(WavePlayTest, MixedRatesAreReportedOnceAtLoad) {
  struct Case {
    const char* name;
    uint32_t second;
    bool message;
  };
  for (const Case& k : {Case{"onerate", 22050, false}, Case{"tworates", 11025, true}}) {
    SCOPED_TRACE(k.name);
    const SongCase c{k.name, 120, 4,
                     {{22050, 1, 16, 0.2, 0, 0, 0}, {k.second, 1, 16, 0.2, 1, 1, 0},
                      {22050, 1, 16, 0.2, 0, 2, 0}},
                     {}};
    const std::string song = MakeSong(c);
    nvtest::Program& program = program_;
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
