// The MIDI List View under Wine: its window lists a song, clicks step values (held clicks
// repeat), the Insert button leads through the real dialogs of halvik.dll, Delete asks once and
// removes, following scrolls to the played note; the song is checked after saving and loading.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_file.h"
#include "listview/event_insert.h"
#include "listview/list_lines.h"
#include "listview/win/list_window.h"
#include "score/transcription.h"
#include "shell/settings.h"
#include "shell/win/resource_library.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

std::vector<std::string> g_boxes;
int RecordBox(HWND, const char* text, const char*, UINT) {
  g_boxes.push_back(text);
  return IDOK;
}

LRESULT CALLBACK TestViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (EventEditMessage(window, message, wParam, lParam, &result)) return result;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Steps run one after another from a thread timer, so they also run inside modal dialogs:
// each waits until it can act (its dialog is up), acts, and returns true.
std::vector<std::function<bool()>> g_script;
size_t g_next = 0;
void CALLBACK ScriptTick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_next < g_script.size() && g_script[g_next]()) ++g_next;
}

HWND Dialog(const char* caption) { return FindWindowA("#32770", caption); }

// A step that fills a dialog's fields and presses a button (posted: the dialog's own loop
// handles it).
std::function<bool()> Fill(const char* caption, std::vector<std::pair<int, std::string>> fields,
                           int button) {
  return [=] {
    HWND d = Dialog(caption);
    if (!d || !IsWindowEnabled(d)) return false;
    for (const auto& [id, text] : fields) SetDlgItemTextA(d, id, text.c_str());
    PostMessageA(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return true;
  };
}
std::function<bool()> Choose(int radio) {
  return [=] {
    HWND d = Dialog("Insert MIDI Event");
    if (!d || !IsWindowEnabled(d)) return false;
    for (int r = 360; r <= 365; ++r) CheckDlgButton(d, r, r == radio ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(d, 393, BST_UNCHECKED);
    CheckDlgButton(d, 394, BST_UNCHECKED);
    PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
  };
}
// Closes a dialog after checking that its Cancel button became Close.
std::function<bool()> Close(const char* caption, std::string* cancelText) {
  return [=] {
    HWND d = Dialog(caption);
    if (!d || !IsWindowEnabled(d)) return false;
    char text[32] = "";
    GetDlgItemTextA(d, IDCANCEL, text, sizeof text);
    if (cancelText) *cancelText = text;
    PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
  };
}

class ListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadHalvik());
    SetMessageBoxForTests(RecordBox);
    InstallResourceMessageHooks();
    g_boxes.clear();
    ResetSongGlobals();
    ResetInsertMemory();
    ResetTranscription();
    InstallTranscriptionHooks();
    ASSERT_EQ(NewSong(6), 0);
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TestViewProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "museventedittest";
    ASSERT_TRUE(RegisterClassA(&wc));
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    UnregisterClassA("museventedittest", GetModuleHandleA(nullptr));
    SetWaveTrackCount(0);
    CloseSong();
    BLK_ResetShared();
    SetEventHooks({});
    SetMessageBoxForTests(nullptr);
    ResetPlatformHooks();
    FreeHalvik();
  }
  void Open() {
    window_ = CreateWindowExA(0, "museventedittest", "MIDI List View",
                              WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 0, 0, 900, 420,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    Repaint();
  }
  void Repaint() {
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
  }
  void Pump(int ms) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    MSG msg;
    while (static_cast<int>(end - GetTickCount()) > 0) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      Sleep(5);
    }
  }
  // The point inside a column (0: type) of a shown line.
  LPARAM At(int line, int column) {
    const std::vector<int>& stops = ListViewTabStops();
    const int x = column == 0 ? 6 : stops[static_cast<size_t>(column - 1)] + 3;
    const int y = (line + 3) * ListViewRowHeight() + ListViewRowHeight() / 2;
    return MAKELPARAM(x, y);
  }
  void Click(int line, int column, bool right) {
    SendMessageA(window_, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, 0, At(line, column));
    SendMessageA(window_, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, At(line, column));
    UpdateWindow(window_);
  }
  void Press(int button) {
    SendMessageA(window_, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window_, button)));
    UpdateWindow(window_);
  }
  void RunScript(std::vector<std::function<bool()>> steps, int button) {
    RunScript(std::move(steps), [&] { Press(button); });
  }
  void RunScript(std::vector<std::function<bool()>> steps, const std::function<void()>& start) {
    g_script = std::move(steps);
    g_next = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, ScriptTick);
    start();  // returns when the dialogs it opened are closed
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_next, g_script.size()) << "the script stopped at step " << g_next;
  }
  std::vector<std::string> Lines(int track = 0) {
    std::vector<std::string> out;
    for (const ListLine& l : CollectTrackLines(ListViewOptions(), track)) out.push_back(l.text);
    return out;
  }
  // Saves the song and loads it again.
  void SaveAndLoad() {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    const std::string path = std::string(dir) + "nv_list_view.sng";
    ASSERT_EQ(SaveSong(path.c_str()), 0);
    ASSERT_EQ(LoadSong(path.c_str()), 0);
    DeleteFileA(path.c_str());
  }
  uint16_t M(int bar) {
    uint16_t id = 0;
    MeasureByVoiceBar(0, bar, &id);
    return id;
  }
  HWND window_ = nullptr;
};

TEST_F(ListWindowTest, InsertsThroughTheDialogs) {
  Open();
  std::string afterNote, afterTempo;
  RunScript({Choose(360),
             Fill("Insert New Note",
                  {{kCtlMeasure, "2"}, {kCtlBeat, "1"}, {kCtlTick, "1"}, {kCtlPitch, "E4"},
                   {kCtlDurMeasures, "0"}, {kCtlDurBeats, "1"}, {kCtlDurTicks, "0"},
                   {kCtlVelocityOn, "100"}, {kCtlVelocityOff, "64"}, {kCtlChannel, "17"}},
                  IDOK),  // channel 17 is refused ...
             Fill("Insert New Note", {{kCtlChannel, "3"}}, IDOK),  // ... 3 is taken
             Close("Insert New Note", &afterNote),
             Choose(362),
             Fill("Insert Controller",
                  {{kCtlMeasure, "3"}, {kCtlBeat, "2"}, {kCtlTick, "5"}, {kCtlController, "7"},
                   {kCtlValue, "90"}, {kCtlChannel, "3"}},
                  IDOK),
             Close("Insert Controller", nullptr),
             [] {
               HWND d = Dialog("Insert MIDI Event");
               if (!d || !IsWindowEnabled(d)) return false;
               for (int r = 360; r <= 365; ++r) CheckDlgButton(d, r, BST_UNCHECKED);
               CheckDlgButton(d, 393, BST_CHECKED);
               PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
               return true;
             },
             Fill("Insert Phrase Start", {{kCtlMeasure, "4"}, {kCtlBeat, "1"}, {kCtlTick, "1"}, {kCtlChannel, "2"}}, IDOK),
             Close("Insert Phrase Start", nullptr), Close("Insert MIDI Event", nullptr)},
            kListInsert);
  EXPECT_EQ(afterNote, "Cl&ose");
  EXPECT_EQ(g_boxes, std::vector<std::string>{"Channel number out of range (1-16)."});
  // The tempo list: its Insert opens the tempo dialog; the adjusted field follows the base.
  SendMessageA(window_, kListSelectEntry, 0, 0);
  RunScript({Fill("Insert Tempo Change",
                  {{kCtlMeasure, "3"}, {kCtlBeat, "1"}, {kCtlTick, "1"}, {kCtlBaseTempo, "90"}},
                  IDOK),
             [&] {
               HWND d = Dialog("Insert Tempo Change");
               char text[16] = "";
               if (d) GetDlgItemTextA(d, kCtlAdjustedTempo, text, sizeof text);
               afterTempo = text;
               return d != nullptr;
             },
             Close("Insert Tempo Change", nullptr)},
            kListInsert);
  EXPECT_EQ(afterTempo, "90");
  EXPECT_EQ(HeaderA().modified, 1u);

  SaveAndLoad();
  // The edited measures were notated again: the pitch is spelled (four blanks behind it).
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Note\t [ 3]\t   2\t: 1\t: 1\t   0\t: 1\t: 0\tE4    \t 100\t  64",
                         "Controller\t [ 3]\t   3\t: 2\t: 5\t   7\t\t  90",
                         "StrtPhrs\t [ 2]\t   4\t: 1\t: 1\t\t1"}));
  uint16_t id = 0;
  EXPECT_EQ(RulermarkByBar(2, &id)->tempo, 900);
  EXPECT_EQ(RulermarkByBar(5, &id)->tempo, 900);  // and on to the end
}

TEST_F(ListWindowTest, ClicksStepValuesAndDeleteRemoves) {
  ASSERT_EQ(MakeController(M(0), 0, 15, 7, 100), 0);
  NoteEvent n;
  MakeNote(&n, 60, 0, 96, 96, 80, 64);
  ASSERT_EQ(InsertEvent(M(0), 96, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  ASSERT_EQ(MakePitchBend(M(1), 0, 0, 8192), 0);
  Open();
  ASSERT_EQ(ListViewShown().size(), 3u);

  Click(0, 1, true);    // channel 16 -> 1
  Click(1, 8, false);   // pitch C4 -> B3
  Click(1, 4, true);    // tick 1 -> 2
  // A held right button on the pitch bend's value repeats after 400 ms, then every 40 ms.
  SendMessageA(window_, WM_RBUTTONDOWN, 0, At(2, 6));
  Pump(900);
  SendMessageA(window_, WM_RBUTTONUP, 0, At(2, 6));
  Repaint();
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Controller\t [ 1]\t   1\t: 1\t: 1\t   7\t\t 100");
  EXPECT_EQ(lines[1], "Note\t [ 1]\t   1\t: 2\t: 2\t   0\t: 1\t: 0\tB3    \t  80\t  64");
  const auto* pb = reinterpret_cast<const ChannelEvent*>(BLK_Ptr(M(1)) + ListViewShown()[2].offset);
  const int bend = pb->data2 * 128 + pb->data1;
  EXPECT_GT(bend, 8192 + 5);  // the first step and several repeats
  EXPECT_LT(bend, 8192 + 100);

  // Delete without a selection says so; with one it asks once and removes the event.
  SendMessageA(window_, kListSelectEntry, 1, 0);
  Press(kListDelete);
  EXPECT_EQ(g_boxes, std::vector<std::string>{"Please select event(s) first before delete."});
  Click(0, 0, false);
  Press(kListDelete);
  Click(0, 0, false);
  Press(kListDelete);
  EXPECT_EQ(g_boxes.size(), 2u);  // the question came once
  EXPECT_EQ(g_boxes.back(), "Cannot Undo operation.  Continue anyway?");

  SaveAndLoad();
  EXPECT_EQ(Lines(), std::vector<std::string>{"PitchBend\t [ 1]\t   2\t: 1\t: 1\t\t" +
                                              std::to_string(bend) + "    "});
}

TEST_F(ListWindowTest, WaveTrackInsertsAWaveFile) {
  SetWaveTrackCount(1);  // track 0 is a wave track: Insert offers a wave file
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string wave = std::string(dir) + "nv_take.wav";
  HANDLE f = CreateFileA(wave.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  TheInsertMemory().waveDirectory = dir;
  Open();
  RunScript({Fill("Insert Wave File",
                  {{kCtlMeasure, "2"}, {kCtlBeat, "3"}, {kCtlTick, "1"}, {kCtlWaveFile, "nosuch.wav"}},
                  IDOK),
             Fill("Insert Wave File", {{kCtlWaveFile, "nv_take.wav"}}, IDOK),
             Close("Insert Wave File", nullptr)},
            kListInsert);
  DeleteFileA(wave.c_str());
  EXPECT_EQ(g_boxes, std::vector<std::string>{"File not found."});
  std::string upper = wave;
  CharUpperA(upper.data());
  const std::string shown = upper.size() < 31 ? upper : "NV_TAKE.WAV";
  EXPECT_EQ(Lines(), std::vector<std::string>{"Wave File\t---\t   2\t: 3\t: 1\t\t" + shown + "\t\t"});
  EXPECT_EQ(TheInsertMemory().lastType, InsertKind::kNote);  // the chooser offers Note next
}

TEST_F(ListWindowTest, OptionsDialogFiltersAndSetsFollowing) {
  ASSERT_EQ(MakeController(M(0), 0, 0, 7, 100), 0);
  ASSERT_EQ(MakePitchBend(M(0), 5, 0, 100), 0);
  Open();
  ASSERT_EQ(ListViewShown().size(), 2u);
  TheSettings().followEvents = false;
  // A click on the header row opens the options: controllers off, following on.
  RunScript({[] {
               HWND d = Dialog("MIDI List Options");
               if (!d || !IsWindowEnabled(d)) return false;
               CheckDlgButton(d, 291, BST_UNCHECKED);
               CheckDlgButton(d, 298, BST_CHECKED);
               CheckDlgButton(d, 303, BST_CHECKED);
               PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
               return true;
             }},
            [&] { SendMessageA(window_, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 2 * ListViewRowHeight() + 2)); });
  Repaint();
  EXPECT_TRUE(TheSettings().followEvents);
  EXPECT_EQ(ListViewOptions().first & kListControllers, 0);
  EXPECT_NE(ListViewOptions().second & kListMeasureLines, 0);
  ASSERT_EQ(ListViewShown().size(), 1u);  // the pitch bend alone
  ListViewOptions() = ListOptions{};
}

TEST_F(ListWindowTest, FollowsThePlayedNote) {
  for (int bar = 0; bar < 6; ++bar) {
    for (int k = 0; k < 4; ++k) {
      NoteEvent n;
      MakeNote(&n, 60 + k, 0, static_cast<uint16_t>(k * 96), 90, 80, 64);
      ASSERT_EQ(InsertEvent(M(bar), static_cast<uint16_t>(k * 96), reinterpret_cast<uint8_t*>(&n),
                            false, kLayerOrdinary), kInsertOk);
    }
  }
  Open();
  // A window of a few rows: bar 5 is out of sight until its note plays.
  SetWindowPos(window_, nullptr, 0, 0, 900, 10 * ListViewRowHeight(), SWP_NOMOVE | SWP_NOZORDER);
  Repaint();
  ASSERT_FALSE(ListViewShown().empty());
  EXPECT_EQ(ListViewShown().front().measureIndex, 0);
  FollowListNote(M(4), 3);  // the third note of bar 5
  UpdateWindow(window_);
  ASSERT_FALSE(ListViewShown().empty());
  EXPECT_EQ(ListViewShown().front().measureIndex, 4);
  EXPECT_TRUE(ListViewShown()[2].followed);
  FollowListNote(M(4), -3);  // its end changes nothing
  StopListFollowing();
  UpdateWindow(window_);
  EXPECT_FALSE(ListViewShown()[2].followed);
}

}  // namespace
}  // namespace nv
