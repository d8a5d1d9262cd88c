// Start-up, the main window and the view layout, run in this process with the engine and
// the user's answers replaced.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "files/song_file.h"
#include "prenta/prenta.h"
#include "prenta/tc_model.h"
#include "shell/profile_store.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/view_layout.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

int g_startResult = 0;
int g_startCalls = 0;
int g_driversDialogs = 0;
int g_uninstalls = 0;
std::vector<std::string> g_opened;

int FakeStart(HWND) {
  ++g_startCalls;
  return g_startResult;
}
void FakeDriversDialog(HWND) { ++g_driversDialogs; }
std::vector<uint16_t> g_commands;
int FakeChangeState(const SequencerRequest& r) {
  g_commands.push_back(r.command);
  return 0;
}
int FakeUninstall() { return ++g_uninstalls, 0; }
int FakeOpen(const char* path) {
  g_opened.push_back(path);
  PostMessageA(Shell().main, WM_CLOSE, 0, 0);  // ends the run once the document was opened
  return 0;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    g_startResult = 0;
    g_startCalls = g_driversDialogs = g_uninstalls = 0;
    g_opened.clear();
    ResetShellState();
    ResetSettings();
    SetMessageHooks(&messages);
    SetMachineHooks(&machine);
    SetProfileStore(&store);
    store.Write("norvane.ini", "Drivers", "Enabled", "1");  // a settings file exists
    store.Write("norvane.ini", "Drivers", "Mapper", "None");
    ShellHooks& h = Shell().hooks;
    h.startSequencer = FakeStart;
    h.changeState = FakeChangeState;
    g_commands.clear();
    h.midiDriversDialog = FakeDriversDialog;
    h.uninstall = FakeUninstall;
    h.openDocument = FakeOpen;
    h.noLogo = true;
    h.keepPlatformHooks = true;
  }
  void TearDown() override {
    FinishApplication();
    ResetShellState();
    ResetPlatformHooks();
    SetProfileStore(nullptr);
    ResetSettings();
    CloseSong();
  }
  HWND Start(const char* firstChar = "") {
    return InitApplication(GetModuleHandleA(nullptr), nullptr, SW_SHOWNORMAL, firstChar[0]);
  }
  RecordingMessages messages;
  FakeMachine machine;
  MemoryProfileStore store;
};

TEST_F(Startup, UninstallNeverMakesAWindow) {
  EXPECT_EQ(ProgramEntry(GetModuleHandleA(nullptr), "-u", SW_SHOWNORMAL), 0);
  EXPECT_EQ(g_uninstalls, 1);
  EXPECT_EQ(Shell().main, nullptr);
  EXPECT_EQ(FindWindowA("Kelvaro", nullptr), nullptr);
}

TEST_F(Startup, UnknownOptionIsReportedAndTheDocumentStillOpens) {
  ProgramEntry(GetModuleHandleA(nullptr), "-x song.sng", SW_SHOWNORMAL);
  EXPECT_EQ(g_opened, std::vector<std::string>{"song.sng"});
  const std::vector<int> shown = messages.Shown();
  EXPECT_NE(std::find(shown.begin(), shown.end(), 65448), shown.end());
}

TEST_F(Startup, LowMemoryWarnsOnlyWithoutACommandLine) {
  machine.memory = 300000;
  ASSERT_NE(Start("x"), nullptr);
  EXPECT_TRUE(messages.Shown().empty());
  FinishApplication();
  messages.Clear();
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(messages.Shown(), std::vector<int>{65452});
  FinishApplication();
  messages.Clear();
  machine.memory = 249999;
  EXPECT_EQ(Start(""), nullptr);
  EXPECT_EQ(messages.Shown(), std::vector<int>{65472});
}

TEST_F(Startup, EngineResultsAtStart) {
  g_startResult = -26;  // no MIDI input: tolerated silently
  ASSERT_NE(Start(), nullptr);
  EXPECT_TRUE(Shell().sequencerStarted);
  EXPECT_TRUE(messages.Shown().empty());
  EXPECT_EQ(g_driversDialogs, 0);
  // The configuration sequence starts with 0x200, then 0x300 and the two input filters.
  ASSERT_GE(g_commands.size(), 4u);
  EXPECT_EQ(g_commands[0], 0x200);
  EXPECT_EQ(g_commands[1], 0x300);
  FinishApplication();
  EXPECT_EQ(g_commands.back(), 0x8000);  // shut down at the end

  g_startResult = -21;  // not shown; no driver chosen from now on
  ASSERT_NE(Start(), nullptr);
  EXPECT_FALSE(Shell().sequencerStarted);
  EXPECT_TRUE(messages.Shown().empty());
  EXPECT_EQ(TheSettings().interfaceType, 6);
  EXPECT_EQ(g_driversDialogs, 1);
  FinishApplication();

  g_startResult = -20;  // shown, then the drivers dialog
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(messages.Shown(), std::vector<int>{-20});
  EXPECT_EQ(g_driversDialogs, 2);
}

// The engine's output ports come from the state it shares: the engine need not export a
// function for them.
TEST_F(Startup, TheEnginesOutputPortsComeFromItsSharedState) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string capture = std::string(dir) + "norvane_startup_ports.txt";
  _putenv(("NORVANE_MIDI_CAPTURE=" + capture).c_str());
  Shell().hooks.startSequencer = nullptr;  // the engine itself, playing into the capture file
  Shell().hooks.changeState = nullptr;
  ASSERT_NE(Start(), nullptr);
  EXPECT_TRUE(Shell().sequencerStarted);
  EXPECT_EQ(EngineOutputPortCount(), 1);
  FinishApplication();
  EXPECT_EQ(EngineOutputPortCount(), 0);
  _putenv("NORVANE_MIDI_CAPTURE=");
  std::remove(capture.c_str());
}

TEST_F(Startup, NoSettingsFileAsksForADriverInsteadOfStartingTheEngine) {
  store.RemoveFile("norvane.ini");
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(g_startCalls, 0);
  EXPECT_EQ(g_driversDialogs, 1);
}

TEST_F(Startup, ViewsMenuAndCloseWithUnsavedChanges) {
  HWND main = Start();
  ASSERT_NE(main, nullptr);
  char title[128];
  GetWindowTextA(main, title, sizeof title);
  EXPECT_STREQ(title, "Kelvaro\xAE Norvane");
  for (ViewId v : {kScoreView, kMixerView, kMidiListView, kTapeDeck})
    EXPECT_NE(Shell().views[v].window, nullptr) << v;
  EXPECT_TRUE(Shell().views[kScoreView].shown);
  EXPECT_FALSE(Shell().views[kMidiListView].shown);  // minimised by default
  HMENU menu = GetMenu(main);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(GetMenuState(menu, 140, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(menu, 150, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(menu, 105, MF_BYCOMMAND) & MF_GRAYED);  // Print
  EXPECT_FALSE(GetMenuState(menu, 99, MF_BYCOMMAND) & MF_GRAYED);   // Print Setup
  EXPECT_TRUE(GetMenuState(menu, 98, MF_BYCOMMAND) & MF_GRAYED);    // Send: not built
  EXPECT_FALSE(GetMenuState(menu, 179, MF_BYCOMMAND) & MF_GRAYED);  // Quantize
  EXPECT_FALSE(GetMenuState(menu, 100, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(menu, 126, MF_BYCOMMAND) & MF_CHECKED);  // Auto Rewind default on

  // The option toggles through the route list.
  SendMessageA(main, WM_COMMAND, 126, 0);
  EXPECT_FALSE(TheSettings().autoRewind);
  EXPECT_FALSE(GetMenuState(menu, 126, MF_BYCOMMAND) & MF_CHECKED);
  SendMessageA(main, WM_COMMAND, 404, 0);  // F4: no row, nothing happens

  // Window menu: a minimised view is restored and checked.
  SendMessageA(main, WM_COMMAND, 150, 0);
  EXPECT_TRUE(Shell().views[kMidiListView].shown);
  EXPECT_FALSE(IsIconic(Shell().views[kMidiListView].window));
  EXPECT_TRUE(GetMenuState(menu, 150, MF_BYCOMMAND) & MF_CHECKED);

  // Closing with unsaved changes: Cancel keeps the program running.
  ASSERT_EQ(NewSong(2), 0);
  HeaderA().modified = 1;
  messages.answers = {kAnswerCancel};
  SendMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(main));
  EXPECT_FALSE(Shell().shutdownDone);
  HeaderA().modified = 0;
}

TEST_F(Startup, SongsHandTheirOwnTranscriptionSettingsToTheEngine) {
  // A song file with its own ruler and tuning, saved before the program starts.
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  lstrcatA(path, "norvane-tuned.sng");
  ASSERT_EQ(NewSong(2), 0);
  SongHeader& a = HeaderA();
  a.rulerResolution = 48;
  SetHdrU8(a, kHdrRulerLevel, 6);
  a.tuningPosition = 48;      // 50 %
  a.tuningRestRemoval = 96;   // 100 %
  a.tuningDuration = 40;
  a.tuningFurther = 3;
  a.transcriptionFlags = 1;
  ASSERT_EQ(SaveSong(path), 0);
  CloseSong();
  // Whatever the engine held before, start-up resets it and gives it the program's defaults.
  TC_InitTuningVariables(192, 192, 100, 9, 1);
  Shell().hooks.openDocument = nullptr;  // the real load
  HWND main = Start();
  ASSERT_NE(main, nullptr);
  const prenta::TcSettings& engine = prenta::EngineSettings();
  EXPECT_EQ(engine.notePosition, 15);
  EXPECT_EQ(engine.restRemoval, 24);
  EXPECT_EQ(engine.noteDuration, 65);
  EXPECT_EQ(engine.fourth, 0);
  EXPECT_EQ(engine.dupleUnit, 96);  // 16ths
  EXPECT_EQ(engine.tripletUnit, 0);

  ASSERT_EQ(OpenDocument(path), 0);
  EXPECT_EQ(HeaderA().tuningDuration, 40);
  EXPECT_EQ(engine.notePosition, 48);
  EXPECT_EQ(engine.restRemoval, 96);
  EXPECT_EQ(engine.noteDuration, 40);
  EXPECT_EQ(engine.fourth, 3);
  EXPECT_EQ(engine.songFlag, 1);
  EXPECT_EQ(engine.tripletUnit, 32);  // 32nd triplets: 8 quarter ticks a division
  EXPECT_EQ(engine.dupleUnit, 96);
  // The loaded song's settings are the program's from now on.
  EXPECT_EQ(HeaderDefaults().tuningDuration, 40);

  // New (command 100): the new song's settings reach the engine through the close-song hook.
  HeaderA().modified = 0;
  SendMessageA(main, WM_COMMAND, 100, 0);
  EXPECT_EQ(HeaderA().tuningDuration, 40);
  EXPECT_EQ(engine.noteDuration, 40);
  EXPECT_EQ(engine.fourth, 3);

  // The song store's note hook is in place: a note over the bar line continues in the next bar.
  ASSERT_EQ(NewSong(2), 0);
  uint16_t first = 0, second = 0;
  ASSERT_NE(MeasureByVoiceBar(0, 0, &first), nullptr);
  NoteEvent n;
  MakeNote(&n, 67, 0, 192, 288, 90, 64);
  ASSERT_EQ(InsertEvent(first, 192, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  ASSERT_NE(MeasureByVoiceBar(0, 1, &second), nullptr);
  EXPECT_NE(FindEvent(second, kFirstEventOffset, kEvNote, 67, 0), 0);
  HeaderA().modified = 0;
  DeleteFileA(path);
}

TEST_F(Startup, SavedPlacementsOnlyOnTheSameScreen) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  char res[32];
  wsprintfA(res, "%d,%d", w, h);
  store.Write("norvane.ini", "ScreenResolution", "Resolution", res);
  store.Write("norvane.ini", "ScoreWindow", "Position", "7,9");
  store.Write("norvane.ini", "ScoreWindow", "Size", "301,203");
  store.Write("norvane.ini", "MixerWindow", "Status", "2");
  ASSERT_NE(Start(), nullptr);
  WINDOWPLACEMENT p = {};
  p.length = sizeof p;
  GetWindowPlacement(Shell().views[kScoreView].window, &p);
  EXPECT_EQ(p.rcNormalPosition.left, 7);
  EXPECT_EQ(p.rcNormalPosition.right - p.rcNormalPosition.left, 301);
  EXPECT_TRUE(IsIconic(Shell().views[kMixerView].window));
  EXPECT_FALSE(GetMenuState(GetMenu(Shell().main), 157, MF_BYCOMMAND) & MF_CHECKED);
  FinishApplication();

  store.Write("norvane.ini", "ScreenResolution", "Resolution", "800,600");
  if (w == 800) store.Write("norvane.ini", "ScreenResolution", "Resolution", "640,480");
  ASSERT_NE(Start(), nullptr);
  GetWindowPlacement(Shell().views[kScoreView].window, &p);
  EXPECT_NE(p.rcNormalPosition.right - p.rcNormalPosition.left, 301);
}

}  // namespace
}  // namespace nv
