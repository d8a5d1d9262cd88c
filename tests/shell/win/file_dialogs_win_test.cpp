// New, Save As and Open through the real common dialogs, driven from a second thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/platform.h"
#include "shell/profile_store.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/shell_state.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Checks a New, Save As, New, Open round trip through the real common file dialogs. A helper
// thread polls for a visible dialog of this process, types the fixture's path into its name box
// and posts OK, while the main thread blocks in the command that opened it. DialogDriver is the
// shared state: path is set before the thread starts, done is set by the main thread once the
// command returns and stops the polling, and found reports whether any dialog was answered. SetUp
// resets the shell and installs fake hooks and a memory profile store; TearDown undoes them and
// removes the temporary song.
struct DialogDriver {
  std::string path;
  std::atomic<bool> done{false};
  std::atomic<bool> found{false};
};

// Waits for the file dialog of this process, types the path and presses OK.
void DriveFileDialog(DialogDriver* d) {
  const DWORD pid = GetCurrentProcessId();
  // At most 400 rounds of 50 ms, about twenty seconds, ending early once done is set.
  for (int i = 0; i < 400 && !d->done; ++i) {
    HWND dlg = nullptr;
    while ((dlg = FindWindowExA(nullptr, dlg, "#32770", nullptr))) {
      DWORD owner = 0;
      GetWindowThreadProcessId(dlg, &owner);
      if (owner != pid || !IsWindowVisible(dlg)) continue;
      HWND name = GetDlgItem(dlg, 0x47c);  // the name combo box of the explorer style
      if (!name) name = GetDlgItem(dlg, 0x480);
      if (!name) continue;
      SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(d->path.c_str()));
      d->found = true;
      // Posting returns at once, so this thread never waits on the dialog's own processing before
      // it exits.
      PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
      return;
    }
    Sleep(50);
  }
}

int NoEngine(HWND) { return 0; }

class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetSettings();
    SetMessageHooks(&messages);
    SetMachineHooks(&machine);
    SetProfileStore(&store);
    store.Write("norvane.ini", "Drivers", "Enabled", "0");
    Shell().hooks.startSequencer = NoEngine;
    Shell().hooks.noLogo = true;
    Shell().hooks.keepPlatformHooks = true;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path = std::string(temp) + "nv_roundtrip.sng";
    // Deleted first so the attribute check after Save As shows this run created the file.
    DeleteFileA(path.c_str());
  }
  void TearDown() override {
    FinishApplication();
    ResetShellState();
    ResetPlatformHooks();
    SetProfileStore(nullptr);
    ResetSettings();
    CloseSong();
    DeleteFileA(path.c_str());
  }
  // Sends a command whose dialog the driver answers with `path`.
  bool CommandWithDialog(HWND main, int command) {
    DialogDriver driver;
    driver.path = path;
    std::thread t(DriveFileDialog, &driver);
    // SendMessageA returns only after the command handler, and so the modal dialog, has finished.
    SendMessageA(main, WM_COMMAND, command, 0);
    driver.done = true;
    // The driver lives on this stack frame, so the thread must end before it goes out of scope.
    t.join();
    return driver.found;
  }
  RecordingMessages messages;
  FakeMachine machine;
  MemoryProfileStore store;
  std::string path;
};

TEST_F(FileDialogs, NewSaveAsOpenRoundTrip) {
  HWND main = InitApplication(GetModuleHandleA(nullptr), nullptr, SW_SHOWNORMAL, 'x');
  ASSERT_NE(main, nullptr);
  SendMessageA(main, WM_COMMAND, 100, 0);  // New
  ASSERT_GE(VoiceCount(), 1);
  ASSERT_TRUE(CommandWithDialog(main, 103));  // Save As
  EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Shell().songPath, path);
  char title[128];
  GetWindowTextA(main, title, sizeof title);
  EXPECT_NE(std::string(title).find("nv_roundtrip.sng"), std::string::npos) << title;

  // Clearing songPath here means the later equality can only come from the Open dialog.
  SendMessageA(main, WM_COMMAND, 100, 0);  // New: untitled again
  EXPECT_TRUE(Shell().songPath.empty());
  ASSERT_TRUE(CommandWithDialog(main, 101));  // Open
  EXPECT_EQ(Shell().songPath, path);
  EXPECT_GE(VoiceCount(), 1);
  EXPECT_TRUE(messages.Shown().empty());
}

}  // namespace
}  // namespace nv
