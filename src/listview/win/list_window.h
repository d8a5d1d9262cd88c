// The MIDI List View's window (class "museventedit") and its dialogs.
//
//   EventEditMessage       the view's own messages; false for those its frame handles
//   FollowListNote         the transport's played-note hook: the view follows the song
//   StopListFollowing      playing ended: the followed note is no longer marked
//   ListViewOptions        the filter and display bits of the view (one set for the program)
//   ListViewSelectEntry    select a selector entry (0 tempo list, n track n - 1) and repaint
//   ListViewShown          what the last paint showed (tests and hit-testing)
//   WM_EventEditOptionsProc, WM_EventTypesProc, WM_Insert...Proc   the dialogs
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "listview/list_lines.h"

namespace nv {

// Control ids of the view.
constexpr int kListSelector = 350, kListInsert = 351, kListDelete = 352;
constexpr UINT kListSelectEntry = WM_USER + 1;  // wParam: selector entry
// For automation and tests: the header row the view shows (a ListHeader), once painted.
constexpr UINT kListHeaderShown = WM_USER + 2;
constexpr UINT_PTR kListRepeatTimer = 275;
constexpr int kListFirstRepeatMs = 400, kListRepeatMs = 40;

bool EventEditMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

void FollowListNote(uint16_t measureId, int ordinal);
void StopListFollowing();

ListOptions& ListViewOptions();
void ListViewSelectEntry(int entry);
// Repaints the list (after a change of the song or of the options).
void ListViewRefresh();

struct ShownLine {
  int measureIndex;
  uint16_t measureId, offset;  // 0 for a tempo line
  int tempoIndex;              // index in the tempo list, -1 for an event
  bool selected, followed;
};
const std::vector<ShownLine>& ListViewShown();
// Row height and the tab stops in pixels (columns start at 0 and at each stop).
int ListViewRowHeight();
const std::vector<int>& ListViewTabStops();

// The "Insert Wave File" dialog for one wave event at a place of a track (measure from 0, tick
// in the measure), as the Score View's wave tool offers it: OK inserts, attaches and closes;
// Cancel inserts nothing. True when a wave was inserted.
bool InsertWaveAt(HWND owner, int track, int measureIndex, int tick);

}  // namespace nv

extern "C" {
INT_PTR CALLBACK WM_EventEditOptionsProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_EventTypesProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertNoteProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertChannelAftertouchProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertControllerProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertProgramChangeProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertKeyAftertouchProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertPitchBendProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertPhraseStartProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertPhraseEndProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertWaveProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_InsertTempoProc(HWND, UINT, WPARAM, LPARAM);
}
