// The settings file through the real private-profile functions, and a field error in a
// real dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "base/platform.h"
#include "shell/dialog_fields.h"
#include "shell/settings.h"
#include "shell/win/dialog_win.h"
#include "shell/win/profile_store_win.h"

namespace nv {
namespace {

// The private-profile functions resolve a bare file name such as "norvane.ini" in the Windows
// directory, so this is the file that SaveSettings and the raw API calls below both reach.
std::string IniPath() {
  char path[MAX_PATH];
  GetWindowsDirectoryA(path, MAX_PATH);
  return std::string(path) + "\\norvane.ini";
}

class RealIni : public ::testing::Test {
 protected:
  // Deleting first makes every test start with no settings file, so SettingsFileExists is false
  // and LoadSettings takes its no-file path.
  void SetUp() override {
    DeleteFileA(IniPath().c_str());
    SetProfileStore(&store);
    ResetSettings();
  }
  // The file is deleted last so values written here are not read by a later test.
  void TearDown() override {
    SetProfileStore(nullptr);
    ResetSettings();
    DeleteFileA(IniPath().c_str());
  }
  PrivateProfileStore store;
};

TEST_F(RealIni, SaveWritesNorvaneIniInTheWindowsDirectoryAndLoadReadsItBack) {
  EXPECT_FALSE(SettingsFileExists());
  // With no file, LoadSettings leaves interfaceType at kInterfaceNoFile.
  LoadSettings();
  EXPECT_EQ(TheSettings().interfaceType, kInterfaceNoFile);
  TheSettings().autoRewind = false;
  TheSettings().pitchAccent = 61;
  TheSettings().mapperStatus = 1;
  SaveSettings();
  ASSERT_TRUE(SettingsFileExists());
  char text[64];
  // Reading back through the raw API with the bare name checks that the saved file sits where
  // IniPath points; mapperStatus 1 comes out as "Base" and false as "0".
  GetPrivateProfileStringA("Drivers", "Mapper", "", text, sizeof text, "norvane.ini");
  EXPECT_STREQ(text, "Base");
  GetPrivateProfileStringA("Options", "AutoRewind", "", text, sizeof text, "norvane.ini");
  EXPECT_STREQ(text, "0");
  GetPrivateProfileStringA("Options", "FilterSysEx", "absent", text, sizeof text, "norvane.ini");
  EXPECT_STREQ(text, "absent");  // defaults are not written

  // ResetSettings clears memory first, so every value checked next can only have come from the
  // file; a file being present is enough to give kInterfaceMultimedia.
  ResetSettings();
  LoadSettings();
  EXPECT_EQ(TheSettings().interfaceType, kInterfaceMultimedia);
  EXPECT_FALSE(TheSettings().autoRewind);
  EXPECT_EQ(TheSettings().pitchAccent, 61);
  EXPECT_EQ(TheSettings().mapperStatus, 1);

  int a, b;
  // A Position holding one number and no comma makes ReadSettingPair return 1.
  WritePrivateProfileStringA("ScoreWindow", "Position", "12", "norvane.ini");
  EXPECT_EQ(ReadSettingPair("norvane.ini", kSecScoreWindow, kKeyPosition, &a, &b), 1);
}

// An in-memory dialog template: one edit field (id 100) and one check box (id 101).
std::vector<WORD> DialogTemplate() {
  std::vector<WORD> t;
  // Each DWORD goes in as two words, low word first, the order DLGTEMPLATE expects.
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  auto text = [&](const wchar_t* s) {
    while (*s) t.push_back(*s++);
    t.push_back(0);
  };
  // DLGITEMTEMPLATE entries must start on a DWORD boundary, so the word count is padded to even
  // before each item.
  auto align = [&] {
    if (t.size() % 2) t.push_back(0);
  };
  dword(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME);
  dword(0);
  t.push_back(2);  // controls
  // x, y, cx and cy of the dialog, in dialog units.
  t.push_back(10), t.push_back(10), t.push_back(200), t.push_back(80);
  t.push_back(0), t.push_back(0);  // no menu, default class
  text(L"Field test");
  align();
  dword(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL);
  dword(0);
  // Position and size, then control id 100.
  t.push_back(10), t.push_back(10), t.push_back(80), t.push_back(14), t.push_back(100);
  // 0xFFFF followed by a class atom selects a predefined class; 0x0081 is Edit.
  t.push_back(0xFFFF), t.push_back(0x0081);  // edit
  text(L"");
  // Zero bytes of creation data.
  t.push_back(0);
  align();
  dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX);
  dword(0);
  t.push_back(10), t.push_back(30), t.push_back(80), t.push_back(14), t.push_back(101);
  // 0x0080 is the predefined Button class.
  t.push_back(0xFFFF), t.push_back(0x0080);  // button
  text(L"Option");
  t.push_back(0);
  return t;
}

// Returning TRUE for WM_INITDIALOG lets the system set the default focus; every other message gets
// FALSE and the default dialog handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

TEST(RealDialog, FieldErrorFocusesTheFieldAndSelectsItsText) {
  std::vector<WORD> tmpl = DialogTemplate();
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                           reinterpret_cast<DLGTEMPLATE*>(tmpl.data()), nullptr,
                                           PlainDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  // Focus starts on the check box, so the later focus check proves ReadTempoField moved it.
  SetForegroundWindow(dialog);
  SetFocus(GetDlgItem(dialog, 101));
  // With "999", ReadTempoField returns 0, writes 0 to tempo and records message -15.
  SetDlgItemTextA(dialog, 100, "999");

  ScopedFakePlatform platform;
  Win32DialogFields fields(dialog);
  int tempo = -1;
  EXPECT_EQ(ReadTempoField(fields, 100, &tempo), 0);
  EXPECT_EQ(tempo, 0);
  EXPECT_EQ(platform.messages.Shown(), std::vector<int>{-15});
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 100));
  // Both are preset to 9, so 0 and 3 can only come from EM_GETSEL; 3 is the length of "999", so
  // the whole text is selected.
  DWORD start = 9, end = 9;
  SendDlgItemMessageA(dialog, 100, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                      reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u);

  // Typing into the field ticks its companion box.
  EXPECT_FALSE(IsDlgButtonChecked(dialog, 101));
  // EN_CHANGE from edit 100 ticks its companion box 101.
  TickBoxOnEdit(fields, EN_CHANGE, 100, 101);
  EXPECT_TRUE(IsDlgButtonChecked(dialog, 101));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace nv
