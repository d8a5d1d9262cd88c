// The Create Song List dialog driven through its controls from a second thread (the dialog
// is modal on the program's thread): lists of the Song List directory, a damaged list, adding
// and removing songs, saving, and playing a list from it.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "files/song_list.h"
#include "midi/midi_test_util.h"
#include "sequencer/transport.h"
#include "shell/profile_store.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/shell_state.h"

namespace nv {
namespace {

using miditest::Bytes;
using miditest::Smf;
using miditest::Track;

// Control ids of the Create Song List dialog; command 193 on the main window opens it.
enum { kCombo = 1110, kNew = 1111, kSongs = 1113, kAdd = 1114, kRemove = 1115, kPlay = 1118 };

int NoEngine(HWND) {
  return 0;
}
int QuietEngine(const SequencerRequest&) {
  return 0;
}

// The visible top-level dialog of this process with `caption` (nullptr: any caption) that
// has control `id`.
HWND WaitDialog(const char* caption, int id) {
  // The search is retried up to 200 times, 25 ms apart, which is about five seconds. Each pass
  // walks the top-level dialogs one after another and keeps one only if it belongs to this
  // process, is visible and holds control id. This skips the file dialogs and the dialogs of other
  // processes.
  for (int i = 0; i < 200; ++i) {
    HWND d = nullptr;
    while ((d = FindWindowExA(nullptr, d, "#32770", caption))) {
      DWORD owner = 0;
      GetWindowThreadProcessId(d, &owner);
      if (owner == GetCurrentProcessId() && IsWindowVisible(d) && GetDlgItem(d, id)) return d;
    }
    Sleep(25);
  }
  return nullptr;
}

std::string Text(HWND w) {
  // The buffer starts empty, so a failed read gives "".
  char s[256] = "";
  GetWindowTextA(w, s, sizeof s);
  return s;
}

class SongListDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetSettings();
    SetMessageHooks(&messages);
    SetMachineHooks(&machine);
    SetProfileStore(&store);
    // The stored Enabled value counts as a chosen driver, which the Play button needs.
    store.Write("norvane.ini", "Drivers", "Enabled", "1");  // a driver chosen: lists can play
    Shell().hooks.startSequencer = NoEngine;
    Shell().hooks.changeState = QuietEngine;
    Shell().hooks.noLogo = true;
    Shell().hooks.keepPlatformHooks = true;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir = std::string(temp) + "nv_list_dialog";
    CreateDirectoryA(dir.c_str(), nullptr);
    Track tempo, t1;
    // 500000 µs a quarter at 384 ticks a quarter: the one note lasts 384 ticks, half a second.
    tempo.TimeSig(0, 4, 2).Tempo(0, 500000);
    t1.At(0, {0x90, 60, 90}).At(384, {0x80, 60, 0});
    const Bytes midi = Smf(1, 384, {tempo, t1});
    for (const char* n : {"\\first.mid", "\\second.mid"}) {
      songs.push_back(dir + n);
      std::ofstream(songs.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(midi.data()),
                 static_cast<std::streamsize>(midi.size()));
    }
    Write("a.lst", songs[0] + "\r\n" + songs[1]);
    // The explicit length keeps the NUL after the CRLF, which a plain literal would cut off; the
    // NUL makes bad.lst the damaged list.
    Write("bad.lst", songs[0] + std::string("\r\n\0", 3) + songs[1]);
    main = InitApplication(GetModuleHandleA(nullptr), nullptr, SW_SHOWNORMAL, 'x');
    ASSERT_NE(main, nullptr);
    TheSettings().songlistDir = dir;
  }
  void TearDown() override {
    // A list started by the play test is stopped before the application is taken down.
    StopSongList();
    FinishApplication();
    ResetShellState();
    ResetPlatformHooks();
    SetProfileStore(nullptr);
    ResetSettings();
    // Every file any test can create is deleted, c.lst included; RemoveDirectoryA succeeds only on
    // an empty folder.
    for (const char* n : {"\\a.lst", "\\bad.lst", "\\first.mid", "\\second.mid", "\\c.lst"})
      DeleteFileA((dir + n).c_str());
    RemoveDirectoryA(dir.c_str());
  }
  void Write(const char* name, const std::string& bytes) {
    std::ofstream(dir + "\\" + name, std::ios::binary) << bytes;
  }
  bool Exists(const char* name) {
    return GetFileAttributesA((dir + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Runs command 193; `drive` works the dialog from a second thread and must close it.
  void WithDialog(const std::function<void(HWND)>& drive) {
    std::atomic<bool> found{false};
    // Command 193 runs the modal dialog inside SendMessageA on this thread, so the driving has to
    // happen on another thread. If drive leaves the dialog open, the thread posts IDCANCEL so that
    // SendMessageA returns and join cannot hang. If no dialog shows, found stays false.
    std::thread t([&] {
      HWND d = WaitDialog("Create Song List", kCombo);
      if (!d) return;
      found = true;
      drive(d);
      if (IsWindow(d)) PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    SendMessageA(main, WM_COMMAND, 193, 0);
    t.join();
    ASSERT_TRUE(found) << "the dialog did not open";
  }
  // Clicks `button` (without waiting) and answers the file dialog it opens with `name`.
  static bool ClickForFile(HWND d, int button, const std::string& name) {
    // The click is posted, not sent, because the button opens a modal file dialog that would block
    // this thread until it closed.
    PostMessageA(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, button)));
    HWND open = nullptr;
    for (int i = 0; i < 200 && !open; ++i) {
      HWND w = nullptr;
      while ((w = FindWindowExA(nullptr, w, "#32770", nullptr)))
        if (w != d && IsWindowVisible(w) && (GetDlgItem(w, 0x47c) || GetDlgItem(w, 0x480)))
          open = w;
      if (!open) Sleep(25);
    }
    if (!open) return false;
    HWND edit = GetDlgItem(open, 0x47c) ? GetDlgItem(open, 0x47c) : GetDlgItem(open, 0x480);
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    PostMessageA(open, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(open, IDOK)));
    // The loop waits up to five seconds for the file dialog to close and returns false if it is
    // still open.
    for (int i = 0; i < 200 && IsWindow(open); ++i) Sleep(25);
    return !IsWindow(open);
  }
  static void Press(HWND d, int id) {
    // Sent, so the command is fully handled before the checks that follow.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
  }

  RecordingMessages messages;
  FakeMachine machine;
  MemoryProfileStore store;
  std::string dir;
  std::vector<std::string> songs;
  HWND main = nullptr;
};

TEST_F(SongListDialog, OpensOnTheFirstListAndRefusesADamagedOne) {
  WithDialog([&](HWND d) {
    HWND combo = GetDlgItem(d, kCombo), box = GetDlgItem(d, kSongs);
    // The combo holds both .lst files with a.lst selected. Each list-box entry is the upper-case
    // file name, a tab, then the full path in parentheses.
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0) << "a.lst first";
    ASSERT_EQ(SendMessageA(box, LB_GETCOUNT, 0, 0), 2);
    char entry[512] = "";
    SendMessageA(box, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(entry));
    std::string upper = songs[0];
    CharUpperA(upper.data());
    EXPECT_EQ(std::string(entry), "FIRST.MID\t(" + upper + ")");
    EXPECT_GT(SendMessageA(box, LB_GETHORIZONTALEXTENT, 0, 0), 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kPlay)));
    EXPECT_EQ(Text(GetDlgItem(d, IDOK)), "OK");

    SendMessageA(combo, CB_SETCURSEL, 1, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is sent by hand; bad.lst then
    // reports kStrInvalidListFile and disables the combo and Play.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(kCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(messages.Shown(), std::vector<int>{kStrInvalidListFile});
    EXPECT_FALSE(IsWindowEnabled(combo));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kPlay)));
  });
}

TEST_F(SongListDialog, RemovingEverySongAndSavingDeletesTheList) {
  WithDialog([&](HWND d) {
    HWND box = GetDlgItem(d, kSongs);
    // With index -1, LB_SETSEL selects every item of this multiple-selection list box.
    SendMessageA(box, LB_SETSEL, TRUE, -1);
    Press(d, kRemove);
    EXPECT_EQ(SendMessageA(box, LB_GETCOUNT, 0, 0), 0);
    // An unsaved change turns OK into Sa&ve and disables the combo, New and Play until the list is
    // saved.
    EXPECT_EQ(Text(GetDlgItem(d, IDOK)), "Sa&ve");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kCombo)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kNew)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kPlay)));
    Press(d, kPlay);  // refused while unsaved
    EXPECT_TRUE(IsWindow(d));
    // Saving a list with no songs deletes a.lst, while the combo keeps its two names.
    Press(d, IDOK);  // saves
    EXPECT_FALSE(Exists("a.lst"));
    EXPECT_EQ(Text(GetDlgItem(d, IDOK)), "OK");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kCombo)));
    EXPECT_EQ(SendMessageA(GetDlgItem(d, kCombo), CB_GETCOUNT, 0, 0), 2)
        << "the name stays until the dialog opens again";
    // With nothing unsaved, OK ends the dialog; the loop allows up to two seconds for it to close.
    Press(d, IDOK);  // ends the dialog
    for (int i = 0; i < 100 && IsWindow(d); ++i) Sleep(20);
    EXPECT_FALSE(IsWindow(d));
  });
  EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(SongListDialog, AddedSongIsSavedAsItsFullPath) {
  // a.lst is rewritten to hold only the first song, so the add gives a count of 2.
  Write("a.lst", songs[0]);
  WithDialog([&](HWND d) {
    ASSERT_TRUE(ClickForFile(d, kAdd, songs[1])) << "no file dialog";
    // ClickForFile returns once the file dialog closes, which can come before the list box is
    // updated, so the count is polled for up to five seconds.
    for (int i = 0; i < 200 && SendDlgItemMessageA(d, kSongs, LB_GETCOUNT, 0, 0) < 2; ++i)
      Sleep(25);
    ASSERT_EQ(SendDlgItemMessageA(d, kSongs, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(Text(GetDlgItem(d, IDOK)), "Sa&ve");
    Press(d, IDOK);
  });
  std::string text;
  ASSERT_EQ(ReadSongListFile(dir + "\\a.lst", &text), kListOk);
  std::string both = songs[0] + "\r\n" + songs[1];
  CharUpperA(both.data());  // the dialog keeps its paths in upper case
  EXPECT_EQ(text, both);
  char folder[MAX_PATH];
  lstrcpynA(folder, songs[1].c_str(), MAX_PATH);
  *strrchr(folder, '\\') = '\0';
  EXPECT_EQ(lstrcmpiA(TheSettings().currentSongDir.c_str(), folder), 0);
}

TEST_F(SongListDialog, NewListGetsItsExtensionAndIsWrittenOnSave) {
  WithDialog([&](HWND d) {
    // The name "C" becomes "c.lst" in the combo as a new, empty, unsaved list.
    ASSERT_TRUE(ClickForFile(d, kNew, "C"));
    HWND combo = GetDlgItem(d, kCombo);
    for (int i = 0; i < 100 && SendMessageA(combo, CB_GETCOUNT, 0, 0) < 3; ++i) Sleep(20);
    ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
    char name[64] = "";
    SendMessageA(combo, CB_GETLBTEXT, SendMessageA(combo, CB_GETCURSEL, 0, 0),
                 reinterpret_cast<LPARAM>(name));
    EXPECT_STREQ(name, "c.lst");
    EXPECT_EQ(SendDlgItemMessageA(d, kSongs, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Text(GetDlgItem(d, IDOK)), "Sa&ve");
    ASSERT_TRUE(ClickForFile(d, kAdd, songs[0]));
    Press(d, IDOK);
    // Play is enabled again once the new list is saved.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kPlay)));
  });
  std::string text;
  ASSERT_EQ(ReadSongListFile(dir + "\\c.lst", &text), kListOk);
  std::string first = songs[0];
  CharUpperA(first.data());
  EXPECT_EQ(text, first);
}

TEST_F(SongListDialog, PlayStartsTheListAndSaveIsRefusedUntilStop) {
  // Play starts a.lst; the current song is then the first song's path in upper case.
  WithDialog([&](HWND d) { Press(d, kPlay); });
  ASSERT_TRUE(SongListPlaying());
  std::string upper = songs[0];
  CharUpperA(upper.data());
  EXPECT_EQ(Shell().songPath, upper);
  EXPECT_TRUE(Transport().playing);
  // Command 102 is Save: while the list plays it only shows kStrSaveDuringList, and menu item 103
  // is greyed.
  SendMessageA(main, WM_COMMAND, 102, 0);  // Save
  EXPECT_EQ(messages.Shown(), std::vector<int>{kStrSaveDuringList});
  EXPECT_EQ(GetMenuState(Shell().menu, 103, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED))
      << "Save As is greyed while the list plays";
  // Stop ends the song list.
  TransportCommand(kCodeStop);
  EXPECT_FALSE(SongListPlaying());
}

}  // namespace
}  // namespace nv
