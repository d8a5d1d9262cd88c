// The Mixer View and the metronome dialog in the whole program: norvane32.exe plays an
// imported three-track song into the capture port while a test moves the strips' controls
// with the mouse and fills in the Metronome Settings dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "midi/midi_test_util.h"
#include "mixer/mixer_model.h"
#include "mixer/win/mixer_window.h"
#include "shell/win/program_harness.h"

namespace {

using nv::miditest::Bytes;
using nv::miditest::Smf;
using nv::miditest::Track;
using nvtest::Captured;

constexpr int kPpq = 384;
constexpr double kBeatMs = 500;  // 120 beats per minute

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Eight bars of 4/4 at 120 bpm: a melody of half notes on channel 1 (in the tempo track, so
// that every file track is a strip), quarter-note chords on channel 2, drums on channel 10.
std::string ThreeTrackSong() {
  const std::string path = nvtest::TempFile("nv_mixer_song.mid");
  Track melody, chords, drums;
  melody.TimeSig(0, 4, 2).Tempo(0, 500000);
  const uint32_t end = 8 * 4 * kPpq;
  for (uint32_t t = 0; t < end; t += 2 * kPpq) {
    const uint8_t pitch = static_cast<uint8_t>(60 + (t / (2 * kPpq)) % 12);
    melody.At(t, {0x90, pitch, 90}).At(t + 2 * kPpq - 1, {0x80, pitch, 0});
  }
  for (uint32_t t = 0; t < end; t += kPpq) {
    chords.At(t, {0x91, 48, 70}).At(t, {0x91, 55, 70});
    chords.At(t + kPpq - 1, {0x81, 48, 0}).At(t + kPpq - 1, {0x81, 55, 0});
    drums.At(t, {0x99, 36, 100}).At(t + kPpq / 4, {0x89, 36, 0});
  }
  Track empty;  // a name and nothing to play
  empty.Text(0, 3, "Empty");
  Write(path, Smf(1, kPpq, {melody, chords, drums, empty}));
  return path;
}

struct FindClass {
  const char* name;
  HWND found;
};

BOOL CALLBACK MatchClass(HWND w, LPARAM p) {
  auto* f = reinterpret_cast<FindClass*>(p);
  char name[64];
  GetClassNameA(w, name, sizeof name);
  if (lstrcmpiA(name, f->name) != 0) return TRUE;
  f->found = w;
  return FALSE;
}

HWND FindDescendant(HWND parent, const char* className) {
  FindClass f{className, nullptr};
  EnumChildWindows(parent, MatchClass, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

double NowMs() { return static_cast<double>(GetTickCount64()); }

// Fills a dialog's edit field and returns when the dialog has it.
void SetField(HWND dialog, int id, const char* text) {
  SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// A dialog once it shows (its fields are filled by then).
HWND WaitDialog(const char* caption) {
  for (int i = 0; i < 200; ++i) {
    HWND d = FindWindowA("#32770", caption);
    if (d && IsWindowVisible(d)) return d;
    Sleep(25);
  }
  return nullptr;
}

struct BoxSearch {
  const char* text;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<BoxSearch*>(p);
  char cls[16], text[512];
  GetClassNameA(w, cls, sizeof cls);
  if (lstrcmpA(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  if (!GetDlgItemTextA(w, 0xFFFF, text, sizeof text) || !std::strstr(text, s->text)) return TRUE;
  s->found = w;
  return FALSE;
}

// A visible message box showing `text`, or nullptr.
HWND FindBox(const char* text) {
  BoxSearch s{text, nullptr};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

class MixerPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Set("Drivers", "Enabled", "1");
    settings_.Set("Metronome", "Enabled", "0");
    settings_.Set("Options", "AutoRewind", "0");
    settings_.Set("Options", "VolumeSliders", "1");
    settings_.Set("Options", "MiniMixer", "0");
    ASSERT_TRUE(program_.Start(ThreeTrackSong(), capture_));
    mixer_ = FindDescendant(program_.main(), "musmixer");
    ASSERT_NE(mixer_, nullptr);
    // Wide enough for every strip.
    SetWindowPos(mixer_, nullptr, 0, 0, 6 * nv::kStripWidth + 40, 260,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  LRESULT Ask(UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(mixer_, message, w, l, SMTO_BLOCK, 5000, &r)) return -1;
    return static_cast<LRESULT>(r);
  }
  void Click(LRESULT point) {
    PostMessageA(mixer_, WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(point));
    PostMessageA(mixer_, WM_LBUTTONUP, 0, static_cast<LPARAM>(point));
    Ask(WM_NULL, 0, 0);  // both handled
  }
  // Clicks a strip's control; the time (test clock) it was handled.
  double ClickControl(int track, int control) {
    const LRESULT p = Ask(nv::kMixerControlPoint, static_cast<WPARAM>(track), control);
    EXPECT_NE(p, -1) << "strip " << track << " control " << control << " not shown";
    Click(p);
    return NowMs();
  }
  // Plays from the start; the test clock when Play went down.
  double Play() {
    program_.Command(405);
    EXPECT_TRUE(program_.WaitPlayDown(5000));
    return NowMs();
  }
  // Stops and closes the program, answering No when it offers to save the changed song.
  std::vector<Captured> Finish() {
    program_.Command(402);  // stop
    PostMessageA(program_.main(), WM_CLOSE, 0, 0);
    for (int i = 0; i < 40; ++i) {
      if (HWND box = FindBox("Save current changes?")) {
        PostMessageA(box, WM_COMMAND, IDNO, 0);
        break;
      }
      if (!IsWindow(program_.main())) break;
      Sleep(25);
    }
    program_.Close();
    return program_.Capture();
  }
  static double FirstNoteMs(const std::vector<Captured>& c) {
    for (const Captured& m : c)
      if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) return m.ms;
    return -1;
  }

  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  std::string capture_ = nvtest::TempFile("nv_mixer_capture.txt");
  HWND mixer_ = nullptr;
};

TEST_F(MixerPlay, VolumeSliderSendsControllerSevenWhenMoved) {
  const double played = Play();
  Sleep(1200);
  // Drag strip 1's thumb to the place of value 60 (a press there, then a release).
  const LRESULT p = Ask(nv::kMixerSliderPoint, 1, 60);
  ASSERT_NE(p, -1);
  Click(p);
  const double moved = NowMs();
  Sleep(600);
  const auto capture = Finish();

  const double start = FirstNoteMs(capture);
  ASSERT_GE(start, 0);
  std::vector<Captured> volume;
  for (const Captured& m : capture)
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 7 &&
        m.ms > start + 100)
      volume.push_back(m);
  ASSERT_EQ(volume.size(), 1u) << "one controller 7 for the move";
  EXPECT_EQ(volume[0].bytes[0], 0xB1) << "on the chord track's channel 2";
  EXPECT_NEAR(volume[0].bytes[2], 60, 1);
  // At the time of the move, on the song's clock (the test's clock may lag by a poll).
  EXPECT_NEAR(volume[0].ms - start, moved - played, 250);
}

// The time of the first note-off on `channel` that ends its note well before the note's
// written length: where the program cut it short. -1 when none did.
double CutShort(const std::vector<Captured>& capture, int channel, double writtenMs) {
  std::map<int, double> started;
  for (const Captured& m : capture) {
    if (m.bytes.size() != 3 || (m.bytes[0] & 15) != channel) continue;
    const int kind = m.bytes[0] & 0xF0;
    if (kind == 0x90 && m.bytes[2] > 0) started[m.bytes[1]] = m.ms;
    if ((kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0)) && started.count(m.bytes[1]) &&
        m.ms < started[m.bytes[1]] + writtenMs - 200)
      return m.ms;
  }
  return -1;
}

// Note-ons per channel before and after a time.
std::vector<int> NoteOnsBetween(const std::vector<Captured>& capture, double from, double to) {
  std::vector<int> n(16, 0);
  for (const Captured& m : capture)
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0 && m.ms >= from &&
        m.ms < to)
      ++n[m.bytes[0] & 15];
  return n;
}

TEST_F(MixerPlay, MuteSilencesATrackFromThenOn) {
  const double played = Play();
  Sleep(1300);  // inside the melody's second half note (1000 .. 2000 ms)
  const double muted = ClickControl(0, nv::kCtlMute) - played;
  Sleep(2500);
  const auto capture = Finish();
  const double start = FirstNoteMs(capture);

  // The held melody note ends at the mute, not at its written end.
  const double cut = CutShort(capture, 0, 2 * kBeatMs);
  ASSERT_GT(cut, 0) << "no melody note was cut short";
  EXPECT_NEAR(cut - start, muted, 400);
  EXPECT_EQ(NoteOnsBetween(capture, 0, cut)[0], 2);
  const std::vector<int> after = NoteOnsBetween(capture, cut, 1e12);
  EXPECT_EQ(after[0], 0) << "no melody note starts after the mute";
  EXPECT_GE(after[1], 6) << "the other tracks play on";
  EXPECT_EQ(nvtest::NotesLeftSounding(capture), 0);
}

TEST_F(MixerPlay, SoloPlaysOnlyTheSoloedTrack) {
  Play();
  Sleep(1100);
  ClickControl(2, nv::kCtlSolo);
  Sleep(2000);
  const auto capture = Finish();
  // Soloing the drums cuts the melody's held note short: that is when it happened.
  const double cut = CutShort(capture, 0, 2 * kBeatMs);
  ASSERT_GT(cut, 0);
  const std::vector<int> before = NoteOnsBetween(capture, 0, cut);
  const std::vector<int> after = NoteOnsBetween(capture, cut, 1e12);
  EXPECT_GT(before[0], 0);
  EXPECT_GT(before[1], 0);
  EXPECT_EQ(after[0], 0);
  EXPECT_EQ(after[1], 0);
  EXPECT_GT(after[9], 2) << "the drums play on alone";
  EXPECT_EQ(nvtest::NotesLeftSounding(capture), 0);
}

TEST_F(MixerPlay, MetersLightWhileNotesPlayAndFallAfterwards) {
  Play();
  int lit = 0;
  // Polled often and for a while: a meter falls quickly between hits.
  for (int i = 0; i < 320 && lit == 0; ++i) {
    Sleep(25);
    lit = static_cast<int>(Ask(nv::kMixerMeterLevel, 2, 0));
  }
  EXPECT_GT(lit, 0) << "the drum strip's meter lights";
  program_.Command(402);
  ASSERT_TRUE(program_.WaitPlayUp(5000));
  Sleep(1000);
  EXPECT_EQ(Ask(nv::kMixerMeterLevel, 2, 0), 0) << "dark after the stop";
  Finish();
}

TEST_F(MixerPlay, WindowWidthStaysWholeStrips) {
  // 144 pixels and two frames on a screen neither 640 nor 800 wide, then whole strips.
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  const int base = 144 + 2 * GetSystemMetrics(SM_CXFRAME);
  for (int asked : {100, base + 71, base + 72, base + 3 * 72 + 50}) {
    SetWindowPos(mixer_, nullptr, 0, 0, asked, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT rc;
    GetWindowRect(mixer_, &rc);
    const int width = rc.right - rc.left;
    EXPECT_EQ(width, asked <= base ? base : base + (asked - base) / 72 * 72) << asked;
  }
  Finish();
}

TEST_F(MixerPlay, MutingAnEmptyTrackShowsTheMessage) {
  const LRESULT p = Ask(nv::kMixerControlPoint, 3, nv::kCtlMute);
  ASSERT_NE(p, -1);
  PostMessageA(mixer_, WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(p));
  HWND box = nullptr;
  for (int i = 0; i < 200 && !box; ++i) {
    Sleep(25);
    box = FindBox("A track without notes or other data cannot be muted.");
  }
  ASSERT_NE(box, nullptr);
  char caption[64] = {};
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, "Warning");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  PostMessageA(mixer_, WM_LBUTTONUP, 0, static_cast<LPARAM>(p));
  Finish();
}

TEST_F(MixerPlay, VelocityModeSlidersScaleTheNotesAndMiniMixerIsSmaller) {
  program_.Command(205);  // Options / Mixer View Settings...
  HWND dialog = WaitDialog("Mixer View Settings");
  ASSERT_NE(dialog, nullptr);
  SendMessageA(GetDlgItem(dialog, 807), BM_CLICK, 0, 0);  // Changes Note Velocity
  SendMessageA(GetDlgItem(dialog, 850), BM_CLICK, 0, 0);  // Enable Mini-Mixer
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(25);
  ASSERT_FALSE(IsWindow(dialog));
  RECT rc;
  GetClientRect(mixer_, &rc);
  EXPECT_LT(rc.bottom, 150) << "the Mini-Mixer's window fits its shorter strips";

  Play();
  Sleep(1200);
  const LRESULT p = Ask(nv::kMixerSliderPoint, 1, 50);  // 50 % of the written velocity
  ASSERT_NE(p, -1);
  Click(p);
  Sleep(1500);
  const auto capture = Finish();
  const double start = FirstNoteMs(capture);
  std::vector<int> velocities;
  for (const Captured& m : capture) {
    // The song's own volumes go out at its start; the slider adds none.
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 7 &&
        m.ms > start + 100)
      ADD_FAILURE() << "no channel volume in velocity mode";
    if (m.bytes.size() == 3 && m.bytes[0] == 0x91 && m.bytes[2] > 0)
      velocities.push_back(m.bytes[2]);
  }
  ASSERT_GE(velocities.size(), 6u);
  EXPECT_EQ(velocities.front(), 70) << "as written before the move";
  EXPECT_NEAR(velocities.back(), 35, 2) << "half after it";
}

TEST_F(MixerPlay, MetronomeNotesChosenInTheDialogAreTheClicks) {
  program_.Command(122);  // Setup / Metronome...
  HWND dialog = WaitDialog("Metronome Settings");
  ASSERT_NE(dialog, nullptr);
  SendMessageA(GetDlgItem(dialog, 44), BM_SETCHECK, BST_CHECKED, 0);  // Enabled
  SendMessageA(GetDlgItem(dialog, 45), BM_CLICK, 0, 0);               // Record/Playback
  SendMessageA(GetDlgItem(dialog, 34), BM_CLICK, 0, 0);               // MIDI Notes
  SetField(dialog, 32, "0");   // no lead-in
  SetField(dialog, 37, "16");  // channel
  SetField(dialog, 38, "C5");  // accented pitch
  SetField(dialog, 39, "110");
  SetField(dialog, 40, "D5");  // unaccented
  SetField(dialog, 41, "80");
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(25);
  ASSERT_FALSE(IsWindow(dialog));

  Play();
  Sleep(2300);  // a bar and a beat
  const auto capture = Finish();
  std::vector<std::pair<int, int>> clicks;
  for (const Captured& m : capture)
    if (m.bytes.size() == 3 && m.bytes[0] == 0x9F && m.bytes[2] > 0)
      clicks.push_back({m.bytes[1], m.bytes[2]});
  ASSERT_GE(clicks.size(), 5u);
  // Beat 1 accented, the others not, on channel 16 with the chosen velocities.
  EXPECT_EQ(clicks[0], std::make_pair(72, 110));
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(clicks[i], std::make_pair(74, 80)) << i;
  EXPECT_EQ(clicks[4], std::make_pair(72, 110));
}

TEST_F(MixerPlay, WrongPitchKeepsTheMetronomeDialogOpen) {
  program_.Command(122);
  HWND dialog = WaitDialog("Metronome Settings");
  ASSERT_NE(dialog, nullptr);
  SetField(dialog, 38, "H5");
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  // The field error's box appears; the dialog stays.
  HWND box = nullptr;
  for (int i = 0; i < 200 && !box; ++i) {
    Sleep(25);
    box = FindBox("Pitch value out of range");
  }
  ASSERT_NE(box, nullptr);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  Sleep(300);
  EXPECT_TRUE(IsWindow(dialog));
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(25);
  Finish();
}

TEST_F(MixerPlay, MidiDriversExamplesWithoutTheirFileSayItIsMissing) {
  program_.Command(121);  // Setup / MIDI Drivers...
  HWND dialog = WaitDialog("MIDI Drivers Setup");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(SendMessageA(GetDlgItem(dialog, 1007), BM_GETCHECK, 0, 0), BST_CHECKED);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(806, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, 806)));
  HWND box = nullptr;
  for (int i = 0; i < 200 && !box; ++i) {
    Sleep(25);
    box = FindBox("Help file MAPHELP.TXT not found.");
  }
  ASSERT_NE(box, nullptr);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  Sleep(300);
  EXPECT_TRUE(IsWindow(dialog)) << "the setup dialog stays open";
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(25);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(FindBox("Out of memory"), nullptr);
  Finish();
}

TEST_F(MixerPlay, TrackSettingsChangesAtOnceAndCancelRestores) {
  const LRESULT p = Ask(nv::kMixerControlPoint, 1, nv::kCtlSettings);
  ASSERT_NE(p, -1);
  PostMessageA(mixer_, WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(p));
  HWND dialog = WaitDialog("Track Settings");
  ASSERT_NE(dialog, nullptr);
  // Instrument 41 (list entry 41: "None" comes first).
  HWND list = GetDlgItem(dialog, 701);
  SendMessageA(list, CB_SETCURSEL, 41, 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(701, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(25);
  PostMessageA(mixer_, WM_LBUTTONUP, 0, static_cast<LPARAM>(p));
  const auto capture = Finish();
  std::vector<std::vector<int>> programs;
  for (const Captured& m : capture)
    if (!m.bytes.empty() && (m.bytes[0] & 0xF0) == 0xC0) programs.push_back(m.bytes);
  // The choice went out at once on the track's channel; Cancel took the track back to no
  // program of its own (nothing more to send).
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs.back(), (std::vector<int>{0xC1, 40}));
}

}  // namespace
