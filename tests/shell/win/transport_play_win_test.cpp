// The whole program plays: norvane32.exe started with a MIDI file, the engine on the capture
// port, commands posted to the main window as the menu and keys would.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_file.h"
#include "midi/midi_test_util.h"
#include "shell/win/program_harness.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

using nv::miditest::Bytes;
using nv::miditest::Smf;
using nv::miditest::Track;
using nvtest::SongNote;

constexpr int kPpq = 384;

// A song written as a MIDI file, with the times its notes should sound at.
struct TestSong {
  std::string path;
  std::vector<SongNote> notes;
  int bars = 0;
};

// Tempo map: `usPerBeat` from tick 0, `usPerBeat2` from `changeTick` on.
struct TempoMap {
  double us1, us2;
  uint32_t change;
  double Ms(uint32_t tick) const {
    if (tick <= change) return tick * us1 / kPpq / 1000.0;
    return (change * us1 + (tick - change) * us2) / kPpq / 1000.0;
  }
};

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Five bars of 4/4 on three channels: a melody in eighths and sixteenths, chords, a drum
// track, overlapping notes of one pitch on two channels, and a tempo change in bar 3.
TestSong MelodySong() {
  TestSong s;
  s.path = nvtest::TempFile("nv_transport_melody.mid");
  s.bars = 5;
  const TempoMap map{250000, 333333, 2 * 4 * kPpq};  // 240 bpm, then 180 bpm from bar 3
  Track tempo, melody, chords, drums;
  tempo.TimeSig(0, 4, 2).Tempo(0, 250000).Tempo(map.change, 333333);
  // Melody: eighths with a run of sixteenths in bar 2; note-offs in a second pass.
  std::vector<std::pair<uint32_t, uint32_t>> m;
  for (uint32_t t = 0; t < 5 * 4 * kPpq - kPpq; t += kPpq / 2) {
    if (t >= 4 * kPpq && t < 5 * kPpq) {
      for (uint32_t u = t; u < t + kPpq / 2; u += kPpq / 4) m.push_back({u, kPpq / 4});
    } else {
      m.push_back({t, kPpq / 2});
    }
  }
  // Events of a track must go in time order: collect, then write.
  struct Ev {
    uint32_t at;
    int order;
    uint8_t b0, b1, b2;
  };
  auto emit = [&](Track& t, std::vector<Ev> evs) {
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    for (const Ev& e : evs) t.At(e.at, {e.b0, e.b1, e.b2});
  };
  std::vector<Ev> mel, ch, dr;
  int k = 0;
  for (auto [at, len] : m) {
    const int pitch = 60 + (k++ * 5) % 17;
    mel.push_back({at, 1, 0x90, static_cast<uint8_t>(pitch), 90});
    mel.push_back({at + len - 8, 0, 0x80, static_cast<uint8_t>(pitch), 0});
    s.notes.push_back({map.Ms(at), 0, pitch});
  }
  for (uint32_t bar = 0; bar < 5; ++bar) {
    const uint32_t at = bar * 4 * kPpq;
    for (int p : {48, 55, 64}) {  // a chord held for two beats
      ch.push_back({at, 1, 0x91, static_cast<uint8_t>(p), 70});
      ch.push_back({at + 2 * kPpq, 0, 0x81, static_cast<uint8_t>(p), 0});
      s.notes.push_back({map.Ms(at), 1, p});
    }
    ch.push_back({at + 2 * kPpq, 1, 0x91, 60, 70});  // C4 on channel 2 beside the melody's
    ch.push_back({at + 3 * kPpq, 0, 0x81, 60, 0});
    s.notes.push_back({map.Ms(at + 2 * kPpq), 1, 60});
    for (int beat = 0; beat < 4; ++beat) {
      const uint32_t b = at + beat * kPpq;
      const uint8_t drum = beat % 2 ? 38 : 36;
      dr.push_back({b, 1, 0x99, drum, 100});
      dr.push_back({b + kPpq / 4, 0, 0x89, drum, 0});
      s.notes.push_back({map.Ms(b), 9, drum});
    }
  }
  emit(melody, mel);
  emit(chords, ch);
  emit(drums, dr);
  Write(s.path, Smf(1, kPpq, {tempo, melody, chords, drums}));
  return s;
}

// Notes that last long enough to be cut by Stop: four bars of held chords at 120 bpm.
TestSong LongNotesSong() {
  TestSong s;
  s.path = nvtest::TempFile("nv_transport_long.mid");
  s.bars = 4;
  Track tempo, t1;
  tempo.TimeSig(0, 4, 2).Tempo(0, 500000);
  for (uint32_t bar = 0; bar < 4; ++bar) {
    const uint32_t at = bar * 4 * kPpq;
    for (int p : {52, 59, 64}) t1.At(at, {0x90, static_cast<uint8_t>(p), 80});
    for (int p : {52, 59, 64}) t1.At(at + 4 * kPpq - 4, {0x80, static_cast<uint8_t>(p), 0});
  }
  Write(s.path, Smf(1, kPpq, {tempo, t1}));
  return s;
}

// One note on every beat of two 4/4 bars at 240 bpm.
TestSong BeatSong() {
  TestSong s;
  s.path = nvtest::TempFile("nv_transport_beats.mid");
  s.bars = 2;
  Track tempo, t1;
  tempo.TimeSig(0, 4, 2).Tempo(0, 250000);
  for (uint32_t beat = 0; beat < 8; ++beat) {
    t1.At(beat * kPpq, {0x90, static_cast<uint8_t>(67 + beat), 90});
    t1.At(beat * kPpq + kPpq / 2, {0x80, static_cast<uint8_t>(67 + beat), 0});
    s.notes.push_back({beat * 250.0, 0, 67 + static_cast<int>(beat)});
  }
  Write(s.path, Smf(1, kPpq, {tempo, t1}));
  return s;
}

class TransportPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // A driver chosen and no metronome unless a test asks for it.
    settings_.Set("Drivers", "Enabled", "1");
    settings_.Set("Metronome", "Enabled", "0");
    settings_.Set("Options", "AutoRewind", "0");
  }
  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  std::string capture_ = nvtest::TempFile("nv_transport_capture.txt");
};

TEST_F(TransportPlay, PlaysTheSongToItsEndEveryNoteOnceInOrder) {
  const TestSong song = MelodySong();
  ASSERT_TRUE(program_.Start(song.path, capture_));
  EXPECT_EQ(program_.Counter(), std::make_pair(1, 1));
  program_.Command(405);
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  ASSERT_TRUE(program_.WaitPlayUp(30000)) << "the song did not end by itself";
  EXPECT_EQ(program_.Counter().first, song.bars) << "the counter ends on the last bar";
  program_.Close();

  const auto capture = program_.Capture();
  std::vector<double> lateness;
  const std::string mismatch = nvtest::MatchNotes(song.notes, nvtest::NoteOns(capture), &lateness);
  ASSERT_EQ(mismatch, "");
  // Timing is the benchmark's to judge (bench/transport); the figures are kept for the log.
  RecordProperty("lateness_p99_us", static_cast<int>(1000 * nvtest::Percentile(lateness, 0.99)));
  RecordProperty("lateness_max_us", static_cast<int>(1000 * nvtest::Percentile(lateness, 1.0)));
  EXPECT_EQ(nvtest::NotesLeftSounding(capture), 0);
}

TEST_F(TransportPlay, StopDuringPlayLeavesNoNoteSoundingAndAutoRewindReturns) {
  settings_.Set("Options", "AutoRewind", "1");
  const TestSong song = LongNotesSong();
  ASSERT_TRUE(program_.Start(song.path, capture_));
  program_.Command(405);
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  Sleep(2500);  // inside bar 2, with its chord held
  EXPECT_GE(program_.Counter().first, 2) << "the counter follows the music";
  program_.Command(402);
  ASSERT_TRUE(program_.WaitPlayUp(5000));
  EXPECT_EQ(program_.Counter(), std::make_pair(1, 1)) << "Auto Rewind: back where Play began";
  program_.Close();
  const auto capture = program_.Capture();
  const size_t sounded = nvtest::NoteOns(capture).size();
  EXPECT_GE(sounded, 3u);
  EXPECT_LT(sounded, 12u) << "Stop ended the song early";
  EXPECT_EQ(nvtest::NotesLeftSounding(capture), 0);
}

TEST_F(TransportPlay, DeckClicksAndKeysDriveTheTransport) {
  const TestSong song = LongNotesSong();
  ASSERT_TRUE(program_.Start(song.path, capture_));
  // A left click on Play (x 95..156), a space typed to stop.
  PostMessageA(program_.deck(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 20));
  PostMessageA(program_.deck(), WM_LBUTTONUP, 0, MAKELPARAM(120, 20));
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  Sleep(2300);
  PostMessageA(program_.main(), WM_CHAR, ' ', 0);
  ASSERT_TRUE(program_.WaitPlayUp(5000));
  EXPECT_GE(program_.Counter().first, 2) << "without Auto Rewind the counter stays";
  // A right click on Rewind (x 64..94): back to the start.
  PostMessageA(program_.deck(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(75, 20));
  PostMessageA(program_.deck(), WM_RBUTTONUP, 0, MAKELPARAM(75, 20));
  Sleep(300);
  EXPECT_EQ(program_.Counter(), std::make_pair(1, 1));
  // F5 plays, Esc stops.
  PostMessageA(program_.main(), WM_KEYDOWN, VK_F5, 0);
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  PostMessageA(program_.main(), WM_CHAR, 27, 0);
  ASSERT_TRUE(program_.WaitPlayUp(5000));
  program_.Close();
  EXPECT_EQ(nvtest::NotesLeftSounding(program_.Capture()), 0);
}

TEST_F(TransportPlay, MidiResetFromTheKeyAndFromItsDialog) {
  const TestSong song = BeatSong();
  ASSERT_TRUE(program_.Start(song.path, capture_));
  auto resets = [&] {
    int n = 0;
    for (const nvtest::Captured& c : program_.Capture())
      n += c.bytes.size() == 3 && (c.bytes[0] & 0xF0) == 0xB0 && c.bytes[1] == 123;
    return n;
  };
  program_.Command(419);  // Ctrl+F1
  // The dialog: OK sends the reset, Cancel does not.
  for (int button : {IDCANCEL, IDOK}) {
    program_.Command(203);
    HWND dialog = nullptr;
    for (int i = 0; i < 100 && !dialog; ++i) {
      dialog = FindWindowA(nullptr, "System Reset");
      if (!dialog) Sleep(50);
    }
    ASSERT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
    for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(dialog));
  }
  program_.Close();
  EXPECT_EQ(resets(), 2 * 16) << "all notes off on every channel, once per reset";
}

// A song file of six 4/4 bars at 240 bpm whose second track loops its first two bars
// endlessly: the loop sounds three times in the song's first pass, then the song restarts.
std::string WriteLoopSong() {
  nv::ScopedFakePlatform platform;
  nv::ResetSongGlobals();
  const std::string path = nvtest::TempFile("nv_transport_loop.sng");
  if (nv::NewSong(6) != 0 || !nv::AddVoice(nv::HeaderB().rulerHeader)) return "";
  for (int bar = 0; bar < 6; ++bar) nv::RulermarkByBar(bar, nullptr)->tempo = 2400;
  for (int bar = 0; bar < 2; ++bar) {
    uint16_t measure = 0;
    nv::MeasureByVoiceBar(1, bar, &measure);
    nv::NoteEvent n;
    nv::MakeNote(&n, 60 + 2 * bar, 0, 0, 96, 90, 64);
    nv::InsertEvent(measure, 0, reinterpret_cast<uint8_t*>(&n), false, nv::kLayerOrdinary);
  }
  uint16_t id = 0;
  nv::VoiceBlock* v = nv::VoiceByIndex(1, &id);
  v->channel = 2;
  v->loopByte = 0;
  v->loopField = 32767;
  v->field39 = 1;
  nv::VoiceByIndex(0, &id)->channel = 1;
  const int r = nv::SaveSong(path.c_str());
  nv::CloseSong();
  nv::ResetSongGlobals();
  return r == 0 ? path : "";
}

TEST_F(TransportPlay, ALoopedTrackPlaysItsLoopToTheSongsEndThenTheSongRestarts) {
  const std::string song = WriteLoopSong();
  ASSERT_FALSE(song.empty());
  ASSERT_TRUE(program_.Start(song, capture_));
  program_.Command(405);
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  Sleep(7500);  // six bars of one second, and a little of the second pass
  EXPECT_EQ(program_.Button(3), 1) << "an endless loop keeps the song playing";
  program_.Command(402);
  ASSERT_TRUE(program_.WaitPlayUp(5000));
  program_.Close();
  std::vector<int> pitches;
  for (const nvtest::NoteOn& n : nvtest::NoteOns(program_.Capture()))
    if (n.channel == 1) pitches.push_back(n.pitch);
  ASSERT_GE(pitches.size(), 7u);
  EXPECT_EQ(std::vector<int>(pitches.begin(), pitches.begin() + 7),
            (std::vector<int>{60, 62, 60, 62, 60, 62, 60}));
  EXPECT_EQ(nvtest::NotesLeftSounding(program_.Capture()), 0);
}

// The first run (no settings file yet): with the output captured, no driver needs choosing.
TEST(TransportFirstRun, PlaysIntoTheCaptureWithoutASettingsFile) {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, MAX_PATH);
  const std::string ini = std::string(dir) + "\\norvane.ini";
  const std::string aside = ini + ".aside";
  DeleteFileA(aside.c_str());
  const bool hadFile = MoveFileA(ini.c_str(), aside.c_str()) != 0;
  const TestSong song = BeatSong();
  {
    nvtest::Program program;
    ASSERT_TRUE(program.Start(song.path, nvtest::TempFile("nv_transport_first.txt")));
    program.Command(405);
    EXPECT_TRUE(program.WaitPlayDown(5000));
    EXPECT_TRUE(program.WaitPlayUp(20000));
    program.Close();
    size_t notes = 0;
    for (const nvtest::NoteOn& n : nvtest::NoteOns(program.Capture())) notes += n.channel == 0;
    EXPECT_EQ(notes, 8u);
  }
  DeleteFileA(ini.c_str());
  if (hadFile) MoveFileA(aside.c_str(), ini.c_str());
}

TEST_F(TransportPlay, MetronomeClicksEveryBeatAfterALeadInBar) {
  settings_.Set("Metronome", "Enabled", "1");
  settings_.Set("Metronome", "Play", "1");
  settings_.Set("Metronome", "LeadInEnabled", "1");
  settings_.Set("Metronome", "LeadInMeasures", "1");
  settings_.Set("Metronome", "Channel", "9");
  settings_.Set("Metronome", "PitchAccent", "76");
  settings_.Set("Metronome", "PitchUnaccent", "77");
  settings_.Set("Metronome", "VelocityAccent", "120");
  settings_.Set("Metronome", "VelocityUnaccent", "60");
  const TestSong song = BeatSong();
  ASSERT_TRUE(program_.Start(song.path, capture_));
  program_.Command(405);
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  ASSERT_TRUE(program_.WaitPlayUp(20000));
  program_.Close();

  std::vector<nvtest::NoteOn> clicks, notes;
  for (const nvtest::NoteOn& n : nvtest::NoteOns(program_.Capture())) {
    if (n.channel == 9)
      clicks.push_back(n);
    else
      notes.push_back(n);
  }
  ASSERT_EQ(notes.size(), 8u);
  // One bar of lead-in and two bars of song: twelve clicks, one a beat (250 ms; the bounds
  // only tell a missing or doubled click from a late one), accents on the downbeats, and
  // each note of the song with the click of its beat, from the fifth on.
  ASSERT_EQ(clicks.size(), 12u);
  for (size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].pitch, i % 4 == 0 ? 76 : 77) << "click " << i;
    if (i > 0) {
      EXPECT_GT(clicks[i].ms - clicks[i - 1].ms, 125.0) << "click " << i;
      EXPECT_LT(clicks[i].ms - clicks[i - 1].ms, 375.0) << "click " << i;
    }
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    size_t nearest = 0;
    for (size_t k = 1; k < clicks.size(); ++k)
      if (std::abs(clicks[k].ms - notes[i].ms) < std::abs(clicks[nearest].ms - notes[i].ms))
        nearest = k;
    EXPECT_EQ(nearest, 4 + i) << "note " << i;
  }
  // Accented clicks carry the accent velocity.
  int accented = 0;
  for (const nvtest::Captured& c : program_.Capture()) {
    if (c.bytes.size() == 3 && c.bytes[0] == 0x99 && c.bytes[1] == 76) {
      EXPECT_EQ(c.bytes[2], 120);
      ++accented;
    }
  }
  EXPECT_EQ(accented, 3);
}

}  // namespace
