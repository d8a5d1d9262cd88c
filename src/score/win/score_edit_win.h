// The Score View's editing face: the palette window, the tools' mouse handlers, the Select,
// Cut, Copy, Paste and Undo commands, and the dialogs of editing (Select Measures, Select
// Track, the note editor, Step Entry Parameters). The work itself is done by the portable
// note_entry, selection and undo_store.
#pragma once

#include <windows.h>

#include <cstdint>

namespace nv {

// Installs the command handlers of the tools and editing commands.
void RegisterScoreEditCommands();
// A space typed during step recording: a rest step at the transport's position.
void StepRecordRest();
// The dialogs of editing behind the route list's dialog rows: true when templateStringId is
// one of them (it ran).
bool RunScoreEditDialog(uint16_t templateStringId);

// The palette window (class "muspalette").
LRESULT PaletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The cursor the notation window shows for the current tool.
HCURSOR ToolCursor();
// The lyric and text tools' clicks in the notation window and the end of their edit field;
// true when the message was theirs.
bool TextToolMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr UINT kScoreMsgEndText = WM_USER + 0x23;

// Presses a palette button as a click on it would.
void PressPaletteButton(int button);

// Messages tests send: the palette button pressed (wParam) / the current tool and note value
// (MAKELONG(tool, value)) / the number of selected events.
constexpr UINT kPaletteMsgPress = WM_USER + 0x20;
constexpr UINT kPaletteMsgState = WM_USER + 0x21;
constexpr UINT kScoreMsgSelectionCount = WM_USER + 0x22;

}  // namespace nv
