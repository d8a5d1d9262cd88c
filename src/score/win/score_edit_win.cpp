/*
 * Handles editing in the score window: the tool palette, the mouse handlers of the select, note,
 * delete, paste and wave tools, the clipboard commands and Undo, the Select Measures, Select Track
 * and note editing dialogs, the modeless step-entry parameters dialog, the inline lyric and text
 * field, and step recording from a MIDI keyboard. RegisterScoreEditCommands installs the handlers
 * in the command table. Each handler reads the shared entry state (Entry()), asks UndoSaveOrAsk
 * before it changes the song, and repaints through InvalidateViews. State kept between messages
 * lives in file globals: the drag in progress, the step dialog's handle, the open text field and
 * the keys of a pending chord. Palette presses all go through PressPaletteButton, which updates
 * the entry state, the input mode, the step-length fields and the cursor.
 */
#include "score/win/score_edit_win.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "halvik/resource_ids.h"
#include "listview/event_insert.h"
#include "listview/win/list_window.h"
#include "score/hit_test.h"
#include "score/note_entry.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/win/score_window.h"
#include "sequencer/recorder.h"
#include "sequencer/transport.h"
#include "shell/command_table.h"
#include "shell/dialog_fields.h"
#include "shell/settings.h"
#include "shell/track_lists.h"
#include "shell/win/dialog_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/transport_win.h"
#include "shell/win/view_layout.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"
#include "song/wave_track_count.h"
#include "wave/wave_tracks.h"
#include "wave/win/wave_win.h"

namespace nv {
namespace {

// The palette's cells, top to bottom in two columns: bitmap and button.
struct Cell {
  // Resource id of the button's raised bitmap. The pressed look is the next id (bitmap + 1), which
  // PaletteWindowProc picks when Down says the button is pressed.
  int bitmap;
  // Palette button code, passed to PressPaletteButton and tested by Down.
  int button;
};
// The order sets the layout: index i is drawn at column i % 2 and row i / 2, and a click maps back
// through row * 2 + col. For example, kPalHalf at index 5 sits in column 1, row 2.
constexpr Cell kCells[] = {{IDB_PAL_SELECT, kPalSelect},
                           {IDB_PAL_ADD, kPalNoteAdd},
                           {IDB_PAL_DELETE, kPalDelete},
                           {IDB_PAL_PASTE, kPalPasteBlock},
                           {IDB_PAL_WHOLE, kPalWhole},
                           {IDB_PAL_HALF, kPalHalf},
                           {IDB_PAL_QUARTER, kPalQuarter},
                           {IDB_PAL_EIGHTH, kPalEighth},
                           {IDB_PAL_SIXTEENTH, kPalSixteenth},
                           {IDB_PAL_THIRTYSECOND, kPalThirtySecond},
                           {IDB_PAL_DOT, kPalDot},
                           {IDB_PAL_TRIPLET, kPalTriplet},
                           {IDB_PAL_TIE, kPalTie},
                           {IDB_PAL_SHARP, kPalSharp},
                           {IDB_PAL_FLAT, kPalFlat},
                           {IDB_PAL_NATURAL, kPalNatural},
                           {IDB_PAL_LYRIC, kPalLyric},
                           {IDB_PAL_TEXT, kPalText},
                           {IDB_PAL_WAVE, kPalWave}};
// Width and height in pixels of one palette cell. The cells start one pixel in from the window's
// corner.
constexpr int kCellSize = 24;

constexpr uint16_t kTplSelectMeasures = 224, kTplSelectTrack = 223, kTplNoteEditor = 243,
                   kTplStepEntry = 249;
constexpr uint16_t kMsgClipboardPicture = 65431;

// The modeless step-entry dialog while it exists. Its WM_DESTROY clears it, so OpStepEntryWindow
// can create the dialog again.
HWND g_stepDialog = nullptr;

// The header's ruler resolution, or 16 when the header holds zero. It is passed to point hit tests
// and to palette presses.
int RulerResolution() {
  return HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
}

// Whether a palette button is drawn pressed. Tool buttons compare with the current tool, and lyric
// and text compare with their tool codes. Dot, triplet and tie follow their flags, and the
// accidentals follow the pending accidental. Every other button (the note values) compares with
// the chosen note value.
bool Down(int button) {
  const EntryState& e = Entry();
  switch (button) {
    case kPalSelect:
    case kPalNoteAdd:
    case kPalDelete:
    case kPalPasteBlock:
    case kPalWave:
      return e.tool == button;
    case kPalLyric:
      return e.tool == kToolLyric;
    case kPalText:
      return e.tool == kToolText;
    case kPalDot:
      return e.dot;
    case kPalTriplet:
      return e.triplet;
    case kPalTie:
      return e.tieToLast;
    case kPalSharp:
      return e.accidental == kAccSharp;
    case kPalFlat:
      return e.accidental == kAccFlat;
    case kPalNatural:
      return e.accidental == kAccNatural;
    default:
      return button == e.noteValue;
  }
}

// Repaints every open view and the score child with erasing, and the palette without erasing its
// background.
void InvalidateViews() {
  for (ViewSlot& v : Shell().views)
    if (v.window) InvalidateRect(v.window, nullptr, TRUE);
  if (Shell().scoreChild) InvalidateRect(Shell().scoreChild, nullptr, TRUE);
  if (Shell().palette) InvalidateRect(Shell().palette, nullptr, FALSE);
  UpdateMenuStates();  // Cut, Copy, Paste and Undo follow the selection, clipboard and undo
}

void ShowStepLength();

// --- the tools --------------------------------------------------------------------------

struct Drag {
  // Set by a button press with the select tool and cleared by EndDrag. Mouse moves and the release
  // do nothing while it is false.
  bool active = false;
  // True when the press hit no event. The drag then shows a focus rectangle and selects a range
  // instead of moving notes.
  bool rectangle = false;
  POINT from = {0, 0}, to = {0, 0};
  // Score position under the press point. atValid records whether the hit test found one, and a
  // drag of notes is refused without it.
  PointHit at;
  bool atValid = false;
};
Drag g_drag;

// Client coordinates from a mouse message's lParam, sign-extended through short so that points
// left of or above the window come out negative.
POINT PointOf(uint32_t lParam) {
  return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// Maps a client point to track, bar, tick, staff step and pitch, using the score window's current
// display list and units. Returns false when the point lies on no staff.
bool Hit(POINT p, PointHit* out) {
  return HitPoint(ScoreWindowDisplayList(), ScoreWindowUnits(), p.x, p.y, RulerResolution(), out);
}

// Absolute song tick of a hit: the start tick of its bar plus the tick inside the bar. For
// example, a bar starting at 1920 with tick 240 gives 2160. Returns 0 when the bar cannot be
// found.
uint32_t SongTick(const PointHit& h) {
  EntryBar b;
  return BarOf(h.bar, &b) ? b.start + static_cast<uint32_t>(h.tick) : 0;
}

bool TransportBusy() {
  return Transport().playing || Transport().recording;
}

// DrawFocusRect inverts pixels, so a second call with the same corners erases the rectangle.
// Callers pair the calls to keep exactly one copy on screen.
void DrawDragRectangle(HWND window) {
  HDC dc = GetDC(window);
  RECT r = {std::min(g_drag.from.x, g_drag.to.x), std::min(g_drag.from.y, g_drag.to.y),
            std::max(g_drag.from.x, g_drag.to.x), std::max(g_drag.from.y, g_drag.to.y)};
  DrawFocusRect(dc, &r);
  ReleaseDC(window, dc);
}

// A visible rectangle is erased before the reset, because its corners are lost afterward. Mouse
// capture is then released if this window holds it.
void EndDrag(HWND window) {
  if (g_drag.active && g_drag.rectangle) DrawDragRectangle(window);
  g_drag = Drag{};
  if (GetCapture() == window) ReleaseCapture();
}

void OpenNoteEditor(HWND window, uint16_t measure, uint16_t offset, int track, uint32_t bar);

// Select tool. A double-click opens an editor, a press starts a drag, a move stretches the
// rectangle, and the release either selects a range or moves the selected notes. Shift adds to the
// selection instead of replacing it.
int OpSelectTool(void* w, uint32_t message, uint32_t keys, uint32_t lParam, uint16_t, int) {
  HWND window = static_cast<HWND>(w);
  if (window != Shell().scoreChild) return 0;
  POINT p = PointOf(lParam);
  const bool add = (keys & MK_SHIFT) != 0;
  uint16_t measure = 0, offset = 0;
  int track = 0;
  uint32_t bar = 0;
  switch (message) {
    case WM_LBUTTONDBLCLK:
      // A double-click arrives after a button press, so the drag that press started is ended
      // first.
      EndDrag(window);
      // A wave's icon: the external wave editor on its file (nothing shown when none runs).
      if (WaveIconAt(p.x, p.y, &measure, &offset)) {
        const std::string path = WaveEventPath(measure, offset);
        if (!path.empty()) LaunchWaveEditor(path);
        return 0;
      }
      if (HitEvent(ScoreWindowDisplayList(), ScoreWindowUnits(), p.x, p.y, &measure, &offset,
                   &track, &bar))
        OpenNoteEditor(window, measure, offset, track, bar);
      return 0;
    case WM_LBUTTONDOWN:
      g_drag = Drag{};
      g_drag.active = true;
      g_drag.from = g_drag.to = p;
      g_drag.atValid = Hit(p, &g_drag.at);
      SetCapture(window);
      if (HitEvent(ScoreWindowDisplayList(), ScoreWindowUnits(), p.x, p.y, &measure, &offset,
                   &track, &bar)) {
        // A press on an unselected event without Shift replaces the selection. A press on an event
        // already selected keeps the selection, so the whole selection can be dragged.
        if (!add && !IsSelected(measure, offset)) ClearSelection();
        SelectEvent(track, bar, measure, offset, add);
      } else {
        if (!add) ClearSelection();
        g_drag.rectangle = true;
        DrawDragRectangle(window);
      }
      // The synchronous repaint shows the new selection but paints over the rectangle drawn just
      // above, which is why the rectangle is drawn once more afterward.
      InvalidateRect(window, nullptr, TRUE);
      UpdateWindow(window);
      if (g_drag.rectangle) DrawDragRectangle(window);
      return 0;
    case WM_MOUSEMOVE:
      if (g_drag.active && g_drag.rectangle) {
        // Erase at the old corner, move the corner, then draw at the new one.
        DrawDragRectangle(window);
        g_drag.to = p;
        DrawDragRectangle(window);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!g_drag.active) return 0;
      // Copied because EndDrag resets the global before the release is processed.
      Drag d = g_drag;
      d.to = p;
      EndDrag(window);
      PointHit b;
      if (d.rectangle) {
        PointHit lo, hi;
        // Top-left and bottom-right corners, so the rectangle may be dragged in any direction.
        POINT p1 = {std::min(d.from.x, d.to.x), std::min(d.from.y, d.to.y)};
        POINT p2 = {std::max(d.from.x, d.to.x), std::max(d.from.y, d.to.y)};
        if (Hit(p1, &lo) && Hit(p2, &hi)) {
          // On one staff the rectangle's height limits the pitches too.
          int low = 0, high = 127;
          if (lo.track == hi.track)
            low = std::min(lo.pitch, hi.pitch), high = std::max(lo.pitch, hi.pitch);
          // The range ends one tick past hi. For example, hi at song tick 2160 gives an end of
          // 2161. Across several staves every pitch from 0 to 127 is taken.
          SelectRange(std::min(lo.track, hi.track), std::max(lo.track, hi.track), SongTick(lo),
                      SongTick(hi) + 1, low, high, true);
        }
      } else if (std::abs(d.to.x - d.from.x) > 2 || std::abs(d.to.y - d.from.y) > 2) {
        // Dragging the selected notes.
        if (!d.atValid || !Hit(d.to, &b) || b.track != d.at.track) {
          ShowMessageId(kMsgIllegalDrag);
        } else {
          // Signed differences between release and press. For example, moving from tick 960, pitch
          // 60 to tick 720, pitch 62 gives dt -240 and dp 2. No Undo copy is taken when both are
          // zero or nothing is selected.
          int64_t dt = static_cast<int64_t>(SongTick(b)) - SongTick(d.at);
          int dp = b.pitch - d.at.pitch;
          if ((dt || dp) && !Selection().empty() && UndoSaveOrAsk(UndoKind::kDrag))
            MoveSelection(dt, dp);
        }
      }
      InvalidateViews();
      return 0;
    }
    default:
      return 0;
  }
}

// Note tool: a press on a staff enters a note of the current value at the point clicked.
int OpNoteTool(void* w, uint32_t message, uint32_t, uint32_t lParam, uint16_t, int) {
  HWND window = static_cast<HWND>(w);
  if (message != WM_LBUTTONDOWN || window != Shell().scoreChild) return 0;
  PointHit h;
  if (!Hit(PointOf(lParam), &h)) return 0;
  RECT rc;
  GetClientRect(window, &rc);
  const ScoreUnits& u = ScoreWindowUnits();
  // Refused with a beep on tracks numbered below WaveTrackCount. Also refused when the staff, from
  // one unit above its top to five units below it, runs past the top or bottom of the client area.
  if (h.track < WaveTrackCount() || h.staffTop - u.v < 0 ||
      h.staffTop + 5 * u.v > rc.bottom) {
    MessageBeep(MB_OK);
    return 0;
  }
  EntryState& e = Entry();
  int pitch = h.pitch;
  // A pending accidental replaces the clicked pitch with the natural of the staff step, raised or
  // lowered a semitone (a natural leaves it), then clamped to 0..127. The accidental applies to
  // this one note and is then cleared.
  if (e.accidental != kAccNone) {
    // The natural of the staff step, in the clef of the staff clicked.
    int natural = PitchAtStep(h.step, h.clef, 13);
    pitch = natural + (e.accidental == kAccSharp ? 1 : e.accidental == kAccFlat ? -1 : 0);
    pitch = std::clamp(pitch, 0, 127);
    e.accidental = kAccNone;
  }
  // A click on a loop measure is refused by the entry itself: the kept Undo stays as it was.
  bool loop = false;
  // Only the loop flag from this call is used here.
  EditableMeasure(h.track, h.bar, &loop);
  if (!loop && !UndoSaveOrAsk(UndoKind::kNoteEntry)) return 0;
  EntryResult r;
  // The note is sounded only when entry returned 0 and the setting for sounding notes is on.
  if (EnterNote({h.track, h.bar, h.tick}, pitch, e.onVelocity, e.offVelocity, &r) == 0 &&
      TheSettings().soundNoteSV)
    AuditionNote(h.track, pitch);
  InvalidateViews();
  return 0;
}

// Delete tool. It stops playback or recording first, then deletes the single event clicked by
// selecting only that event. The selection is cleared afterward whether or not Undo was granted,
// so any earlier selection is gone either way.
int OpDeleteTool(void* w, uint32_t message, uint32_t, uint32_t lParam, uint16_t, int) {
  HWND window = static_cast<HWND>(w);
  if (message != WM_LBUTTONDOWN || window != Shell().scoreChild) return 0;
  if (TransportBusy()) StopAll(false);
  POINT p = PointOf(lParam);
  uint16_t measure = 0, offset = 0;
  int track = 0;
  uint32_t bar = 0;
  if (!HitEvent(ScoreWindowDisplayList(), ScoreWindowUnits(), p.x, p.y, &measure, &offset, &track,
                &bar))
    return 0;
  ClearSelection();
  SelectEvent(track, bar, measure, offset, false);
  if (UndoSaveOrAsk(UndoKind::kDelete)) DeleteSelection();
  ClearSelection();
  InvalidateViews();
  return 0;
}

// The wave tool: a click on a wave track opens the "Insert Wave File" dialog with the
// measure, beat and tick under the mouse offered; its OK places the wave there.
int OpWaveTool(void* w, uint32_t message, uint32_t, uint32_t lParam, uint16_t, int) {
  HWND window = static_cast<HWND>(w);
  if (window != Shell().scoreChild) return 0;
  if (message == WM_MOUSEMOVE) {
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32515)));  // the cross
    return 0;
  }
  if (message != WM_LBUTTONDOWN) return 0;
  PointHit h;
  if (!Hit(PointOf(lParam), &h) || !IsLibraryWaveTrack(h.track)) {
    MessageBeep(MB_OK);
    return 0;
  }
  // The Undo copy is taken before the dialog opens. If no wave is inserted, UndoForget drops the
  // copy again.
  if (TransportBusy()) StopAll(false);
  if (!UndoSaveOrAsk(UndoKind::kNoteEntry)) return 0;
  if (!InsertWaveAt(Shell().main, h.track, static_cast<int>(h.bar), h.tick)) UndoForget();
  InvalidateViews();
  return 0;
}

// A click pastes; with Shift it splices (bars for the clipboard go in first).
int OpPasteTool(void* w, uint32_t message, uint32_t keys, uint32_t lParam, uint16_t, int) {
  HWND window = static_cast<HWND>(w);
  if (message != WM_LBUTTONDOWN || window != Shell().scoreChild) return 0;
  // Unlike the delete and wave tools, paste is refused with a beep during playback or recording
  // instead of stopping the transport.
  if (TransportBusy()) {
    MessageBeep(MB_OK);
    return 0;
  }
  PointHit h;
  // A miss or an empty clipboard does nothing and takes no Undo copy.
  if (!Hit(PointOf(lParam), &h) || !ClipboardHasData()) return 0;
  if (!UndoSaveOrAsk(UndoKind::kPaste)) return 0;
  const int r = (keys & MK_SHIFT) ? SplicePasteClipboard(h.track, h.bar, h.tick)
                                  : PasteClipboard(h.track, h.bar, h.tick);
  if (r == kMsgPasteIntoLoop || r == kMsgEditLoopMeasure) UndoForget();  // nothing changed
  InvalidateViews();
  return 0;
}

// --- commands ---------------------------------------------------------------------------

// The picture of the selection on the Windows clipboard. False when it could not be made.
bool PictureToClipboard() {
  HWND window = Shell().scoreChild;
  if (!window) return false;
  RECT area = {0, 0, 0, 0};
  bool any = false;
  const ScoreUnits& u = ScoreWindowUnits();
  // Bounding box of the glyphs of the selected events. Each glyph spans from one unit left to two
  // units right of its anchor, and from two units above to three units below it.
  for (const DisplayItem& it : ScoreWindowDisplayList().items) {
    if (!it.event || !IsSelected(it.measure, it.event)) continue;
    RECT r = {it.p[0] - u.h, it.p[1] - 2 * u.v, it.p[0] + 2 * u.h, it.p[1] + 3 * u.v};
    if (!any)
      area = r;
    else
      UnionRect(&area, &area, &r);
    any = true;
  }
  RECT client;
  GetClientRect(window, &client);
  // With no selected event in view, the whole client area is copied.
  if (!any || !IntersectRect(&area, &area, &client)) area = client;
  // At least 1 pixel in each direction, so the bitmap is never created with a zero size.
  const int w = std::max<int>(1, area.right - area.left),
            h = std::max<int>(1, area.bottom - area.top);
  HDC dc = GetDC(window);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
  bool ok = mem && bmp;
  if (ok) {
    HGDIOBJ old = SelectObject(mem, bmp);
    // Copies the pixels already drawn in the window, so only what is visible ends up in the
    // picture.
    BitBlt(mem, 0, 0, w, h, dc, area.left, area.top, SRCCOPY);
    SelectObject(mem, old);
  }
  if (mem) DeleteDC(mem);
  ReleaseDC(window, dc);
  if (ok && OpenClipboard(Shell().main)) {
    EmptyClipboard();
    // Once SetClipboardData succeeds the clipboard owns the bitmap. The bitmap is therefore
    // deleted below only on failure.
    ok = SetClipboardData(CF_BITMAP, bmp) != nullptr;
    CloseClipboard();
    if (ok) return true;
  }
  if (bmp) DeleteObject(bmp);
  return false;
}

int OpSelectAll(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  SelectAll();
  InvalidateViews();
  return 0;
}

// The picture goes on the clipboard before the score data. If the picture fails, a message is
// shown and the copy or cut still goes ahead.
int CopyOrCut(bool cut) {
  if (TransportBusy()) StopAll(false);
  if (Selection().empty()) return 0;
  HCURSOR old = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // the wait cursor
  if (!PictureToClipboard()) ShowMessageId(kMsgClipboardPicture);
  // Cut with Shift held splices: the selected bars go too, the later music moving left.
  if (cut && (GetKeyState(VK_SHIFT) & 0x8000))
    SpliceCutSelection();
  else if (cut)
    CutSelection();
  else
    CopySelection();
  SetCursor(old);
  InvalidateViews();
  return 0;
}

int OpCut(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  return CopyOrCut(true);
}
int OpCopy(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  return CopyOrCut(false);
}

// Paste from the menu does not paste at once. It chooses the paste tool, and the next click in the
// score places the clipboard contents.
int OpPaste(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  PressPaletteButton(kPalPasteBlock);
  return 0;
}

int OpUndo(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  if (TransportBusy()) StopAll(false);
  if (!UndoAvailable()) {
    MessageBeep(MB_OK);
    return 0;
  }
  ClearSelection();
  const int r = UndoRestore();
  // Only the out-of-memory result gets its own handling. The views are repainted in every case.
  if (r == kUndoNoMemory) RunOutOfMemoryHandler();
  InvalidateViews();
  return 0;
}

int OpStepEntryWindow(void*, uint32_t, uint32_t, uint32_t, uint16_t, int);

// --- dialogs ----------------------------------------------------------------------------

int ReadInt(HWND dialog, int control, bool* ok) {
  // Reads a control's text as a decimal integer. ok is true only when at least one digit was read
  // and is followed by the end of the text or a space: "12" and "12 " pass, while "12a" and an
  // empty field fail. Text past 31 characters is cut off.
  char text[32] = {};
  GetDlgItemTextA(dialog, control, text, sizeof text);
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  *ok = end != text && (*end == 0 || *end == ' ');
  return static_cast<int>(v);
}

int g_measureTo = -1;  // the "to" value once the user typed one

INT_PTR CALLBACK SelectMeasureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemInt(dialog, 530, 1, FALSE);
      // From always starts at 1. To offers the last value typed, or the song's bar count when none
      // was typed.
      SetDlgItemInt(dialog, 531, g_measureTo > 0 ? g_measureTo : Voices().barCount, FALSE);
      CheckRadioButton(dialog, 532, 533, 532);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        Win32DialogFields fields(dialog);
        bool okFrom = false, okTo = false;
        int from = ReadInt(dialog, 530, &okFrom), to = ReadInt(dialog, 531, &okTo);
        int bad = 0;
        // A parse failure is reported on the field that failed. Otherwise SelectMeasures checks
        // the range and names the bad field itself. Any nonzero result keeps the dialog open with
        // the focus on that field.
        int r = !okFrom ? (bad = 530, kMsgMeasureOutOfRange)
                : !okTo ? (bad = 531, kMsgMeasureOutOfRange)
                        : SelectMeasures(from, to, IsDlgButtonChecked(dialog, 533) == BST_CHECKED,
                                         &bad);
        if (r != 0) {
          FieldErrorFocus(fields, bad, kErrMeasureRange);
          return TRUE;
        }
        // A value equal to the bar count is not remembered, so the default keeps following the
        // song's length.
        if (to != static_cast<int>(Voices().barCount)) g_measureTo = to;
        InvalidateViews();
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// One entry per track in the form "number: name", with a 1-based number and at most 40 characters
// of the name. For example, index 2 named Bass gives "3: Bass", and a track with no name text
// gives "3: ".
std::vector<std::string> TrackNames() {
  std::vector<std::string> names;
  for (int t = 0; t < VoiceCount(); ++t) {
    VoiceBlock* v = VoiceByIndex(t, nullptr);
    const char* name =
        v && v->nameText ? reinterpret_cast<const char*>(BLK_Ptr(v->nameText)) : nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "%d: %.40s", t + 1, name ? name : "");
    names.push_back(text);
  }
  return names;
}

INT_PTR CALLBACK SelectTrackProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      FillTrackList(dialog, 520, kTrackListAll | kTrackListAllMidi, 0,
                    WaveTrackCount(), TrackNames());
      CheckRadioButton(dialog, 521, 522, 521);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        int choice = TrackListSelection(GetDlgItem(dialog, 520));
        // The whole track range is the default. TrackRange narrows it to the list's choice.
        int first = 0, last = VoiceCount() - 1;
        TrackRange(choice, VoiceCount(), WaveTrackCount(), &first, &last);
        int r = SelectTracks(first, last, IsDlgButtonChecked(dialog, 522) == BST_CHECKED);
        if (r != 0) {
          ShowMessageId(static_cast<uint16_t>(r));
          return TRUE;
        }
        InvalidateViews();
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

struct NoteEdit {
  // Locates the note to edit: its track and bar, plus the measure block and byte offset of its
  // record. It reaches the dialog as lParam and is kept in DWLP_USER.
  int track;
  uint32_t bar;
  uint16_t measure, offset;
};

// The fields and their checks are the note dialog's own (event_insert); OK replaces the note.
INT_PTR CALLBACK EditNoteProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Stored so that WM_COMMAND can find the note. The struct lives on OpenNoteEditor's stack
      // while the modal dialog runs.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      auto* e = reinterpret_cast<NoteEdit*>(lParam);
      auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(e->measure) + e->offset);
      EntryBar b;
      BarOf(e->bar, &b);
      Win32DialogFields fields(dialog);
      // The bar's length in whole beats: its ticks divided by kTicksPerBeat.
      WriteNoteDialog(fields, static_cast<int>(e->bar), b.ticks / kTicksPerBeat, *n);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* e = reinterpret_cast<NoteEdit*>(GetWindowLongPtrA(dialog, DWLP_USER));
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (LOWORD(wParam) != IDOK || !e) return FALSE;
      Win32DialogFields fields(dialog);
      NoteDialogValues v;
      // Invalid fields leave the dialog open. ReadNoteDialog does the checking.
      if (!ReadNoteDialog(fields, e->track, &v, nullptr)) return TRUE;
      NoteFields f;
      f.pitch = v.pitch;
      f.onVelocity = v.velocityOn;
      f.offVelocity = v.velocityOff;
      f.channel = v.channel;
      f.bar = static_cast<uint32_t>(v.measureIndex);
      f.tick = v.time;
      f.duration = v.duration;
      // If the Undo question is declined, the dialog still closes but the note is not changed.
      if (UndoSaveOrAsk(UndoKind::kNoteEdit))
        ReplaceNote(e->track, e->bar, e->measure, e->offset, f);
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void OpenNoteEditor(HWND, uint16_t measure, uint16_t offset, int track, uint32_t bar) {
  auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(measure) + offset);
  // Only a note record opens the editor. Any other event type is ignored.
  if (!n || n->h.type != kEvNote) return;
  NoteEdit e{track, bar, measure, offset};
  RunDialog(Shell().main, EditNoteProc, kTplNoteEditor, reinterpret_cast<LPARAM>(&e));
  ClearSelection();
  InvalidateViews();
}

// Step Entry Parameters (modeless).
void ShowStepLength() {
  if (!g_stepDialog) return;
  const int len = Entry().stepLength;
  // The length is shown as whole quarters of 96 ticks, with the rest as a percent of a quarter.
  // For example, 144 ticks shows 1 and 48 * 100 / 96 = 50.
  SetDlgItemInt(g_stepDialog, 320, len / 96, FALSE);
  SetDlgItemInt(g_stepDialog, 321, len % 96 * 100 / 96, FALSE);
}

void ShowStepParameters(HWND dialog) {
  const EntryState& e = Entry();
  // Three buttons cover the fill percent: up to 33, 100 and above, and everything in between.
  CheckRadioButton(dialog, 310, 312, e.fillPercent <= 33 ? 310 : e.fillPercent >= 100 ? 312 : 311);
  CheckRadioButton(dialog, 314, 315, e.fromMidi ? 314 : 315);
  SetDlgItemInt(dialog, 316, e.onVelocity, FALSE);
  SetDlgItemInt(dialog, 319, e.offVelocity, FALSE);
  CheckDlgButton(dialog, 317, e.tieToLast ? BST_CHECKED : BST_UNCHECKED);
  ShowStepLength();
}

// Set while ReadStepField writes fields back, so that the notifications caused by those writes are
// ignored.
bool g_settingFields = false;

void ReadStepField(HWND dialog, int control) {
  EntryState& e = Entry();
  bool ok = false;
  int v = ReadInt(dialog, control, &ok);
  g_settingFields = true;
  // Velocities accept 0..127. An invalid entry shows a message and puts the kept value back in the
  // field.
  if (control == 316 || control == 319) {
    int& target = control == 316 ? e.onVelocity : e.offVelocity;
    if (!ok || v < 0 || v > 127) {
      ShowMessageId(65499);
      SetDlgItemInt(dialog, control, target, FALSE);
    } else {
      target = v;
    }
  } else if (control == 320 || control == 321) {
    // Starts from the current length split into quarters and percent, then replaces the part that
    // was typed.
    int quarters = e.stepLength / 96, percent = e.stepLength % 96 * 100 / 96;
    if (control == 320) {
      if (!ok || v < 0 || v > 40) {
        ShowMessageId(65428);
      } else {
        quarters = v;
      }
    } else if (ok && v >= 0) {
      // A percent of 100 or more carries into the quarters. For example, 250 adds 2 quarters and
      // keeps 50, with the quarters capped at 40.
      quarters = std::min(40, quarters + v / 100);
      percent = v % 100;
    }
    // At the cap of 40 quarters no fraction is added.
    if (quarters == 40) percent = 0;
    // The length kept within 3 percent of the typed percent: whole ticks of a quarter.
    int len = quarters * 96 + (percent * 96 + 50) / 100;
    // For example, 1 quarter and 33 percent gives 96 + (3168 + 50) / 100 = 128 ticks. A total of
    // zero leaves the old length in place.
    if (len > 0) e.stepLength = len;
    ShowStepLength();
  }
  g_settingFields = false;
}

INT_PTR CALLBACK StepInputParametersProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ShowStepParameters(dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      EntryState& e = Entry();
      switch (id) {
        // Fixed fill percents of 33, 67 and 100, each falling in the range that ShowStepParameters
        // maps back to the same button.
        case 310:
          e.fillPercent = 33;
          return TRUE;
        case 311:
          e.fillPercent = 67;
          return TRUE;
        case 312:
          e.fillPercent = 100;
          return TRUE;
        case 314:
          e.fromMidi = true;
          return TRUE;
        case 315:
          e.fromMidi = false;
          return TRUE;
        case 317:
          // Tie is also shown on the palette, so the palette is repainted.
          e.tieToLast = IsDlgButtonChecked(dialog, 317) == BST_CHECKED;
          if (Shell().palette) InvalidateRect(Shell().palette, nullptr, FALSE);
          return TRUE;
        case 316:
        case 319:
        case 320:
        case 321:
          if (g_settingFields) return TRUE;
          if (code == EN_CHANGE && (id == 316 || id == 319)) {
            e.fromMidi = false;  // typing a velocity chooses the override values
            CheckRadioButton(dialog, 314, 315, 315);
          }
          // Values are read only when a field loses focus, not on each keystroke.
          if (code == EN_KILLFOCUS) ReadStepField(dialog, id);
          return TRUE;
        // Control 710 closes the dialog like Cancel. A modeless dialog is destroyed rather than
        // ended.
        case 710:
        case IDCANCEL:
          DestroyWindow(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    }
    case WM_CHAR:
      // A space typed in the dialog is passed on to the score child window.
      if (wParam == ' ' && Shell().scoreChild) PostMessageA(Shell().scoreChild, WM_CHAR, wParam, 0);
      return TRUE;
    case WM_DESTROY:
      if (g_stepDialog == dialog) g_stepDialog = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

int OpStepEntryWindow(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  // Only one step dialog exists at a time; asking again focuses it.
  if (g_stepDialog) {
    SetFocus(g_stepDialog);
    return 0;
  }
  g_stepDialog = CreateDialogParamA(HalvikModule(), LoadResString(kTplStepEntry), Shell().main,
                                    StepInputParametersProc, 0);
  if (g_stepDialog) ShowWindow(g_stepDialog, SW_SHOW);
  return 0;
}

// The lyric and text tools: a one-line edit field opens where the user clicked; Enter puts
// the text in (a lyric at the clicked note's start, a text at the clicked division), Escape
// or leaving the field drops it.
struct TextEntry {
  // The open edit field, or null when none is open. Only one text entry exists at a time.
  HWND edit = nullptr;
  // The edit control's own window procedure, to which TextEditProc passes every message it does
  // not take.
  WNDPROC oldProc = nullptr;
  int track = 0;
  uint16_t measure = 0;
  // Where the text goes: the clicked note's time for a lyric, or the hit tick for a text.
  int tick = 0;
  bool lyric = false;
};
TextEntry g_text;

void EndTextEntry(bool keep) {
  HWND edit = g_text.edit;
  if (!edit) return;
  // Cleared before DestroyWindow, because destroying the focused field sends WM_KILLFOCUS, which
  // posts another end message. With the handle already null, that later call returns at once.
  g_text.edit = nullptr;
  char text[128] = {};
  GetWindowTextA(edit, text, sizeof text);
  DestroyWindow(edit);
  // Text is limited to 127 characters. Dropped or empty text adds nothing and takes no Undo copy.
  if (!keep || !text[0]) return;
  if (!UndoSaveOrAsk(g_text.lyric ? UndoKind::kLyric : UndoKind::kText)) return;
  // A result of 0 counts as success. Only then is the measure marked changed, the track renotated
  // and the song marked modified.
  if (MakeText(g_text.measure, static_cast<uint16_t>(g_text.tick), text, g_text.lyric ? 1 : 0) ==
      0) {
    MarkMeasureChanged(g_text.measure);
    RenotateTrack(g_text.track, true);
    HeaderA().modified = 1;
  }
  InvalidateViews();
}

LRESULT CALLBACK TextEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC old = g_text.oldProc;
  // Return and Escape become a posted end message, with wParam 1 to keep the text and 0 to drop
  // it. Posting lets the field be destroyed after this call has returned.
  if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    PostMessageA(GetParent(edit), kScoreMsgEndText, wParam == VK_RETURN, 0);
    return 0;
  }
  // The character messages that follow those keys are swallowed, so the edit control never
  // receives them.
  if (message == WM_CHAR && (wParam == '\r' || wParam == 27)) return 0;
  // Losing focus drops the text. When Return came first, its posted message ends the entry with
  // the text kept, and this later message finds no field.
  if (message == WM_KILLFOCUS) PostMessageA(GetParent(edit), kScoreMsgEndText, 0, 0);
  return old ? CallWindowProcA(old, edit, message, wParam, lParam) : 0;
}

}  // namespace

// Returns true when it has taken the message. A press with the lyric or text tool drops any open
// field, then opens a new one. A lyric needs a note under the mouse, while a text needs a staff
// position that has a measure block.
bool TextToolMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kScoreMsgEndText) {
    EndTextEntry(wParam != 0);
    return true;
  }
  const EntryState& e = Entry();
  if (message != WM_LBUTTONDOWN || (e.tool != kToolLyric && e.tool != kToolText)) return false;
  EndTextEntry(false);
  POINT p = PointOf(static_cast<uint32_t>(lParam));
  TextEntry t;
  t.lyric = e.tool == kToolLyric;
  if (t.lyric) {
    uint32_t bar = 0;
    uint16_t offset = 0;
    if (!HitEvent(ScoreWindowDisplayList(), ScoreWindowUnits(), p.x, p.y, &t.measure, &offset,
                  &t.track, &bar))
      return true;
    auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(t.measure) + offset);
    if (n->h.type != kEvNote) return true;
    t.tick = n->h.time;
  } else {
    PointHit h;
    if (!Hit(p, &h) || !h.measure) return true;
    t.track = h.track, t.measure = h.measure, t.tick = h.tick;
  }
  // Only a plain measure block takes text. A loop measure shows the loop message instead.
  MeasureHeader* m = BLK_As<MeasureHeader>(t.measure);
  if (!m || m->kind != kKindMeasure) {
    ShowMessageId(kMsgEditLoopMeasure);
    return true;
  }
  const ScoreUnits& u = ScoreWindowUnits();
  // Placed with its left edge at the click, starting one unit above it, 14 units wide and two
  // units plus 4 pixels high.
  t.edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, p.x,
                           p.y - u.v, 14 * u.h, 2 * u.v + 4, window, nullptr,
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)),
                           nullptr);
  if (!t.edit) return true;
  // Subclassed so that Return, Escape and focus loss reach TextEditProc. The old procedure is kept
  // for all other messages.
  t.oldProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(t.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TextEditProc)));
  // Stored only once the field exists, so a failed creation leaves no entry open.
  g_text = t;
  SetFocus(t.edit);
  return true;
}

// Picks a cursor resource by name. Note tools build the name from the value, dot and triplet, so
// an eighth with a dot gives "EIGHTHNOTEDOTCURSOR". A plain quarter with a sharp or flat has its
// own cursor. A missing resource falls back to a system cursor.
HCURSOR ToolCursor() {
  const EntryState& e = Entry();
  const char* name = nullptr;
  std::string note;
  switch (e.tool) {
    case kToolSelect:
      name = "CROSSHAIRCURSOR";
      break;
    case kToolDelete:
      name = "DELETECURSOR";
      break;
    case kToolPasteBlock:
      // Shift chooses the splice cursor, matching the splice paste that Shift selects in
      // OpPasteTool. The key state is read when the cursor is chosen.
      name = (GetKeyState(VK_SHIFT) & 0x8000) ? "SPLICECURSOR" : "PASTECURSOR";
      break;
    case kToolWave:
      name = "WAVETOOLCURSOR";
      break;
    case kToolLyric:
      name = "LYRICCURSOR";
      break;
    case kToolText:
      name = "TEXTTOOLCURSOR";
      break;
    default: {
      static const char* kValues[] = {"WHOLE",  "HALF",      "QUARTER",
                                      "EIGHTH", "SIXTEENTH", "THIRTYSECOND"};
      // The value is clamped to the six names, so an out-of-range value shows the whole or
      // thirty-second cursor. note keeps the string alive so that name stays valid until
      // LoadCursorA.
      note = std::string(kValues[std::clamp(e.noteValue - kPalWhole, 0, 5)]) + "NOTE" +
             (e.dot ? "DOT" : "") + (e.triplet ? "TRIPLET" : "") + "CURSOR";
      name = note.c_str();
      if (e.accidental == kAccSharp && e.noteValue == kPalQuarter && !e.dot && !e.triplet)
        name = "QUARTERNOTESHARPCURSOR";
      if (e.accidental == kAccFlat && e.noteValue == kPalQuarter && !e.dot && !e.triplet)
        name = "QUARTERNOTEFLATCURSOR";
      break;
    }
  }
  HCURSOR c = LoadCursorA(HalvikModule(), name);
  return c ? c : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
}

// The palette logic updates Entry(), and the input mode, the step-length fields and the palette
// then follow it. The cursor is changed at once only when the mouse is over the score child.
void PressPaletteButton(int button) {
  PressPalette(button, RulerResolution());
  SetInputMode(Entry().tool);
  ShowStepLength();
  if (Shell().palette) InvalidateRect(Shell().palette, nullptr, FALSE);
  if (Shell().scoreChild) {
    POINT p;
    GetCursorPos(&p);
    if (WindowFromPoint(p) == Shell().scoreChild) SetCursor(ToolCursor());
  }
}

LRESULT PaletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      HDC mem = CreateCompatibleDC(dc);
      int i = 0;
      for (const Cell& c : kCells) {
        // Every paint loads, draws and deletes each bitmap. A pressed button uses the id after its
        // own.
        HBITMAP bmp =
            LoadBitmapA(HalvikModule(), MAKEINTRESOURCEA(c.bitmap + (Down(c.button) ? 1 : 0)));
        if (bmp) {
          BITMAP info;
          GetObjectA(bmp, sizeof info, &info);
          HGDIOBJ old = SelectObject(mem, bmp);
          BitBlt(dc, 1 + (i % 2) * kCellSize, 1 + (i / 2) * kCellSize, info.bmWidth, info.bmHeight,
                 mem, 0, 0, SRCCOPY);
          SelectObject(mem, old);
          DeleteObject(bmp);
        }
        ++i;
      }
      DeleteDC(mem);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // The one-pixel border is removed before dividing into cells. For example, a click at (30,
      // 54) gives x 29 and y 53, so column 1, row 2, index 5.
      const int x = static_cast<short>(LOWORD(lParam)) - 1,
                y = static_cast<short>(HIWORD(lParam)) - 1;
      const int col = x / kCellSize, row = y / kCellSize, index = row * 2 + col;
      // The x >= 0 and y >= 0 tests are needed because -1 / 24 is 0 in integer division. Clicks
      // past the second column or below the last cell are ignored.
      if (x >= 0 && y >= 0 && col < 2 && index < static_cast<int>(std::size(kCells)))
        PressPaletteButton(kCells[index].button);
      return 0;
    }
    // Lets other code press a button, or read the tool and note value packed into the low and high
    // words.
    case kPaletteMsgPress:
      PressPaletteButton(static_cast<int>(wParam));
      return 0;
    case kPaletteMsgState:
      return MAKELONG(Entry().tool, Entry().noteValue);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Runs one of the two dialogs handled here. Any other template id returns false.
bool RunScoreEditDialog(uint16_t templateStringId) {
  switch (templateStringId) {
    case kTplSelectMeasures:
      RunDialog(Shell().main, SelectMeasureProc, kTplSelectMeasures, 0);
      return true;
    case kTplSelectTrack:
      RunDialog(Shell().main, SelectTrackProc, kTplSelectTrack, 0);
      return true;
    default:
      return false;
  }
}

namespace {

// Step recording from a MIDI keyboard: keys pressed together make one step (a chord), entered
// when the last of them is released, so that each note has its own note-off velocity. The
// notes go into the current track at the transport's position, which then moves on a step.
struct PendingKey {
  // Velocity at the press, velocity at the release (64 until the release supplies one), and
  // whether the key has come up.
  int key, onVelocity, offVelocity;
  bool released;
};
std::vector<PendingKey> g_stepKeys;

// The first key starts the step and the others join it as chord notes. StepEntry advances the
// position, which then becomes the transport's position.
void EnterStepKeys() {
  int track = CurrentVoiceIndex();
  // A negative transport position counts as 0.
  uint32_t position = static_cast<uint32_t>(std::max<int32_t>(0, Transport().position));
  // Undo takes back the last step. No question can be asked while recording runs: without
  // room for the copy the step goes in without Undo (the store then keeps nothing).
  UndoSave(UndoKind::kNoteEntry);
  bool first = true;
  for (const PendingKey& k : g_stepKeys) {
    StepEntry(track, &position, first ? StepKind::kNote : StepKind::kChordNote, k.key,
              k.onVelocity, k.offVelocity);
    first = false;
  }
  g_stepKeys.clear();
  HeaderA().modified = 1;
  SetTransportPosition(static_cast<int32_t>(position));
  InvalidateViews();
}

// The channel nibble is masked off, so every channel counts. A note-on with velocity above 0 adds
// a key, and pressing a held key again adds a second entry. A note-off, or a note-on of velocity
// 0, releases the first unreleased entry of that key. When no entry is still held the chord is
// entered: press C, press E, release C, release E gives one two-note step at E's release.
void StepRecordInput(const RecordedEvent& e) {
  const int kind = e.status & 0xF0;
  if (kind == 0x90 && e.data2 > 0) {
    g_stepKeys.push_back({e.data1, e.data2, 64, false});
    return;
  }
  if (kind != 0x80 && kind != 0x90) return;
  bool held = false;
  for (PendingKey& k : g_stepKeys) {
    if (k.key == e.data1 && !k.released) {
      k.released = true;
      k.offVelocity = kind == 0x80 ? e.data2 : 64;  // a note-on of velocity 0 says nothing
      break;
    }
  }
  for (const PendingKey& k : g_stepKeys) held = held || !k.released;
  if (!held && !g_stepKeys.empty()) EnterStepKeys();
}

}  // namespace

// Drops any keys still pending, enters a rest of the current step length at the transport
// position, and moves the position on.
void StepRecordRest() {
  g_stepKeys.clear();
  uint32_t position = static_cast<uint32_t>(std::max<int32_t>(0, Transport().position));
  StepEntry(CurrentVoiceIndex(), &position, StepKind::kRest, 0, 0, 0);
  SetTransportPosition(static_cast<int32_t>(position));
  InvalidateViews();
}

// Installs the MIDI input hook for step recording and the command handlers, with the wave tool
// under two command ids. It also makes the two selection dialogs available and copies the
// sound-on-entry setting into the entry state.
void RegisterScoreEditCommands() {
  SetStepRecordInput(StepRecordInput);
  SetCommandHandler(kOpArrowTool, OpSelectTool);
  SetCommandHandler(kOpSecondTool, OpNoteTool);
  SetCommandHandler(kOpThirdTool, OpDeleteTool);
  SetCommandHandler(kOpFourthTool, OpPasteTool);
  SetCommandHandler(kOpWaveInsert, OpWaveTool);
  SetCommandHandler(kOpWaveTrack, OpWaveTool);
  SetCommandHandler(kOpSelectAll, OpSelectAll);
  SetCommandHandler(kOpCut, OpCut);
  SetCommandHandler(kOpCopy, OpCopy);
  SetCommandHandler(kOpPaste, OpPaste);
  SetCommandHandler(kOpUndo, OpUndo);
  SetCommandHandler(kOpStepEntryWindow, OpStepEntryWindow);
  SetDialogAvailable(kTplSelectMeasures, true);
  SetDialogAvailable(kTplSelectTrack, true);
  Entry().soundOnEntry = TheSettings().soundNoteSV;
  SetInputMode(Entry().tool);
}

}  // namespace nv
