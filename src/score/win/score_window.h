// The Score View's notation window (class "musscore"): paints the display list of the song
// with the music font, scrolls by bars and tracks (score view) or down the systems (page
// view), follows playback, and hands erase-background messages to an installed hook.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "score/display_list.h"
#include "score/score_units.h"

// Private messages of the notation window while recording: the first draws the notes
// recorded so far once (further copies waiting in the queue are dropped first); the second
// ends drawing as notes arrive and redraws the score.
constexpr UINT kScoreMsgDrawRecorded = WM_USER + 0x10;
constexpr UINT kScoreMsgRecordingDone = WM_USER + 0x11;
// Where a place of the song stands in the window, for automation and tests: wParam =
// MAKEWPARAM(bar from 0, tick in the bar), lParam = MAKELPARAM(track, staff step, signed; 0
// the top line, one step per line or space downward). Returns MAKELONG(x, y) in client
// coordinates after bringing the picture up to date, -1 when the place is not shown.
constexpr UINT kScoreMsgPointOf = WM_USER + 0x12;

// Called for erase-background messages while installed; returns what the message returns.
typedef LRESULT (*ScoreEraseBkgdHook)(HWND window, HDC dc);

extern "C" {
void SC_SetScoreOrPageView(BYTE mode);
void SC_SetPageWidth(int value);   // thousandths of an inch
void SC_SetPageHeight(int value);
void SC_SetTrackRangeToDisplay(int first, int last);
void SC_GetTrackRangeToDisplay(int* first, int* last);
void SC_SetRecordDrawNotesFlag(int flag);
void SC_InstallScoreWndEraseBkgdHook(ScoreEraseBkgdHook hook);
void SC_DeinstallScoreWndEraseBkgdHook(void);
// Following playback (the transport calls these for its played-note and position notices):
// a note reference lights (or, negative ordinal, puts out) a note head and brings its bar
// into view; a bar index brings that bar into view; stopping clears the lit heads.
void SC_HighlightNote(DWORD noteReference);
void SC_FollowPosition(DWORD bar);
void SC_StopFollowing(void);
}

namespace nv {

// The window procedure behind WM_ScoreWndProc (which routes commands and tool messages first).
LRESULT CALLBACK ScoreWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The transport's follow-score hook: a played note (measure block id, ordinal from 1,
// negative for its end) lights or puts out its head and brings its bar into view.
void FollowScoreNote(uint16_t measure, int ordinal);

// What the window drew at its last paint (for tests and hit-testing), and its units.
const DisplayList& ScoreWindowDisplayList();
// The wave event whose icon is drawn at a client point (the wave tracks' events are drawn
// beside the display list): its measure block and byte offset.
bool WaveIconAt(int x, int y, uint16_t* measure, uint16_t* offset);
const ScoreUnits& ScoreWindowUnits();
// The notation window, once created (one at a time).
HWND ScoreWindow();

// The music font with a character cell of this height (two staff spaces); the caller deletes it.
HFONT ScoreMusicFont(int cellHeight);
// Draws display items (all, or those listed in `only`) moved by dx, dy: the window's paint and
// printing share it. Printing shows no selection or sounding notes.
void DrawScoreItems(HDC dc, const DisplayList& list, const ScoreUnits& units, HFONT musicFont,
                    const std::vector<uint32_t>* only, int dx, int dy, const RECT& clip,
                    bool printing);

}  // namespace nv
