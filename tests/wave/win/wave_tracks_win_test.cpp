// Which tracks are wave tracks, in norvane32.exe with a wave device (the wave capture
// device): a MIDI file opens with its music on MIDI tracks behind the wave tracks (the list
// view shows the MIDI header there, a note entered there plays with the file's notes on the
// capture port); Hide Wave Tracks takes the wave tracks' staves out of the Score View and
// puts them back; activating the program checks the wave files again.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/song_file.h"
#include "listview/list_lines.h"
#include "listview/win/list_window.h"
#include "midi/midi_test_util.h"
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

using nv::miditest::Bytes;
using nv::miditest::Track;

using nvtest::FindChild;
using nvtest::Send;

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// 4/4 at 120 quarters a minute (a bar is 2000 ms), 96 ticks a quarter: track 1 on channel 1
// plays in bars 1 and 4, track 2 on channel 2 in bars 1 and 2; bar 3 is left empty.
std::string WriteMidiFile() {
  Track conductor;
  conductor.TimeSig(0, 4, 2).Tempo(0, 500000);
  Track first, second;
  first.Text(0, 0x03, "Melody").At(0, {0x90, 60, 90}).At(96, {0x80, 60, 0});
  first.At(3 * 384, {0x90, 67, 90}).At(3 * 384 + 96, {0x80, 67, 0});
  second.Text(0, 0x03, "Bass").At(0, {0x91, 48, 90}).At(96, {0x81, 48, 0});
  second.At(384, {0x91, 50, 90}).At(384 + 96, {0x81, 50, 0});
  const std::string path = nvtest::TempFile("nv_wave_tracks.mid");
  WriteFile(path, nv::miditest::Smf(1, 96, {conductor, first, second}));
  return path;
}

// A second of 16-bit mono noise at 22050 Hz.
void WriteWave(const std::string& path) { wavetest::WriteWave(path, 22050, 1, 16, 1.0, 7); }

struct Boxes {
  DWORD process;
  const char* text;
  int answer;
  std::set<HWND> found;
};

BOOL CALLBACK AnswerBox(HWND w, LPARAM l) {
  auto* s = reinterpret_cast<Boxes*>(l);
  DWORD p = 0;
  char cls[32] = {}, text[512] = {};
  GetWindowThreadProcessId(w, &p);
  GetClassNameA(w, cls, sizeof cls);
  if (p != s->process || lstrcmpA(cls, "#32770") || !IsWindowVisible(w)) return TRUE;
  if (GetDlgItemTextA(w, 0xFFFF, text, sizeof text) && std::strstr(text, s->text)) {
    s->found.insert(w);
    PostMessageA(w, WM_COMMAND, static_cast<WPARAM>(s->answer), 0);
  }
  return TRUE;
}

// The message boxes of the program that say `text` within `ms`, each answered.
int AnswerBoxes(HWND main, const char* text, int answer, int ms) {
  Boxes s{0, text, answer, {}};
  GetWindowThreadProcessId(main, &s.process);
  for (int waited = 0; waited < ms; waited += 100) {
    EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&s));
    Sleep(100);
  }
  return static_cast<int>(s.found.size());
}

class WaveTracksProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Set("Drivers", "Enabled", "1");
    settings_.Set("Metronome", "Enabled", "0");
    settings_.Set("Options", "HideWaveTrack", "1");
  }
  void TearDown() override { program_.Close(); }
  // Starts the program on a document with a wave device (the wave capture device).
  void Start(const std::string& document) {
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", nvtest::TempFile("nv_wave_tracks.wav").c_str());
    const bool started = program_.Start(document, capture_);
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE", nullptr);
    ASSERT_TRUE(started);
    score_ = FindChild(program_.main(), "musscorechild");
    if (!score_) {
      Send(program_.main(), WM_COMMAND, 140);  // show the Score View
      score_ = FindChild(program_.main(), "musscorechild");
    }
    palette_ = FindChild(program_.main(), "muspalette");
    ASSERT_TRUE(score_ && palette_);
  }
  // Where a place of the song stands in the notation window, {-1, -1} when not shown.
  POINT At(int track, int bar, int tick, int step) {
    const LRESULT r = Send(score_, kScoreMsgPointOf, MAKEWPARAM(bar, tick),
                           MAKELPARAM(track, static_cast<WORD>(static_cast<short>(step))));
    if (r == -1) return {-1, -1};
    return {static_cast<short>(LOWORD(r)), static_cast<short>(HIWORD(r))};
  }
  void Click(POINT p) {
    Send(score_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    Send(score_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  std::string capture_ = nvtest::TempFile("nv_wave_tracks_capture.txt");
  HWND score_ = nullptr, palette_ = nullptr;
};

TEST_F(WaveTracksProgram, AMidiFilesMusicStaysOnMidiTracks) {
  Start(WriteMidiFile());
  // The list view: the two wave tracks first, then the file's tracks with the MIDI header.
  Send(program_.main(), WM_COMMAND, 150);  // show the MIDI List View
  HWND list = FindChild(program_.main(), "museventedit");
  ASSERT_NE(list, nullptr);
  const std::pair<int, int> headers[] = {
      {1, static_cast<int>(nv::ListHeader::kWave)}, {2, static_cast<int>(nv::ListHeader::kWave)},
      {3, static_cast<int>(nv::ListHeader::kMidi)}, {4, static_cast<int>(nv::ListHeader::kMidi)}};
  for (auto [entry, header] : headers) {
    Send(list, nv::kListSelectEntry, static_cast<WPARAM>(entry));
    const LRESULT shown = Send(list, nv::kListHeaderShown);
    if (header == static_cast<int>(nv::ListHeader::kMidi))
      EXPECT_TRUE(shown == header || shown == static_cast<LRESULT>(nv::ListHeader::kMidiShort))
          << "entry " << entry << ": " << shown;
    else
      EXPECT_EQ(shown, header) << "entry " << entry;
  }

  // The Score View: the wave tracks are hidden, the melody's staff is on top; a quarter
  // entered in its empty third bar is a note of the song.
  EXPECT_EQ(At(0, 0, 0, 0).x, -1);
  const POINT empty = At(2, 2, 0, 6);
  ASSERT_NE(empty.x, -1);
  Send(palette_, nv::kPaletteMsgPress, nv::kPalQuarter);
  ASSERT_EQ(LOWORD(Send(palette_, nv::kPaletteMsgState)), nv::kToolNoteAdd);
  Click(empty);
  Sleep(1000);  // the entered note's audition is over before playing starts

  program_.Command(405);  // Play
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  ASSERT_TRUE(program_.WaitPlayUp(30000));
  program_.Close();
  const std::vector<nvtest::NoteOn> played = nvtest::NoteOns(program_.Capture());
  // The song starts with the bass's first note (the audition came a second before).
  double start = -1;
  for (const nvtest::NoteOn& n : played)
    if (n.channel == 1 && n.pitch == 48 && start < 0) start = n.ms;
  ASSERT_GE(start, 0);
  // Bar and channel of every note played: the file's four and the one entered (channel 1).
  std::multiset<std::pair<int, int>> got;
  for (const nvtest::NoteOn& n : played)
    if (n.ms > start - 300)
      got.insert({static_cast<int>(std::lround((n.ms - start) / 2000.0)), n.channel});
  const std::multiset<std::pair<int, int>> want = {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {3, 0}};
  EXPECT_EQ(got, want);
}

// A MIDI file's wave-file start on its wave track sounds where it stands once the file is
// opened (two seconds in: bar 2 at 120 beats a minute), for its whole second.
TEST_F(WaveTracksProgram, AMidiFilesWaveSoundsWhereItStarts) {
  const std::string wave = nvtest::TempFile("NV_WAVE_TRACKS_MIDI.WAV");
  WriteWave(wave);
  Track conductor;
  conductor.TimeSig(0, 4, 2).Tempo(0, 500000);
  Track waves, melody;
  waves.Meta(0, 0x70, {0}).Text(384, 0x69, wave);
  melody.At(0, {0x90, 60, 90}).At(96, {0x80, 60, 0}).At(3 * 384, {0x90, 67, 90});
  melody.At(3 * 384 + 96, {0x80, 67, 0});
  const std::string path = nvtest::TempFile("nv_wave_tracks_wave.mid");
  WriteFile(path, nv::miditest::Smf(1, 96, {conductor, waves, melody}));
  const std::string played = nvtest::TempFile("nv_wave_tracks.wav");
  DeleteFileA(played.c_str());
  Start(path);
  program_.Command(405);  // Play
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  ASSERT_TRUE(program_.WaitPlayUp(30000));
  program_.Close();
  wavetest::Pcm got;
  ASSERT_TRUE(wavetest::ReadPcm(played, &got)) << "nothing played";
  ASSERT_GT(got.rate, 0u);
  ASSERT_GT(got.channels, 0);
  size_t first = got.samples.size(), last = 0;
  for (size_t i = 0; i < got.samples.size(); ++i)
    if (got.samples[i] != 0) first = std::min(first, i), last = i;
  ASSERT_LT(first, got.samples.size()) << "the wave was not heard";
  const double startMs = 1000.0 * static_cast<double>(first / got.channels) / got.rate;
  const double lengthMs = 1000.0 * static_cast<double>((last - first) / got.channels) / got.rate;
  EXPECT_NEAR(startMs, 2000.0, 15.0);
  EXPECT_NEAR(lengthMs, 1000.0, 15.0);
}

TEST_F(WaveTracksProgram, HideWaveTracksTogglesTheirStaves) {
  Start(WriteMidiFile());
  const POINT top = At(2, 0, 0, 0);
  ASSERT_NE(top.x, -1);
  EXPECT_EQ(At(0, 0, 0, 0).x, -1);
  EXPECT_EQ(At(1, 0, 0, 0).x, -1);

  Send(program_.main(), WM_COMMAND, 196);  // Hide Wave Tracks off: every track has its staff
  const POINT wave0 = At(0, 0, 0, 0), wave1 = At(1, 0, 0, 0), below = At(2, 0, 0, 0);
  ASSERT_NE(wave0.x, -1);
  ASSERT_NE(wave1.x, -1);
  ASSERT_NE(below.x, -1);
  EXPECT_LT(wave0.y, wave1.y);
  EXPECT_LT(wave1.y, below.y);
  EXPECT_EQ(wave0.y, top.y);  // the first wave track stands where the melody stood

  Send(program_.main(), WM_COMMAND, 196);  // on again
  EXPECT_EQ(At(0, 0, 0, 0).x, -1);
  EXPECT_EQ(At(2, 0, 0, 0).y, top.y);
}

TEST_F(WaveTracksProgram, ActivationFindsAWaveFileThatWent) {
  const std::string wave = nvtest::TempFile("NV_WAVE_TRACKS_TAKE.WAV");
  WriteWave(wave);
  nv::ResetSongGlobals();
  ASSERT_EQ(nv::NewSong(4), 0);
  const uint16_t ruler = nv::BLK_As<nv::VoiceBlock>(nv::HeaderB().voice)->rulerHeader;
  ASSERT_NE(nv::AddVoice(ruler), 0);
  ASSERT_NE(nv::AddVoice(ruler), 0);
  uint16_t m = 0;
  nv::MeasureByVoiceBar(0, 1, &m);
  ASSERT_EQ(nv::MakeWave(m, 0, wave.c_str()), 0);
  const std::string song = nvtest::TempFile("nv_wave_tracks.sng");
  ASSERT_EQ(nv::SaveSong(song.c_str()), 0);
  nv::CloseSong();

  Start(song);
  const char* missing = "could not be found";
  // The file is there: activation finds nothing to say.
  PostMessageA(program_.main(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(AnswerBoxes(program_.main(), missing, IDYES, 1500), 0);
  // It went while another program was active: activation says so (Yes: go on warning),
  // once; the next activation has nothing new to say.
  ASSERT_TRUE(DeleteFileA(wave.c_str()));
  PostMessageA(program_.main(), WM_ACTIVATEAPP, FALSE, 0);
  PostMessageA(program_.main(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(AnswerBoxes(program_.main(), missing, IDYES, 3000), 1);
  PostMessageA(program_.main(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(AnswerBoxes(program_.main(), missing, IDYES, 1500), 0);
  // Back again: the activation attaches it quietly.
  WriteWave(wave);
  PostMessageA(program_.main(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(AnswerBoxes(program_.main(), missing, IDYES, 1500), 0);
  // Gone again; while playing the files are not checked, after Stop they are.
  ASSERT_TRUE(DeleteFileA(wave.c_str()));
  program_.Command(405);
  ASSERT_TRUE(program_.WaitPlayDown(5000));
  PostMessageA(program_.main(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(AnswerBoxes(program_.main(), missing, IDYES, 1500), 0);
  program_.Command(402);  // Stop
  ASSERT_TRUE(program_.WaitPlayUp(5000));
  PostMessageA(program_.main(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(AnswerBoxes(program_.main(), missing, IDNO, 3000), 1);
}

}  // namespace
