// Recording through the whole program: a new song opened in norvane32.exe, a performance
// played into the capture port's input, Record, Stop and Save posted as the menu would; the
// saved song must play back every note of the performance once, where it was played.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/platform.h"
#include "corbit/input_file.h"
#include "files/midi_export.h"
#include "files/song_file.h"
#include "midi/midi_test_util.h"
#include "shell/win/program_harness.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

using nv::miditest::Bytes;
using nv::miditest::Smf;
using nv::miditest::Track;

struct PlayedNote {
  double ms;
  int channel, pitch, velocity;
};

std::vector<PlayedNote> NotesOf(const std::vector<corbit::TimedInput>& messages) {
  std::vector<PlayedNote> out;
  for (const corbit::TimedInput& m : messages)
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
      out.push_back({m.ns / 1e6, m.bytes[0] & 15, m.bytes[1], m.bytes[2]});
  return out;
}

// `seconds` of a performed corpus file from its first note on, as a file of its own (1 tick =
// 1 ms): the channel messages before the cut, notes still sounding there ended at it.
std::string Excerpt(const char* corpusName, double seconds, const char* outName) {
  std::vector<corbit::TimedInput> all;
  const std::string source = std::string("Z:\\work\\shared\\corpus\\") + corpusName;
  if (!corbit::LoadInputFile(source, &all)) return "";
  // From shortly before the first note; a file of its own tempo (60 bpm, 1000 a beat).
  Track t;
  t.Tempo(0, 1000000);
  int64_t from = -1;
  for (const corbit::TimedInput& m : all)
    if (from < 0 && (m.bytes[0] & 0xF0) == 0x90) from = std::max<int64_t>(0, m.ns - 300000000);
  std::map<int, int> sounding;  // channel * 128 + pitch -> count
  const uint32_t end = static_cast<uint32_t>(seconds * 1000);
  for (const corbit::TimedInput& m : all) {
    if (m.ns < from) continue;
    const uint32_t at = static_cast<uint32_t>((m.ns - from) / 1000000);
    if (at >= end || m.bytes[0] == 0xF0) continue;
    const int hi = m.bytes[0] & 0xF0,
              key = (m.bytes[0] & 15) * 128 + (m.bytes.size() > 1 ? m.bytes[1] : 0);
    if (hi == 0x90 && m.bytes[2] > 0) ++sounding[key];
    if ((hi == 0x80 || hi == 0x90) && !(hi == 0x90 && m.bytes[2] > 0)) {
      if (sounding[key] == 0) continue;
      --sounding[key];
    }
    t.Raw(at, Bytes(m.bytes.begin(), m.bytes.end()));
  }
  for (auto& s : sounding)
    for (int i = 0; i < s.second; ++i)
      t.At(end,
           {static_cast<uint8_t>(0x80 | s.first / 128), static_cast<uint8_t>(s.first % 128), 0});
  const std::string path = nvtest::TempFile(outName);
  const Bytes file = Smf(0, 1000, {t});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

// `norvane-cli new OUT.sng`.
bool NewSongFile(const std::string& path) {
  DeleteFileA(path.c_str());
  std::string cmd;
  cmd.append(1, '"').append(nvtest::ProgramFolder()).append("norvane-cli.exe\" new \"");
  cmd.append(path).append(1, '"');
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back('\0');
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code == 0;
}

FILETIME WriteTime(const std::string& path) { return nvtest::Program::WriteTime(path); }

// What the saved song plays: its MIDI export read back (times in ms), and its track count.
std::vector<PlayedNote> SongPlays(const std::string& path, int* tracks) {
  nv::ScopedFakePlatform platform;
  nv::ResetSongGlobals();
  std::vector<PlayedNote> out;
  if (nv::LoadSong(path.c_str()) == 0) {
    *tracks = nv::VoiceCount();
    std::vector<uint8_t> midi;
    std::vector<corbit::TimedInput> messages;
    if (nv::BuildMidiFile(&midi) == 0 && corbit::ReadInputFile(midi.data(), midi.size(), &messages))
      out = NotesOf(messages);
  }
  nv::CloseSong();
  nv::ResetSongGlobals();
  return out;
}

// Every input note once, with its pitch, velocity and channel, within one tick of 96 a beat
// (at the song's 120 bpm) plus 10 ms of where it was played.
std::string Compare(std::vector<PlayedNote> input, std::vector<PlayedNote> saved) {
  const double tolerance = 500.0 / 96 + 10;
  if (input.size() != saved.size())
    return "the input has " + std::to_string(input.size()) + " notes, the song " +
           std::to_string(saved.size());
  std::vector<bool> used(saved.size(), false);
  for (const PlayedNote& n : input) {
    size_t best = saved.size();
    for (size_t k = 0; k < saved.size(); ++k) {
      if (used[k] || saved[k].pitch != n.pitch || saved[k].channel != n.channel ||
          saved[k].velocity != n.velocity || std::fabs(saved[k].ms - n.ms) > tolerance)
        continue;
      if (best == saved.size() || std::fabs(saved[k].ms - n.ms) < std::fabs(saved[best].ms - n.ms))
        best = k;
    }
    if (best == saved.size()) {
      char text[200];
      std::snprintf(text, sizeof text, "no recorded note for pitch %d velocity %d at %.1f ms",
                    n.pitch, n.velocity, n.ms);
      std::string message = text;
      for (const PlayedNote& s : saved)
        if (s.pitch == n.pitch && std::fabs(s.ms - n.ms) < 1000) {
          std::snprintf(text, sizeof text, "; one at %.1f ms velocity %d channel %d", s.ms,
                        s.velocity, s.channel);
          message += text;
        }
      return message;
    }
    used[best] = true;
  }
  return "";
}

class RecordingWin : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Set("Drivers", "Enabled", "1");
    settings_.Set("Metronome", "Enabled", "0");
    settings_.Set("Options", "AutoRewind", "0");
    settings_.Set("Options", "SplitByChannel", "0");
  }
  void TearDown() override { SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE_INPUT", nullptr); }

  // Records `input` into a new song and saves it; false when a step failed.
  bool RecordInto(const std::string& input, double seconds,
                  const std::function<bool()>& beforeRecord = nullptr) {
    if (!NewSongFile(song_)) return false;
    SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE_INPUT", input.c_str());
    if (!program_.Start(song_, capture_)) return false;
    if (beforeRecord && !beforeRecord()) return false;
    const FILETIME before = WriteTime(song_);
    program_.Command(406);  // Record
    for (int i = 0; i < 100 && program_.Button(5) != 1; ++i) Sleep(50);
    if (program_.Button(5) != 1) return false;
    Sleep(static_cast<DWORD>(seconds * 1000) + 800);
    program_.SaveAndClose(song_, before);
    return true;
  }

  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  std::string song_ = nvtest::TempFile("nv_recorded.sng");
  std::string capture_ = nvtest::TempFile("nv_recording_capture.txt");
};

TEST_F(RecordingWin, APerformanceLandsInTheNewSongNoteForNote) {
  // A file at 60 bpm recorded into a song at 120: the times, not the ticks, must agree.
  const std::string input = Excerpt("003_lc6629763.human.mid", 9, "nv_rec_input.mid");
  ASSERT_FALSE(input.empty());
  std::vector<corbit::TimedInput> in;
  ASSERT_TRUE(corbit::LoadInputFile(input, &in));
  ASSERT_GT(NotesOf(in).size(), 5u);
  ASSERT_TRUE(RecordInto(input, 9));
  int tracks = 0;
  EXPECT_EQ(Compare(NotesOf(in), SongPlays(song_, &tracks)), "");
  EXPECT_EQ(tracks, 1) << "the new song's empty track took the recording";
}

TEST_F(RecordingWin, LeadInCountsOneMeasureBeforeTheRecordingStarts) {
  settings_.Set("Metronome", "Enabled", "1");
  settings_.Set("Metronome", "Record", "1");
  settings_.Set("Metronome", "LeadInEnabled", "1");
  settings_.Set("Metronome", "LeadInMeasures", "1");
  settings_.Set("Metronome", "Channel", "9");
  settings_.Set("Options", "ThruEnabled", "1");  // the input shows in the capture as played
  const std::string input = Excerpt("005_lc6162720.human.mid", 5, "nv_rec_leadin.mid");
  ASSERT_FALSE(input.empty());
  std::vector<corbit::TimedInput> in;
  ASSERT_TRUE(corbit::LoadInputFile(input, &in));
  ASSERT_TRUE(RecordInto(input, 5 + 2));
  int tracks = 0;
  EXPECT_EQ(Compare(NotesOf(in), SongPlays(song_, &tracks)), "");
  // The clicks: a bar of four before the recording's first beat, then on with it.
  std::vector<double> clicks;
  for (const nvtest::NoteOn& n : nvtest::NoteOns(program_.Capture()))
    if (n.channel == 9) clicks.push_back(n.ms);
  ASSERT_GE(clicks.size(), 6u);
  const double start = clicks[0] + 2000;  // one 4/4 bar at 120 bpm
  EXPECT_NEAR(clicks[4], start, 60) << "the fifth click is the recording's first beat";
  const PlayedNote first = NotesOf(in).front();
  for (const nvtest::NoteOn& n : nvtest::NoteOns(program_.Capture()))
    if (n.channel != 9) {
      EXPECT_NEAR(n.ms, start + first.ms, 60) << "the input begins after the lead-in";
      break;
    }
}

TEST_F(RecordingWin, SplitByChannelPutsEachChannelInATrackOfItsOwn) {
  settings_.Set("Options", "SplitByChannel", "1");
  const std::string input = Excerpt("018_lc6629619.human.mid", 6, "nv_rec_split.mid");
  ASSERT_FALSE(input.empty());
  std::vector<corbit::TimedInput> in;
  ASSERT_TRUE(corbit::LoadInputFile(input, &in));
  std::map<int, int> perChannel;
  for (const PlayedNote& n : NotesOf(in)) ++perChannel[n.channel];
  ASSERT_EQ(perChannel.size(), 2u) << "a two-channel excerpt";
  ASSERT_TRUE(RecordInto(input, 6));
  int tracks = 0;
  EXPECT_EQ(Compare(NotesOf(in), SongPlays(song_, &tracks)), "");
  EXPECT_EQ(tracks, 2);
  // Each track holds one channel.
  nv::ScopedFakePlatform platform;
  nv::ResetSongGlobals();
  ASSERT_EQ(nv::LoadSong(song_.c_str()), 0);
  std::vector<int> channels;
  for (int t = 0; t < nv::VoiceCount(); ++t)
    channels.push_back(nv::VoiceByIndex(t, nullptr)->channel);
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels, (std::vector<int>{1, 2}));
  nv::CloseSong();
  nv::ResetSongGlobals();
}

// The Punch In/Out dialog driven as a user would: measures 2 to 4 of the new song (two
// seconds each at 120 bpm) are all the recording keeps.
TEST_F(RecordingWin, PunchKeepsTheMeasuresSetInItsDialog) {
  const std::string input = Excerpt("018_lc6629619.human.mid", 8, "nv_rec_punch.mid");
  ASSERT_FALSE(input.empty());
  std::vector<corbit::TimedInput> in;
  ASSERT_TRUE(corbit::LoadInputFile(input, &in));
  auto setPunch = [&] {
    program_.Command(125);
    HWND dialog = nullptr;
    for (int i = 0; i < 100 && !dialog; ++i) {
      dialog = FindWindowA(nullptr, "Punch In/Out");
      if (!dialog) Sleep(50);
    }
    if (!dialog) return false;
    SendMessageA(GetDlgItem(dialog, 40), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(GetDlgItem(dialog, 41), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2"));
    SendMessageA(GetDlgItem(dialog, 42), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("4"));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(50);
    return !IsWindow(dialog);
  };
  ASSERT_TRUE(RecordInto(input, 8, setPunch));
  int tracks = 0;
  const std::vector<PlayedNote> saved = SongPlays(song_, &tracks);
  // Notes well inside the range are kept; nothing from outside it (edges: the tolerance and
  // the timing of delivery decide).
  std::vector<PlayedNote> inside;
  for (const PlayedNote& n : NotesOf(in))
    if (n.ms > 2000 + 80 && n.ms < 6000 - 80) inside.push_back(n);
  ASSERT_GT(inside.size(), 5u);
  size_t found = 0;
  for (const PlayedNote& n : inside)
    for (const PlayedNote& s : saved)
      if (s.pitch == n.pitch && s.velocity == n.velocity && std::fabs(s.ms - n.ms) < 16) {
        ++found;
        break;
      }
  EXPECT_EQ(found, inside.size());
  for (const PlayedNote& s : saved) {
    EXPECT_GT(s.ms, 2000 - 80) << "pitch " << s.pitch;
    EXPECT_LT(s.ms, 6000 + 80) << "pitch " << s.pitch;
  }
}

// Forty seconds of two-handed playing on two channels into two tracks: the Score View draws
// and notates while notes are held, bars are added all the way.
TEST_F(RecordingWin, FortySecondsOfTwoChannelsKeepEveryNote) {
  settings_.Set("Options", "SplitByChannel", "1");
  const std::string input = Excerpt("002_lc6629787.human.mid", 40, "nv_rec_long.mid");
  ASSERT_FALSE(input.empty());
  std::vector<corbit::TimedInput> in;
  ASSERT_TRUE(corbit::LoadInputFile(input, &in));
  ASSERT_GT(NotesOf(in).size(), 300u);
  ASSERT_TRUE(RecordInto(input, 40));
  int tracks = 0;
  EXPECT_EQ(Compare(NotesOf(in), SongPlays(song_, &tracks)), "");
  EXPECT_EQ(tracks, 2);
}

TEST_F(RecordingWin, StepRecordingEntersKeysAndChordsStepByStep) {
  // C4 alone, then E4 and G4 held together (one chord), then D4: three steps of equal length.
  Track t;
  t.Tempo(0, 500000);
  t.At(0, {0x90, 60, 90}).At(48, {0x80, 60, 40});
  t.At(96, {0x90, 64, 80}).At(100, {0x90, 67, 70}).At(150, {0x80, 64, 0}).At(160, {0x80, 67, 0});
  t.At(192, {0x90, 62, 100}).At(240, {0x80, 62, 0}).End(260);
  const std::string input = nvtest::TempFile("nv_step_input.mid");
  const Bytes file = Smf(0, 96, {t});
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(NewSongFile(song_));
  SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE_INPUT", input.c_str());
  ASSERT_TRUE(program_.Start(song_, capture_));
  const FILETIME before = WriteTime(song_);
  program_.Command(407);  // Step record
  Sleep(2500);
  program_.SaveAndClose(song_, before);

  int tracks = 0;
  std::vector<PlayedNote> notes = SongPlays(song_, &tracks);
  ASSERT_EQ(notes.size(), 4u);
  std::stable_sort(notes.begin(), notes.end(), [](const PlayedNote& a, const PlayedNote& b) {
    return a.ms < b.ms || (a.ms == b.ms && a.pitch < b.pitch);
  });
  EXPECT_EQ(notes[0].pitch, 60);
  EXPECT_EQ(notes[1].pitch, 64);
  EXPECT_EQ(notes[2].pitch, 67);
  EXPECT_EQ(notes[3].pitch, 62);
  const double step = notes[1].ms - notes[0].ms;
  EXPECT_GT(step, 50.0);
  EXPECT_NEAR(notes[2].ms, notes[1].ms, 1.0) << "the chord's notes start together";
  EXPECT_NEAR(notes[3].ms - notes[2].ms, step, 1.0) << "a chord is one step";
  EXPECT_EQ(tracks, 1);
}

}  // namespace
