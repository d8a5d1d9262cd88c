// Song Lists in the whole program: a list given on the command line plays its songs in turn
// and then from the top, Save is refused meanwhile, and the start-up list offers itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "midi/midi_test_util.h"
#include "shell/win/program_harness.h"

namespace {

using nv::miditest::Bytes;
using nv::miditest::Smf;
using nv::miditest::Track;

constexpr int kPpq = 384;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Two bars at 240 bpm: eight quarter notes from `lowest` upwards, so each song has pitches
// of its own.
std::string ShortSong(const char* name, int lowest, std::vector<int>* pitches) {
  Track tempo, t1;
  tempo.TimeSig(0, 4, 2).Tempo(0, 250000);
  for (uint32_t beat = 0; beat < 8; ++beat) {
    const uint8_t pitch = static_cast<uint8_t>(lowest + beat);
    t1.At(beat * kPpq, {0x90, pitch, 90});
    t1.At(beat * kPpq + kPpq / 2, {0x80, pitch, 0});
    pitches->push_back(pitch);
  }
  const Bytes bytes = Smf(1, kPpq, {tempo, t1});
  const std::string path = nvtest::TempFile(name);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

struct BoxSearch {
  const char* text;
  DWORD process;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<BoxSearch*>(p);
  char cls[16], text[512];
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  GetClassNameA(w, cls, sizeof cls);
  if (process != s->process || lstrcmpA(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  if (!GetDlgItemTextA(w, 0xFFFF, text, sizeof text) || !std::strstr(text, s->text)) return TRUE;
  s->found = w;
  return FALSE;
}

// Waits for the program's message box showing `text` and answers it with `button`.
bool AnswerBox(DWORD process, const char* text, int button, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    BoxSearch s{text, process, nullptr};
    EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      PostMessageA(s.found, WM_COMMAND, static_cast<WPARAM>(button), 0);
      return true;
    }
    Sleep(50);
  }
  return false;
}

DWORD ProcessOf(HWND w) {
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  return process;
}

class SongListPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Set("Drivers", "Enabled", "1");
    settings_.Set("Metronome", "Enabled", "0");
    settings_.Set("Options", "AutoRewind", "0");
  }
  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  std::string capture_ = nvtest::TempFile("nv_song_list_capture.txt");
};

TEST_F(SongListPlay, AListOnTheCommandLinePlaysItsSongsInTurnThenFromTheTop) {
  std::vector<int> songs[3];
  const std::string paths[3] = {ShortSong("nv_list_one.mid", 60, &songs[0]),
                                ShortSong("nv_list_two.mid", 72, &songs[1]),
                                ShortSong("nv_list_three.mid", 84, &songs[2])};
  const std::string list = nvtest::TempFile("nv_three.lst");
  WriteFile(list, paths[0] + "\r\n" + paths[1] + "\r\n" + paths[2]);
  std::vector<int> expected;
  for (int s : {0, 1, 2, 0}) expected.insert(expected.end(), songs[s].begin(), songs[s].end());

  ASSERT_TRUE(program_.Start(list, capture_));
  ASSERT_TRUE(program_.WaitPlayDown(10000)) << "the list starts its first song by itself";
  // Save is refused while the list plays (the song plays on behind the message).
  program_.Command(102);
  EXPECT_TRUE(
      AnswerBox(ProcessOf(program_.main()), "File Save disabled during Song List Play.", IDOK));
  size_t heard = 0;
  for (int waited = 0; waited < 40000 && heard < expected.size(); waited += 100) {
    Sleep(100);
    heard = nvtest::NoteOns(program_.Capture()).size();
  }
  program_.Command(402);  // Stop ends the list
  ASSERT_TRUE(program_.WaitPlayUp(5000));
  program_.Close();

  std::vector<int> played;
  for (const nvtest::NoteOn& n : nvtest::NoteOns(program_.Capture())) played.push_back(n.pitch);
  ASSERT_GE(played.size(), expected.size());
  played.resize(expected.size());
  EXPECT_EQ(played, expected) << "song 1, 2, 3, then 1 again, every note once in order";
  for (const std::string& p : paths) DeleteFileA(p.c_str());
  DeleteFileA(list.c_str());
}

// Started without a document in a folder holding "SONGLIST.TXT" whose first song is
// missing: the list is offered, and playing it stops at once with its message.
TEST_F(SongListPlay, TheStartUpListIsOfferedAndAMissingFirstSongStopsIt) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "nv_startup_list";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string list = folder + "\\SONGLIST.TXT";
  WriteFile(list, folder + "\\missing.sng\r\n" + folder + "\\also_missing.mid");

  std::string cmd(1, '"');
  cmd.append(nvtest::ProgramFolder()).append("norvane32.exe\"");
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back('\0');
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const std::string capture = nvtest::TempFile("nv_startup_list_capture.txt");
  SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE", capture.c_str());
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      folder.c_str(), &si, &pi);
  SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE", nullptr);
  ASSERT_TRUE(started);
  EXPECT_TRUE(AnswerBox(pi.dwProcessId, "A song list was found", IDOK, 20000));
  EXPECT_TRUE(AnswerBox(pi.dwProcessId, "Invalid File Name found in Song List.", IDOK));
  // The program goes on without a list: closing it asks nothing more.
  HWND main = nullptr;
  for (int i = 0; i < 100 && !main; ++i) {
    main = FindWindowA("Kelvaro", nullptr);
    if (!main || ProcessOf(main) != pi.dwProcessId) main = nullptr, Sleep(50);
  }
  ASSERT_NE(main, nullptr);
  PostMessageA(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    ADD_FAILURE() << "the program did not close";
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DeleteFileA(list.c_str());
  DeleteFileA(capture.c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
