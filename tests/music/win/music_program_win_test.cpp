// A music operation through the whole program: norvane32.exe opens a MIDI file, the Transpose
// command is posted to its main window as the menu sends it, the dialog is filled in and
// confirmed, and what the engine then plays on the capture port is checked, before and after
// Undo.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "midi/midi_test_util.h"
#include "shell/win/program_harness.h"

namespace {

using nv::miditest::Smf;
using nv::miditest::Track;

// The first visible dialog of the program with this caption (0 when none within the time).
HWND WaitForDialog(const char* caption, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    // Shown once its WM_INITDIALOG has filled the fields, which must not overwrite ours.
    HWND d = FindWindowA("#32770", caption);
    if (d && IsWindowVisible(d)) return d;
    Sleep(50);
  }
  return nullptr;
}

TEST(MusicInTheProgram, TransposeFromTheMenuChangesWhatPlaysAndUndoTakesItBack) {
  nvtest::SettingsOverride settings;
  settings.Set("Drivers", "Enabled", "1");
  settings.Set("Metronome", "Enabled", "0");
  settings.Set("Options", "AutoRewind", "1");  // back to the start for the second play
  const std::string song = nvtest::TempFile("nv_music_transpose.mid");
  const std::string capture = nvtest::TempFile("nv_music_capture.txt");
  Track tempo, notes;
  tempo.TimeSig(0, 4, 2).Tempo(0, 250000);
  notes.At(0, {0x90, 60, 100})
      .At(384, {0x80, 60, 0})
      .At(384, {0x90, 64, 100})
      .At(768, {0x80, 64, 0});
  {
    const auto bytes = Smf(1, 384, {tempo, notes});
    std::ofstream out(song, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  nvtest::Program program;
  ASSERT_TRUE(program.Start(song, capture));
  program.Command(178);  // Music > Transpose...
  HWND dialog = WaitForDialog("Transpose", 10000);
  ASSERT_NE(dialog, nullptr) << "the Transpose dialog did not open";
  SetDlgItemTextA(dialog, 390, "0");
  SetDlgItemTextA(dialog, 391, "3");
  DWORD_PTR r = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0, SMTO_BLOCK, 10000, &r);
  for (int waited = 0; waited < 5000 && IsWindow(dialog); waited += 50) Sleep(50);
  ASSERT_FALSE(IsWindow(dialog)) << "the dialog stayed open";
  program.Command(405);  // play
  ASSERT_TRUE(program.WaitPlayDown(5000));
  ASSERT_TRUE(program.WaitPlayUp(10000));
  program.Command(116);  // Undo: the transposition goes
  program.Command(405);
  ASSERT_TRUE(program.WaitPlayDown(5000));
  ASSERT_TRUE(program.WaitPlayUp(10000));
  // Closing asks whether to save the changed song: No.
  PostMessageA(program.main(), WM_CLOSE, 0, 0);
  for (int waited = 0; waited < 5000; waited += 50) {
    HWND box = FindWindowA("#32770", nullptr);
    if (box && GetDlgItem(box, IDNO)) {
      PostMessageA(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
      break;
    }
    Sleep(50);
  }
  program.Close();
  std::vector<int> pitches;
  for (const nvtest::NoteOn& n : nvtest::NoteOns(program.Capture())) pitches.push_back(n.pitch);
  EXPECT_EQ(pitches, (std::vector<int>{63, 67, 60, 64}));
  DeleteFileA(song.c_str());
}

}  // namespace
