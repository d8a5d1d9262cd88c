// The notation window under Wine: a transcribed song is painted with the music font (heads
// and clefs really land on the screen), scroll bars and messages move it, page view breaks
// it into systems, the erase hook and the recording message behave, following lights a head.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/platform.h"
#include "score/score_layout.h"
#include "score/score_view.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "score/win/score_window.h"
#include "shell/settings.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

std::string BesideProgram(const char* name) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p = path;
  // Keeps everything up to the last slash or backslash of the running program's path; with
  // neither, npos+1 wraps to 0 and only the name is returned.
  return p.substr(0, p.find_last_of("\\/") + 1) + name;
}

int g_erased = 0;
LRESULT CountingErase(HWND, HDC) {
  ++g_erased;
  // Returning 1 tells Windows the background was erased.
  return 1;
}

class ScoreWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    halvik_ = LoadLibraryA("halvik.dll");
    ASSERT_NE(halvik_, nullptr);
    // AddFontResourceA returns how many fonts it added, so 0 means the music font file was not
    // loaded.
    ASSERT_GT(AddFontResourceA(BesideProgram("vestrin4.fon").c_str()), 0);
    ResetSongGlobals();
    ResetScoreView();
    ResetTranscription();
    ASSERT_EQ(NewSong(24), 0);
    // NewSong makes the first track and AddVoice a second one; the loop below fills 24 bars of
    // each.
    ASSERT_NE(AddVoice(BLK_As<VoiceBlock>(HeaderA().voice)->rulerHeader), 0);
    HeaderA().rulerResolution = 16;
    HeaderA().tuningDuration = 65;
    // A scale of eighths in the first track, whole notes in the second.
    for (int bar = 0; bar < 24; ++bar) {
      uint16_t id = 0;
      MeasureByVoiceBar(0, bar, &id);
      for (int k = 0; k < 8; ++k) {
        uint8_t rec[30] = {};
        // Pitches run through 60..73 as (bar+k) mod 14. Each eighth starts at k*48 and lasts 44,
        // leaving a 4-tick gap inside the 384-tick bar.
        MakeNote(reinterpret_cast<NoteEvent*>(rec), 60 + (bar + k) % 14, 0,
                 static_cast<uint16_t>(k * 48), 44, 80, 64);
        ASSERT_NE(InsertEvent(id, static_cast<uint16_t>(k * 48), rec, false, kLayerOrdinary),
                  kInsertFailed);
      }
      MeasureByVoiceBar(1, bar, &id);
      uint8_t rec[30] = {};
      MakeNote(reinterpret_cast<NoteEvent*>(rec), 48, 0, 0, 384, 80, 64);
      ASSERT_NE(InsertEvent(id, 0, rec, false, kLayerOrdinary), kInsertFailed);
    }
    ApplyTranscriptionSettings();
    ASSERT_EQ(RenotateSong(), 0);

    char ini[MAX_PATH] = {};
    SettingsFileName(ini);
    // The setting is written before the window is created, so the window starts in score view.
    WriteSettingLong(ini, kSecOptions, 332, 0);  // "Score In PageView": start in score view

    WNDCLASSA wc = {};
    wc.lpfnWndProc = ScoreWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "musscoretest";
    ASSERT_TRUE(RegisterClassA(&wc));
    // Scroll-bar styles are needed for the WM_HSCROLL and WM_VSCROLL tests and GetScrollPos.
    window_ = CreateWindowExA(0, "musscoretest", "", WS_POPUP | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                              0, 0, 900, 600, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    // Painting once fills the display list that every test reads.
    Repaint();
  }
  void TearDown() override {
    SC_DeinstallScoreWndEraseBkgdHook();
    if (window_) DestroyWindow(window_);
    // The window is destroyed first because a class cannot be unregistered while a window of it
    // exists.
    UnregisterClassA("musscoretest", GetModuleHandleA(nullptr));
    RemoveFontResourceA(BesideProgram("vestrin4.fon").c_str());
    ResetScoreView();
    ResetTranscription();
    ResetSongGlobals();
    if (halvik_) FreeLibrary(halvik_);
  }
  void Repaint() {
    // Passing TRUE also erases the background, which is what reaches the erase hook; UpdateWindow
    // then paints synchronously.
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
  }
  // Noteheads the window drew, and the notes of the bars it showed that are not hidden.
  void Counts(size_t* heads, size_t* notes) {
    const DisplayList& l = ScoreWindowDisplayList();
    *heads = l.Count(ItemClass::kNotehead);
    *notes = 0;
    // A note counts only where a staff and a bar share a row; notes marked kAttrLate are left out,
    // matching the heads actually drawn.
    for (const StaffPlace& s : l.staves) {
      for (const BarPlace& p : l.bars) {
        if (p.row != s.row) continue;
        uint16_t id = 0;
        MeasureHeader* m = MeasureByVoiceBar(s.track, static_cast<int>(p.bar), &id);
        if (!m) continue;
        for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed; off = NextEventOffset(id, off)) {
          auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(id) + off);
          if (n->h.type == kEvNote && !NoteHasAttr(n, kAttrLate)) ++*notes;
        }
      }
    }
  }
  // The colour at the centre of the first drawn item of a class.
  COLORREF ColourAt(ItemClass c, int dx, int dy) {
    const DisplayList& l = ScoreWindowDisplayList();
    for (const DisplayItem& it : l.items) {
      if (it.cls != c) continue;
      HDC dc = GetDC(window_);
      // Samples the pixel offset by (dx, dy) from the item's first point; the result is
      // CLR_INVALID when no item of the class was drawn.
      COLORREF colour = GetPixel(dc, it.p[0] + dx, it.p[1] + dy);
      ReleaseDC(window_, dc);
      return colour;
    }
    return CLR_INVALID;
  }
  // Dark means the channel sum is below 200 of a possible 765.
  bool Dark(COLORREF c) { return c != CLR_INVALID && GetRValue(c) + GetGValue(c) + GetBValue(c) < 200; }

  ScopedFakePlatform platform;
  HMODULE halvik_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(ScoreWindowTest, PaintsEveryVisibleNoteWithTheMusicFont) {
  const DisplayList& l = ScoreWindowDisplayList();
  ASSERT_EQ(l.staves.size(), 2u);
  ASSERT_FALSE(l.bars.empty());
  EXPECT_EQ(l.bars.front().bar, 0u);
  // The view starts at bar 0 and reports more bars beyond those shown.
  EXPECT_TRUE(l.moreBars);
  size_t heads = 0, notes = 0;
  Counts(&heads, &notes);
  EXPECT_GT(heads, 8u);
  EXPECT_EQ(heads, notes);
  EXPECT_EQ(l.Count(ItemClass::kClef), 2u);
  EXPECT_GT(l.Count(ItemClass::kBeam), 0u);
  // The pixels: a head's middle and the clef's inside are ink (the font and bitmap drew).
  ScoreUnits u = ScreenUnits(24, 24);
  // The offset moves half a head width right and down by the baseline, into the middle of the
  // head.
  EXPECT_TRUE(Dark(ColourAt(ItemClass::kNotehead, u.h / 2, u.b))) << std::hex
      << ColourAt(ItemClass::kNotehead, u.h / 2, u.b);
  bool clefInk = false;
  for (const DisplayItem& it : l.items) {
    if (it.cls != ItemClass::kClef) continue;
    HDC dc = GetDC(window_);
    // Scans down the first clef's height at its horizontal centre until an ink pixel is found.
    for (int y = it.p[1]; y < it.p[1] + it.p[3] && !clefInk; ++y)
      clefInk = Dark(GetPixel(dc, it.p[0] + it.p[2] / 2, y));
    ReleaseDC(window_, dc);
    break;
  }
  EXPECT_TRUE(clefInk);
}

TEST_F(ScoreWindowTest, ScrollBarsMoveByBarsAndTracks) {
  SendMessageA(window_, WM_HSCROLL, SB_LINEDOWN, 0);
  Repaint();
  EXPECT_EQ(ScoreView().firstBar, 1u);
  EXPECT_EQ(ScoreWindowDisplayList().bars.front().bar, 1u);
  EXPECT_EQ(GetScrollPos(window_, SB_HORZ), 1);
  SendMessageA(window_, WM_HSCROLL, SB_PAGEDOWN, 0);
  Repaint();
  uint32_t after = ScoreView().firstBar;
  EXPECT_GT(after, 1u);
  SendMessageA(window_, WM_HSCROLL, SB_BOTTOM, 0);
  // Bars are numbered from 0, so bottom is bar 23 of 24; the scroll position changes without any
  // repaint.
  EXPECT_EQ(ScoreView().firstBar, 23u);
  SendMessageA(window_, WM_HSCROLL, SB_TOP, 0);
  EXPECT_EQ(ScoreView().firstBar, 0u);
  SendMessageA(window_, WM_VSCROLL, SB_LINEDOWN, 0);
  Repaint();
  ASSERT_EQ(ScoreWindowDisplayList().staves.size(), 1u);
  EXPECT_EQ(ScoreWindowDisplayList().staves[0].track, 1);
  // At the last track, another line down leaves the first shown track at 1.
  SendMessageA(window_, WM_VSCROLL, SB_LINEDOWN, 0);  // no further than the last track
  EXPECT_EQ(ScoreView().firstTrackShown, 1);

  // The track range limits what is drawn.
  SendMessageA(window_, WM_VSCROLL, SB_TOP, 0);
  SC_SetTrackRangeToDisplay(1, 1);
  Repaint();
  ASSERT_EQ(ScoreWindowDisplayList().staves.size(), 1u);
  EXPECT_EQ(ScoreWindowDisplayList().staves[0].track, 1);
  int first = 0, last = 0;
  SC_GetTrackRangeToDisplay(&first, &last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 1);
}

TEST_F(ScoreWindowTest, PageViewBreaksTheSongIntoSystems) {
  SendMessageA(window_, WM_HSCROLL, SB_LINEDOWN, 0);
  SC_SetScoreOrPageView(1);
  Repaint();
  const DisplayList& l = ScoreWindowDisplayList();
  // Although the view was scrolled to bar 1, page view lays out all 24 bars from bar 0, with two
  // staves on each row.
  EXPECT_EQ(l.bars.front().bar, 0u);
  EXPECT_EQ(l.bars.back().bar, 23u);
  EXPECT_GT(l.rows, 2);
  EXPECT_EQ(l.staves.size(), static_cast<size_t>(2 * l.rows));
  size_t heads = 0, notes = 0;
  Counts(&heads, &notes);
  EXPECT_EQ(heads, notes);
  // Down the page by pixels.
  SendMessageA(window_, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_GT(ScoreView().pageTop, 0);
  SC_SetScoreOrPageView(0);
  // Leaving page view resets the pixel offset down the page to 0.
  EXPECT_EQ(ScoreView().pageTop, 0);

  // The mode is kept as a setting: a new window opens in page view.
  SC_SetScoreOrPageView(1);
  DestroyWindow(window_);
  ResetScoreView();
  // ResetScoreView clears the view state, so pageView can come only from the stored setting when
  // the new window is created.
  window_ = CreateWindowExA(0, "musscoretest", "", WS_POPUP | WS_VISIBLE, 0, 0, 900, 600, nullptr,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
  EXPECT_TRUE(ScoreView().pageView);
}

TEST_F(ScoreWindowTest, EraseHookAndRecordingMessages) {
  g_erased = 0;
  SC_InstallScoreWndEraseBkgdHook(CountingErase);
  Repaint();
  EXPECT_GT(g_erased, 0);
  SC_DeinstallScoreWndEraseBkgdHook();
  int before = g_erased;
  Repaint();
  EXPECT_EQ(g_erased, before);

  // Three draws queued: handling the first drops the others.
  for (int i = 0; i < 3; ++i) PostMessageA(window_, kScoreMsgDrawRecorded, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, window_, kScoreMsgDrawRecorded, kScoreMsgDrawRecorded, PM_REMOVE));
  DispatchMessageA(&msg);
  EXPECT_FALSE(PeekMessageA(&msg, window_, kScoreMsgDrawRecorded, kScoreMsgDrawRecorded, PM_NOREMOVE));
  SC_SetRecordDrawNotesFlag(1);
  EXPECT_TRUE(ScoreView().recordDrawNotes);
  SendMessageA(window_, kScoreMsgRecordingDone, 0, 0);
  EXPECT_FALSE(ScoreView().recordDrawNotes);
}

TEST_F(ScoreWindowTest, FollowingScrollsToThePlayingBarAndLightsItsNotes) {
  uint16_t id = 0;
  MeasureByVoiceBar(0, 20, &id);
  // The measure id goes in the high 16 bits of the argument.
  SC_HighlightNote(static_cast<DWORD>(id) << 16 | 1);
  EXPECT_EQ(ScoreView().firstBar, 20u);
  Repaint();
  const DisplayList& l = ScoreWindowDisplayList();
  ASSERT_EQ(l.bars.front().bar, 20u);
  const DisplayItem* lit = nullptr;
  for (const DisplayItem& it : l.items)
    if (it.cls == ItemClass::kNotehead && it.measure == id && !lit) lit = &it;
  ASSERT_NE(lit, nullptr);
  ScoreUnits u = ScreenUnits(24, 24);
  HDC dc = GetDC(window_);
  COLORREF c = GetPixel(dc, lit->p[0] + u.h / 2, lit->p[1] + u.b);
  ReleaseDC(window_, dc);
  // A lit head is drawn reddish: red above 150 and green below 80.
  EXPECT_GT(GetRValue(c), 150);
  EXPECT_LT(GetGValue(c), 80);
  // The transport's hook: the note's end puts its light out.
  FollowScoreNote(id, -1);
  EXPECT_TRUE(ScoreView().sounding.empty());
  FollowScoreNote(id, 1);
  EXPECT_EQ(ScoreView().sounding.size(), 1u);
  // A bar wholly shown does not scroll; stopping puts the lights out.
  SC_FollowPosition(20);
  EXPECT_EQ(ScoreView().firstBar, 20u);
  SC_StopFollowing();
  EXPECT_TRUE(ScoreView().sounding.empty());
}

}  // namespace
}  // namespace nv
