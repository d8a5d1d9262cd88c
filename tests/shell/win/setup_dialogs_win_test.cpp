// The MIDI Drivers Setup dialog at the first start: norvane32.exe without a settings file
// and without the capture port (so with no usable MIDI output under Wine) opens the dialog
// before its views; Cancel and OK both leave the program running without a MIDI interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "shell/win/program_harness.h"

namespace {

struct BoxSearch {
  std::string text;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<BoxSearch*>(p);
  char cls[16], text[512];
  GetClassNameA(w, cls, sizeof cls);
  if (lstrcmpA(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  if (!GetDlgItemTextA(w, 0xFFFF, text, sizeof text)) return TRUE;
  if (std::string(text).find(s->text) == std::string::npos) return TRUE;
  s->found = w;
  return FALSE;
}

// A message box of the program showing `text`, waited for.
HWND WaitBox(const std::string& text, int ms = 8000) {
  for (int waited = 0; waited < ms; waited += 25) {
    BoxSearch s{text, nullptr};
    EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    Sleep(25);
  }
  return nullptr;
}

// A window once it shows (a dialog's controls are set up by then).
HWND WaitWindow(const char* cls, const char* caption, int ms = 15000) {
  for (int waited = 0; waited < ms; waited += 25) {
    HWND w = FindWindowA(cls, caption);
    if (w && IsWindowVisible(w)) return w;
    Sleep(25);
  }
  return nullptr;
}

class FirstStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, MAX_PATH);
    ini_ = std::string(dir) + "\\norvane.ini";
    kept_ = ini_ + ".first-start";
    DeleteFileA(kept_.c_str());
    hadIni_ = MoveFileA(ini_.c_str(), kept_.c_str()) != 0;
  }
  void TearDown() override {
    if (pi_.hProcess) {
      if (HWND main = FindWindowA("Kelvaro", nullptr)) PostMessageA(main, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(pi_.hProcess, 15000) != WAIT_OBJECT_0)
        TerminateProcess(pi_.hProcess, 1);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
    DeleteFileA(ini_.c_str());
    if (hadIni_) MoveFileA(kept_.c_str(), ini_.c_str());
  }

  // Starts the program with no capture port.
  bool Start() {
    std::string cmd(1, '"');
    cmd.append(nvtest::ProgramFolder()).append("norvane32.exe\"");
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE", nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nvtest::ProgramFolder().c_str(), &si, &pi_) != 0;
  }
  // The start-up goes on to its views and message loop.
  bool Running() {
    HWND main = WaitWindow("Kelvaro", nullptr);
    if (!main) return false;
    HWND deck = nullptr;
    for (int i = 0; i < 400 && !deck; ++i) {
      deck = FindWindowExA(main, nullptr, "mustapedeck", nullptr);
      if (!deck) Sleep(25);
    }
    DWORD_PTR r = 0;
    return deck && SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &r);
  }
  // Play finds no MIDI interface to play on.
  void PlayShowsNoDriver(HWND main) {
    PostMessageA(main, WM_COMMAND, 405, 0);
    HWND box = WaitBox("without a MIDI Driver");
    ASSERT_NE(box, nullptr) << "Play should report that there is no MIDI driver";
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }

  std::string ini_, kept_;
  bool hadIni_ = false;
  PROCESS_INFORMATION pi_ = {};
};

TEST_F(FirstStart, CancelGoesOnWithoutAMidiInterface) {
  ASSERT_TRUE(Start());
  HWND dialog = WaitWindow("#32770", "MIDI Drivers Setup");
  ASSERT_NE(dialog, nullptr) << "start-up without a driver opens the MIDI Drivers dialog";
  EXPECT_EQ(SendMessageA(GetDlgItem(dialog, 1007), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 803)));
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  HWND box = WaitBox("Starting software with no MIDI interface.");
  ASSERT_NE(box, nullptr);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(Running());
  HWND main = FindWindowA("Kelvaro", nullptr);
  PlayShowsNoDriver(main);
  // The box took the activation, so the program released its MIDI devices; closing it
  // then ends it without an error about the engine.
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(pi_.hProcess, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitBox("not initialized", 100), nullptr);
}

TEST_F(FirstStart, OkWithoutOutputDevicesGoesOnWithoutAMidiInterface) {
  ASSERT_TRUE(Start());
  HWND dialog = WaitWindow("#32770", "MIDI Drivers Setup");
  ASSERT_NE(dialog, nullptr);
  // "No Drivers" disables the mapper choices; the multimedia drivers enable them again.
  SendMessageA(GetDlgItem(dialog, 1009), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 803)));
  SendMessageA(GetDlgItem(dialog, 1007), BM_CLICK, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 803)));
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  HWND box = WaitBox("No Multimedia devices defined.");
  ASSERT_NE(box, nullptr);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(Running());
}

}  // namespace
