/*
 * Draws the event list of one track, or the song's tempo list, in a window, and lets the user
 * select, step, insert and delete entries. All state sits in the single g_view. Paint first
 * refills the selector. It then draws rows starting from topMeasure and skip, and records each
 * drawn line in shown, which MouseDown, DoubleClick, Scroll and FollowListNote rely on until the
 * next paint. A selection is kept as a place (track, measure, byte offset) plus the record's type
 * and time, and SelectionValid drops it when they no longer match. EventEditMessage routes the
 * window's messages to these helpers.
 */
#include "listview/win/list_window.h"

#include <windowsx.h>

#include <cstring>
#include <string>

#include "base/platform.h"
#include "listview/event_insert.h"
#include "listview/list_edit.h"
#include "score/transcription.h"
#include "score/win/score_window.h"
#include "sequencer/transport.h"
#include "shell/settings.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

// Row index is y / rowHeight; rows 0 and 1 sit behind the selector and buttons (placed at y 2, one
// row plus 4 high), row 2 is the header and list lines begin at row 3.
constexpr int kHeaderRow = 2, kFirstLineRow = 3;
constexpr COLORREF kTextColour = RGB(0, 0, 0), kScoreSelectedColour = RGB(0, 0, 192),
                   kFollowColour = RGB(192, 0, 0), kSelectedBack = RGB(200, 220, 255),
                   kSeparatorColour = RGB(160, 160, 160);
// Resource string ids for the captions of the Insert and Delete buttons made in Create.
constexpr int kStrInsert = 165, kStrDelete = 166;

// One view for the program; WM_DESTROY of its window resets it to these defaults.
struct ViewState {
  HWND window = nullptr, selector = nullptr, insert = nullptr, remove = nullptr;
  HFONT font = nullptr;
  // Placeholder until MakeFontAndStops measures the font.
  int rowHeight = 16;
  std::vector<int> tabStops;
  // topMeasure is the index of the first measure (or tempo bar) drawn, and skip is how many of
  // that measure's lines are hidden above. For example, topMeasure 4 and skip 2 start at the third
  // line of measure 4. Only event lists use skip.
  int topMeasure = 0, skip = 0;
  ListOptions options;
  // The selected line: an event of the track, or a line of the tempo list.
  bool hasSelection = false;
  EventRef selection;
  int16_t selectedType = 0;  // what the selected record was, to know it again
  uint16_t selectedTime = 0;
  // Index into CollectTempoLines' result; -1 when no tempo line is selected.
  int selectedTempo = -1;
  // The note that plays while following (measure id, byte offset).
  uint16_t followMeasure = 0, followOffset = 0;
  // The held click.
  ListField heldField = ListField::kNone;
  // Direction is +1 for the right button and -1 for the left; heldSteps counts steps since the
  // press and goes to StepEventField.
  int heldDirection = 0, heldSteps = 0;
  // Once the delete warning is accepted it is not asked again while the window lives.
  bool deleteConfirmed = false;
  // What the selector lists: refilled when the song's tracks change.
  int listedTracks = -1;
  uint16_t listedFirstVoice = 0;
  uint32_t listedNames = 0;
  std::vector<ShownLine> shown;
  std::vector<uint16_t> measures;  // of the selected track, at the last paint
  ListHeader header = ListHeader::kTempo;  // the header row drawn at the last paint
};
ViewState g_view;

// CB_GETCURSEL gives -1 when nothing is selected; -1 also when the selector is not made yet.
int SelectedEntry() {
  if (!g_view.selector) return -1;
  return static_cast<int>(SendMessageA(g_view.selector, CB_GETCURSEL, 0, 0));
}
// Entry 0 is the tempo list, so the tempo list yields -1 and no selection yields -2.
int SelectedTrack() { return SelectedEntry() - 1; }

// Copies at most 60 bytes of the name block, stopping at its size or the first zero byte; empty
// when the voice or its name is missing.
std::string TrackName(int track) {
  const VoiceBlock* v = VoiceByIndex(track, nullptr);
  if (!v || !v->nameText) return "";
  const uint8_t* p = BLK_Ptr(v->nameText);
  const size_t size = BLK_Size(v->nameText);
  size_t n = 0;
  while (p && n < size && n < 60 && p[n]) ++n;
  return p ? std::string(reinterpret_cast<const char*>(p), n) : "";
}

// The selector lists the tempo list and every track ("1: Name"); refilled when they change.
void FillSelector() {
  const int tracks = VoiceCount();
  uint32_t names = 0;
  std::vector<std::string> texts;
  for (int t = 0; t < tracks; ++t) {
    std::string text = std::to_string(t + 1) + ": " + TrackName(t);
    // Hashing every entry text means a renamed track also triggers a refill, not only a change in
    // the track count.
    for (char c : text) names = names * 31 + static_cast<uint8_t>(c);
    texts.push_back(text);
  }
  // Nothing changed: returning here keeps the user's entry and avoids resetting the combo box.
  if (tracks == g_view.listedTracks && HeaderB().voice == g_view.listedFirstVoice &&
      names == g_view.listedNames)
    return;
  // The first voice's id stands for the song here; a different id resets the view's place and
  // selection below.
  const bool sameSong = HeaderB().voice == g_view.listedFirstVoice;
  int entry = SelectedEntry();
  g_view.listedTracks = tracks;
  g_view.listedFirstVoice = HeaderB().voice;
  g_view.listedNames = names;
  SendMessageA(g_view.selector, CB_RESETCONTENT, 0, 0);
  // Entry 0, the tempo list, comes first so that entry n is track n - 1.
  SendMessageA(g_view.selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(174)));
  for (const std::string& t : texts)
    SendMessageA(g_view.selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  // A lost entry (none, or past the last track after tracks were removed) falls back to the first
  // track, or to the tempo list when there are no tracks.
  if (!sameSong || entry < 0 || entry > tracks) {
    entry = tracks > 0 ? 1 : 0;
    g_view.topMeasure = g_view.skip = 0;
    g_view.hasSelection = false;
    g_view.selectedTempo = -1;
  }
  SendMessageA(g_view.selector, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
}

void MakeFontAndStops(HWND window) {
  // A stock font, so nothing here deletes it.
  if (!g_view.font) g_view.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, g_view.font);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  g_view.rowHeight = tm.tmHeight + 2;
  // Thirteen stops: type, channel, measure, beat, tick, three duration parts, pitch, two
  // velocities and room behind; widths in average characters.
  static const int kWidths[13] = {13, 6, 5, 4, 5, 5, 4, 5, 8, 6, 6, 6, 6};
  // With 7 px per character the stops fall at 95, 137, 172, …, 557 (4 plus 79 characters in all).
  const int cw = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 7;
  g_view.tabStops.clear();
  int x = 4;
  for (int w : kWidths) {
    x += w * cw;
    g_view.tabStops.push_back(x);
  }
}

// Counts the stops at or left of x. With the stops above, x 100 gives column 1 and x 90 gives
// column 0.
int ColumnAt(int x) {
  int column = 0;
  for (int stop : g_view.tabStops)
    if (x >= stop) ++column;
  return column;
}

void Repaint() {
  if (g_view.window) InvalidateRect(g_view.window, nullptr, TRUE);
}

// The selection names a record by its place; other edits (inserting here, editing in the Score
// View) move records. It stays only while that place still holds the record it named.
bool SelectionValid() {
  if (!g_view.hasSelection) return false;
  const EventRef& r = g_view.selection;
  const std::vector<uint16_t> measures = TrackMeasures(r.track);
  const auto* m = BLK_As<MeasureHeader>(r.measureId);
  // Checks that the index still fits the track, that the same measure block is still at that
  // index, and that the whole event head lies within both the measure's used bytes and its block.
  bool ok = r.measureIndex >= 0 && static_cast<size_t>(r.measureIndex) < measures.size() &&
            measures[static_cast<size_t>(r.measureIndex)] == r.measureId && m &&
            r.offset >= kFirstEventOffset && r.offset + sizeof(EventHead) <= m->bytesUsed &&
            r.offset + sizeof(EventHead) <= BLK_Size(r.measureId);
  if (ok) {
    const auto* e = reinterpret_cast<const EventHead*>(BLK_Ptr(r.measureId) + r.offset);
    // The type and time must be those KeepSelection saved; on any mismatch hasSelection is
    // cleared, so later calls agree.
    ok = e->type == g_view.selectedType && e->time == g_view.selectedTime;
  }
  if (!ok) g_view.hasSelection = false;
  return ok;
}

// Must run after every change of the selection or of its event, because SelectionValid compares
// against what is saved here. The selection must point at a readable event.
void KeepSelection() {
  const auto* e = reinterpret_cast<const EventHead*>(BLK_Ptr(g_view.selection.measureId) +
                                                     g_view.selection.offset);
  g_view.selectedType = e->type;
  g_view.selectedTime = e->time;
}

// After an edit: the measures that need it are notated again and the Score View repaints.
void AfterEdit(int track) {
  // A negative track skips renotation but still marks the song modified and repaints both views.
  if (track >= 0) RenotateTrack(track, true);
  if (HWND score = ScoreWindow()) InvalidateRect(score, nullptr, TRUE);
  HeaderA().modified = 1;
  Repaint();
}

void StopTransportIfRunning() {
  if (Transport().playing || Transport().recording) StopAll(false);
}

void DrawSeparator(HDC dc, int y, int width, int style) {
  // The pen is made and freed per line; the old object is put back before the pen is deleted.
  HPEN pen = CreatePen(style, 1, kSeparatorColour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, 0, y, nullptr);
  LineTo(dc, width, y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  // The selector is brought up to date first so the entry read next matches the song's current
  // tracks.
  FillSelector();
  int entry = SelectedEntry();
  // With no entry the paint shows the first track and posts a message to select it properly after
  // this paint.
  if (entry < 0) {
    entry = 1;
    PostMessageA(window, kListSelectEntry, 1, 0);
  }
  RECT client;
  GetClientRect(window, &client);
  HGDIOBJ oldFont = SelectObject(dc, g_view.font);
  SetBkMode(dc, TRANSPARENT);
  // Counts rows from the top of the client area, header included. For example, a client 200 px
  // high with 16 px rows gives 12 rows, so list lines fill rows 3 to 11.
  const int rows = client.bottom / g_view.rowHeight;
  const int stops = static_cast<int>(g_view.tabStops.size());
  auto drawText = [&](int row, const std::string& text, COLORREF colour, bool selected) {
    RECT r = {0, row * g_view.rowHeight, client.right, (row + 1) * g_view.rowHeight};
    if (selected) {
      HBRUSH b = CreateSolidBrush(kSelectedBack);
      FillRect(dc, &r, b);
      DeleteObject(b);
    }
    SetTextColor(dc, colour);
    // Each cell starts at its column, so a long header word cannot push the rest along.
    size_t start = 0;
    // Tab-separated fields are drawn one per column; the <= lets a trailing empty field count, and
    // the loop ends once start passes the text's end.
    for (int column = 0; start <= text.size(); ++column) {
      size_t end = text.find('\t', start);
      if (end == std::string::npos) end = text.size();
      // Columns past the last stop go 40 px apart beyond it; with 13 stops, column 14 is at the
      // last stop plus 40.
      const int x = column == 0 ? 4 : column <= stops ? g_view.tabStops[static_cast<size_t>(column - 1)]
                                                     : g_view.tabStops.back() + 40 * (column - stops);
      if (end > start) TextOutA(dc, x, r.top + 1, text.c_str() + start, static_cast<int>(end - start));
      start = end + 1;
    }
  };
  // shown is rebuilt on every paint, and its index equals row minus kFirstLineRow.
  g_view.shown.clear();
  int scrollMax = 0;
  if (entry == 0) {
    g_view.header = ListHeader::kTempo;
    drawText(kHeaderRow, ListHeaderText(g_view.header), kTextColour, false);
    const std::vector<TempoLine> lines =
        CollectTempoLines(Transport().tempoPercent ? Transport().tempoPercent : 100);
    int row = kFirstLineRow, index = 0;
    for (const TempoLine& l : lines) {
      // Tempo lines before topMeasure are left out; skip plays no part here.
      if (l.bar >= g_view.topMeasure && row < rows) {
        const bool selected = index == g_view.selectedTempo;
        drawText(row++, l.text, kTextColour, selected);
        g_view.shown.push_back({l.bar, 0, 0, index, selected, false});
      }
      ++index;
    }
    // The tempo list scrolls over the song's bars, while a track scrolls over its own measures.
    scrollMax = static_cast<int>(Voices().barCount);
    g_view.measures.clear();
  } else {
    const int track = entry - 1;
    // Wave tracks get their own header; a MIDI track gets the short header when the window is
    // narrower than the last tab stop.
    g_view.header = IsWaveTrack(track)                          ? ListHeader::kWave
                    : client.right < g_view.tabStops.back() ? ListHeader::kMidiShort
                                                            : ListHeader::kMidi;
    drawText(kHeaderRow, ListHeaderText(g_view.header), kTextColour, false);
    g_view.measures = TrackMeasures(track);
    const int count = static_cast<int>(g_view.measures.size());
    scrollMax = count;
    // Pulls topMeasure back inside a track that has shrunk (0 for an empty track).
    if (g_view.topMeasure >= count) g_view.topMeasure = count > 0 ? count - 1 : 0;
    int row = kFirstLineRow;
    int previousMeasure = -1, previousBeat = -1, previousTime = -1;
    for (int i = g_view.topMeasure; i < count && row < rows; ++i) {
      const auto* m = BLK_As<MeasureHeader>(g_view.measures[static_cast<size_t>(i)]);
      if (!m) break;  // a measure that cannot be read ends the list
      std::vector<ListLine> lines = MeasureLines(g_view.options, g_view.measures, static_cast<size_t>(i));
      // skip only hides lines of the top measure; later measures start at their first line.
      size_t first = i == g_view.topMeasure ? static_cast<size_t>(g_view.skip) : 0;
      for (size_t k = first; k < lines.size() && row < rows; ++k) {
        const ListLine& l = lines[k];
        // The record's second byte holds flags; kEvfBit2 chooses the colour below.
        const uint8_t flags = BLK_Ptr(l.measureId)[l.offset + 1];
        const bool selected = g_view.hasSelection && g_view.selection.measureId == l.measureId &&
                              g_view.selectedType == l.type && g_view.selectedTime == l.time &&
                              g_view.selection.offset == l.offset;
        const bool followed = g_view.followMeasure == l.measureId && g_view.followOffset == l.offset;
        // The followed note's colour wins over the flag colour.
        const COLORREF colour = followed ? kFollowColour
                                : (flags & kEvfBit2) ? kScoreSelectedColour : kTextColour;
        const int y = row * g_view.rowHeight;
        // No separator above the first line. Otherwise the first thing that differs picks one
        // kind: a new measure (solid), a new beat (time / kTicksPerBeat, dashed) or a new time
        // (dotted). Each is drawn only when its option bit is set.
        if (row > kFirstLineRow) {
          if (l.measureIndex != previousMeasure) {
            if (g_view.options.second & kListMeasureLines) DrawSeparator(dc, y, client.right, PS_SOLID);
          } else if (l.time / kTicksPerBeat != previousBeat) {
            if (g_view.options.second & kListBeatLines) DrawSeparator(dc, y, client.right, PS_DASH);
          } else if (l.time != previousTime) {
            if (g_view.options.second & kListTimeLines) DrawSeparator(dc, y, client.right, PS_DOT);
          }
        }
        previousMeasure = l.measureIndex, previousBeat = l.time / kTicksPerBeat, previousTime = l.time;
        drawText(row++, l.text, colour, selected);
        g_view.shown.push_back({l.measureIndex, l.measureId, l.offset, -1, selected, followed});
      }
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &ps);
  // The range is 0..scrollMax with the thumb at topMeasure; no page size is set.
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_POS, 0, scrollMax, 0, g_view.topMeasure, 0};
  SetScrollInfo(window, SB_VERT, &si, TRUE);
  // The selector and buttons are invalidated after every paint, without erasing.
  for (HWND child : {g_view.selector, g_view.insert, g_view.remove})
    if (child) InvalidateRect(child, nullptr, FALSE);
}

// Lines of a measure as the list shows them (for scrolling by lines).
int ShownCount(int measureIndex) {
  // In the tempo list, counts the tempo lines that fall in that bar.
  if (SelectedEntry() == 0) {
    int n = 0;
    for (const TempoLine& l : CollectTempoLines(100)) n += l.bar == measureIndex;
    return n;
  }
  // Uses the measures saved at the last paint, so measureIndex must be valid in them.
  return static_cast<int>(MeasureLines(g_view.options, g_view.measures, static_cast<size_t>(measureIndex)).size());
}

void Scroll(int code, int thumb) {
  const int count = SelectedEntry() == 0 ? static_cast<int>(Voices().barCount)
                                         : static_cast<int>(g_view.measures.size());
  // Nothing scrolls when everything fits.
  RECT client;
  GetClientRect(g_view.window, &client);
  const int rows = client.bottom / g_view.rowHeight - kFirstLineRow;
  // At the very top with fewer lines shown than rows, line and page moves do nothing; thumb moves
  // still apply.
  if (g_view.topMeasure == 0 && g_view.skip == 0 && static_cast<int>(g_view.shown.size()) < rows &&
      code != SB_THUMBPOSITION && code != SB_THUMBTRACK)
    return;
  switch (code) {
    case SB_LINEUP:
      // Moves back one line; at the top of a measure it goes to the last line of the nearest
      // earlier measure that has lines. For example, topMeasure 5, skip 0 and 3 lines in measure 4
      // give topMeasure 4, skip 2.
      if (g_view.skip > 0) {
        --g_view.skip;
      } else {
        for (int i = g_view.topMeasure - 1; i >= 0; --i) {
          const int n = ShownCount(i);
          if (n > 0) {
            g_view.topMeasure = i;
            g_view.skip = n - 1;
            break;
          }
        }
      }
      break;
    case SB_LINEDOWN:
      // Moves on one line, or to the first line of the next measure that has any.
      if (g_view.skip + 1 < ShownCount(g_view.topMeasure)) {
        ++g_view.skip;
      } else {
        for (int i = g_view.topMeasure + 1; i < count; ++i) {
          if (ShownCount(i) > 0) {
            g_view.topMeasure = i;
            g_view.skip = 0;
            break;
          }
        }
      }
      break;
    // Pages move one whole measure and show it from its first line.
    case SB_PAGEUP:
      if (g_view.topMeasure > 0) --g_view.topMeasure;
      g_view.skip = 0;
      break;
    case SB_PAGEDOWN:
      if (g_view.topMeasure + 1 < count) ++g_view.topMeasure;
      g_view.skip = 0;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // Clamps the thumb position to the last measure.
      g_view.topMeasure = thumb < count ? thumb : (count > 0 ? count - 1 : 0);
      g_view.skip = 0;
      break;
    // Other codes, such as SB_ENDSCROLL, change nothing and do not repaint.
    default:
      return;
  }
  Repaint();
}

// One step of the held field; the timer repeats it.
void StepHeld() {
  if (!SelectionValid() || g_view.heldField == ListField::kNone) return;
  ++g_view.heldSteps;
  // The step count lets StepEventField tell a repeated step from the first.
  const int r = StepEventField(&g_view.selection, g_view.heldField, g_view.heldDirection,
                               g_view.heldSteps);
  // A refused step ends the hold as a button release would.
  if (r == kStepRefused) {
    KillTimer(g_view.window, kListRepeatTimer);
    g_view.heldField = ListField::kNone;
    ReleaseCapture();
    return;
  }
  if (r == kStepChanged) {
    // A changed event gets its type and time saved again, or the next SelectionValid would drop
    // the selection.
    KeepSelection();
    AfterEdit(g_view.selection.track);
  }
}

void MouseDown(HWND window, int x, int y, int direction) {
  const int row = y / g_view.rowHeight;
  if (row == kHeaderRow) {  // the header opens the options
    // Dialog resource 217 is the options dialog.
    RunDialog(window, WM_EventEditOptionsProc, 217, 0);
    return;
  }
  const int line = row - kFirstLineRow;
  // Clicks above the list (line < 0) or below the last shown line do nothing.
  if (line < 0 || line >= static_cast<int>(g_view.shown.size())) return;
  const ShownLine& s = g_view.shown[static_cast<size_t>(line)];
  // A tempo line replaces any event selection.
  if (s.tempoIndex >= 0) {
    g_view.selectedTempo = s.tempoIndex;
    g_view.hasSelection = false;
    Repaint();
    return;
  }
  const int track = SelectedTrack();
  // Events of a track with a loop are not selected; an error is shown instead.
  if (TrackHasLoop(track)) {
    ShowErrorCode(kErrLoopInTrack);
    return;
  }
  g_view.hasSelection = true;
  g_view.selectedTempo = -1;
  g_view.selection = {track, s.measureIndex, s.measureId, s.offset};
  KeepSelection();
  const uint8_t* rec = BLK_Ptr(s.measureId) + s.offset;
  int16_t type;
  // The type is copied from bytes 2 and 3 of the record, without assuming the record is aligned.
  std::memcpy(&type, rec + 2, 2);
  g_view.heldField = FieldAtColumn(type, ColumnAt(x));
  g_view.heldDirection = direction;
  g_view.heldSteps = 0;
  // A click outside any steppable column only selects.
  if (g_view.heldField == ListField::kNone) {
    Repaint();
    return;
  }
  // The transport stops before any edit. Capture keeps the button-up coming even when it happens
  // outside the window.
  StopTransportIfRunning();
  SetCapture(window);
  // The first step happens at once. The timer starts only if that step was not refused, first
  // after kListFirstRepeatMs; WM_TIMER then shortens the interval.
  StepHeld();
  if (g_view.heldField != ListField::kNone) SetTimer(window, kListRepeatTimer, kListFirstRepeatMs, nullptr);
  Repaint();
}

// Does nothing when no field is held.
void MouseUp() {
  if (g_view.heldField == ListField::kNone) return;
  KillTimer(g_view.window, kListRepeatTimer);
  g_view.heldField = ListField::kNone;
  ReleaseCapture();
}

// A double click on a line moves the song position to its event.
void DoubleClick(int y) {
  const int line = y / g_view.rowHeight - kFirstLineRow;
  if (line < 0 || line >= static_cast<int>(g_view.shown.size())) return;
  const ShownLine& s = g_view.shown[static_cast<size_t>(line)];
  // Tempo lines and a running transport are left alone.
  if (s.tempoIndex >= 0 || Transport().playing || Transport().recording) return;
  const RulermarkHeader* r = RulermarkByBar(s.measureIndex, nullptr);
  const auto* e = reinterpret_cast<const EventHead*>(BLK_Ptr(s.measureId) + s.offset);
  // The position is the bar's start tick plus the event's time in the measure; nothing happens
  // when the bar has no rulermark.
  if (r) SetTransportPosition(static_cast<int32_t>(r->startTick + e->time));
}

void InsertPressed(HWND window) {
  const int entry = SelectedEntry();
  // The selected event's place, or the selected tempo line's bar and tick, is offered to the
  // insert memory before the dialog opens.
  if (SelectionValid()) {
    const auto* e = reinterpret_cast<const EventHead*>(BLK_Ptr(g_view.selection.measureId) +
                                                       g_view.selection.offset);
    if (e) OfferPosition(&TheInsertMemory(), g_view.selection.measureIndex, e->time);
  } else if (entry == 0 && g_view.selectedTempo >= 0) {
    const std::vector<TempoLine> lines = CollectTempoLines(100);
    if (g_view.selectedTempo < static_cast<int>(lines.size()))
      OfferPosition(&TheInsertMemory(), lines[static_cast<size_t>(g_view.selectedTempo)].bar,
                    lines[static_cast<size_t>(g_view.selectedTempo)].tick);
  }
  // Entry 0 opens the tempo dialog. Entries whose track index is below WaveTrackCount open the
  // wave dialog, and other tracks open the event-type dialog. The track index is passed as lParam.
  if (entry == 0)
    RunDialog(window, WM_InsertTempoProc, 241, 0);
  else if (entry - 1 < WaveTrackCount())
    RunDialog(window, WM_InsertWaveProc, 254, static_cast<LPARAM>(entry - 1));
  else if (entry >= 1)
    RunDialog(window, WM_EventTypesProc, 242, static_cast<LPARAM>(entry - 1));
  Repaint();
}

void DeletePressed() {
  StopTransportIfRunning();
  const int entry = SelectedEntry();
  // The tempo selection counts only while the tempo list is shown.
  const bool tempo = entry == 0 && g_view.selectedTempo >= 0;
  if (!SelectionValid() && !tempo) {
    ShowErrorCode(-56);  // "Please select event(s) first before delete."
    return;
  }
  if (!g_view.deleteConfirmed) {
    if (AskErrorCode(g_view.window, -125) != kAnswerOk) return;  // "Cannot Undo operation..."
    g_view.deleteConfirmed = true;
  }
  if (tempo) {
    const std::vector<TempoLine> lines = CollectTempoLines(100);
    if (g_view.selectedTempo < static_cast<int>(lines.size())) {
      const TempoLine& l = lines[static_cast<size_t>(g_view.selectedTempo)];
      // Tempo changes are deleted by bar and by their index within that bar.
      DeleteTempoChange(l.bar, l.changeIndex);
    }
    g_view.selectedTempo = -1;
    HeaderA().modified = 1;
    Repaint();
  } else {
    const int track = g_view.selection.track;
    // AfterEdit renotates the track, repaints the Score View, marks the song modified and repaints
    // this view.
    DeleteEvent(g_view.selection);
    g_view.hasSelection = false;
    AfterEdit(track);
  }
  // Keyboard focus goes back to the main window.
  if (Shell().main) SetFocus(Shell().main);
}

void Create(HWND window) {
  g_view.window = window;
  MakeFontAndStops(window);
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  const int h = g_view.rowHeight;
  // The selector is 220 px wide at x 4, and its drop-down holds 12 rows. The Insert and Delete
  // buttons follow at x 232 and 300.
  g_view.selector = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                    4, 2, 220, h * 12, window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListSelector)), instance, nullptr);
  g_view.insert = CreateWindowExA(0, "BUTTON", LoadResString(kStrInsert), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                  232, 2, 64, h + 4, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListInsert)), instance, nullptr);
  g_view.remove = CreateWindowExA(0, "BUTTON", LoadResString(kStrDelete), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                  300, 2, 64, h + 4, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListDelete)), instance, nullptr);
  for (HWND c : {g_view.selector, g_view.insert, g_view.remove})
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(g_view.font), FALSE);
  // Forces the first FillSelector to fill the empty combo box.
  g_view.listedTracks = -1;
  FillSelector();
}

// The note with this ordinal (from 1) among the notes of a measure: its byte offset.
uint16_t NoteOfOrdinal(uint16_t measureId, int ordinal) {
  const auto* m = BLK_As<MeasureHeader>(measureId);
  if (!m) return 0;
  int seen = 0;
  for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed; off = NextEventOffset(measureId, off)) {
    const auto* e = reinterpret_cast<const EventHead*>(BLK_Ptr(measureId) + off);
    if (e->type == kEvNote && e->cb >= 28 && ++seen == ordinal) return off;
  }
  return 0;
}

}  // namespace

ListOptions& ListViewOptions() { return g_view.options; }
const std::vector<ShownLine>& ListViewShown() { return g_view.shown; }
int ListViewRowHeight() { return g_view.rowHeight; }
const std::vector<int>& ListViewTabStops() { return g_view.tabStops; }

// Choosing an entry starts at the top with nothing selected.
void ListViewSelectEntry(int entry) {
  if (!g_view.selector) return;
  SendMessageA(g_view.selector, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  g_view.topMeasure = g_view.skip = 0;
  g_view.hasSelection = false;
  g_view.selectedTempo = -1;
  Repaint();
}

void ListViewRefresh() { Repaint(); }

// Only measures of the track drawn at the last paint can be followed; any other measure, a bad
// ordinal or a missing note leaves the marking as it was.
void FollowListNote(uint16_t measureId, int ordinal) {
  if (!g_view.window || ordinal <= 0) return;
  // Only notes of the track shown; the list scrolls so that their measure is in view.
  size_t index = 0;
  while (index < g_view.measures.size() && g_view.measures[index] != measureId) ++index;
  if (index >= g_view.measures.size()) return;
  const uint16_t offset = NoteOfOrdinal(measureId, ordinal);
  if (!offset) return;
  g_view.followMeasure = measureId;
  g_view.followOffset = offset;
  bool visible = false;
  for (const ShownLine& s : g_view.shown) visible |= s.measureId == measureId;
  // Scrolls so the measure is the top one when none of its lines are on screen or it lies above
  // topMeasure. For example, following measure 2 while topMeasure is 5 moves topMeasure to 2.
  if (!visible || static_cast<int>(index) < g_view.topMeasure) {
    g_view.topMeasure = static_cast<int>(index);
    g_view.skip = 0;
  }
  Repaint();
}

void StopListFollowing() {
  g_view.followMeasure = g_view.followOffset = 0;
  Repaint();
}

// Returns true when the message is handled here, with the answer in *result; false leaves the
// message to the frame.
bool EventEditMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_CREATE:
      Create(window);
      return false;  // the frame keeps its own bookkeeping too
    case WM_DESTROY:
      if (g_view.window == window) {
        KillTimer(window, kListRepeatTimer);
        // The state is reset only when the view's own window goes.
        g_view = ViewState{};
      }
      return false;
    case WM_MOVE:
      if (g_view.selector) SendMessageA(g_view.selector, CB_SHOWDROPDOWN, FALSE, 0);
      return false;
    case WM_PAINT:
      Paint(window);
      return true;
    case WM_CLOSE:
      ShowWindow(window, SW_SHOWMINNOACTIVE);  // closing only minimises the view
      return true;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      mm->ptMinTrackSize.x = 380;
      // The minimum height is six rows plus 40 px, so the header and a few lines always fit.
      mm->ptMinTrackSize.y = 6 * g_view.rowHeight + 40;
      return true;
    }
    case WM_SYSCHAR:
      // Alt with '-' is left to the frame; other system characters are handed to the main window
      // and its answer is returned.
      if (wParam == '-') return false;
      *result = Shell().main ? SendMessageA(Shell().main, message, wParam, lParam) : 0;
      return true;
    case WM_CHAR:
      if (Shell().main) SendMessageA(Shell().main, message, wParam, lParam);
      return true;
    case WM_VSCROLL:
      // The thumb position is read as a signed 16-bit value.
      Scroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // The right button steps with +1 and the left with -1.
      MouseDown(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), message == WM_RBUTTONDOWN ? 1 : -1);
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_CAPTURECHANGED:
      // Losing capture to another window ends the hold. A capture change naming this window is
      // ignored, since that is the view's own SetCapture.
      if (message != WM_CAPTURECHANGED || reinterpret_cast<HWND>(lParam) != window) MouseUp();
      return true;
    case WM_LBUTTONDBLCLK:
      DoubleClick(GET_Y_LPARAM(lParam));
      return true;
    case WM_TIMER:
      if (wParam != kListRepeatTimer) return false;
      // Every repeat after the first uses the shorter kListRepeatMs interval.
      SetTimer(window, kListRepeatTimer, kListRepeatMs, nullptr);
      StepHeld();
      return true;
    case kListSelectEntry:
      ListViewSelectEntry(static_cast<int>(wParam));
      return true;
    case kListHeaderShown:
      // Forces any pending paint so the header returned is the one on screen.
      UpdateWindow(window);
      *result = static_cast<LRESULT>(g_view.header);
      return true;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kListSelector:
          // A new selector entry starts at the top with nothing selected.
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            g_view.topMeasure = g_view.skip = 0;
            g_view.hasSelection = false;
            g_view.selectedTempo = -1;
            Repaint();
          }
          return true;
        case kListInsert:
          if (HIWORD(wParam) == BN_CLICKED) InsertPressed(window);
          return true;
        case kListDelete:
          if (HIWORD(wParam) == BN_CLICKED) DeletePressed();
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

}  // namespace nv
