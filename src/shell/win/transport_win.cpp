// The transport's Win32 face (see transport_win.h).
#include "shell/win/transport_win.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "listview/win/list_window.h"
#include "halvik/resource_ids.h"
#include "music/win/music_dialogs_win.h"
#include "score/transcription.h"
#include "score/win/score_edit_win.h"
#include "score/win/score_window.h"
#include "files/song_list.h"
#include "sequencer/data_request.h"
#include "sequencer/record_ring.h"
#include "sequencer/recorder.h"
#include "sequencer/transport.h"
#include "shell/command_table.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/punch_dialog_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/setup_dialogs.h"
#include "shell/win/shell_state.h"
#include "shell/win/song_list_win.h"
#include "shell/win/view_layout.h"
#include "shell/win/window_classes.h"
#include "song/song_structure.h"
#include "wave/wave_tracks.h"
#include "wave/win/wave_win.h"

namespace nv {
namespace {

// Draws and drives the tape-deck strip: buttons, the measure and beat counter, the tempo
// percentage and slider, and the input and output activity lamps, all painted from TransportState.
// Mouse presses on the strip become transport commands or tempo-slider drags. HoldTick runs a
// nested message loop that paces rewind and fast-forward until the mouse or keys end the hold.
// InstallTransport and InstallRecorder fill the engine's hook tables, TransportNoticeMessage
// passes sequencer notices on, and AuditionNote plays a note that a timer later switches off.
// g_look and the bitmap cache are shared by painting, the timers and the handlers; the cache is
// freed on WM_DESTROY.
constexpr UINT_PTR kCounterTimer = 276;  // counter refresh while running
constexpr UINT kCounterMs = 50;
constexpr UINT kLampMs = 100;
constexpr UINT kAuditionMs = 500;
constexpr uint8_t kAuditionOnVelocity = 100, kAuditionOffVelocity = 64;
constexpr int kLampWidth = 28, kLampHeight = 12;
// The lamp column is x = client width - 32, so lamps appear only once the client area is wider
// than 532 pixels.
constexpr int kLampLimit = 500;  // lamps only when their column starts beyond this x

// Layout of the strip.
constexpr int kButtonY = 6, kButtonW = 31, kButtonH = 42;
constexpr int kCounterX = 259, kTempoX = 374, kDigitsY = 17;
constexpr int kSeparators[] = {256, 371, 474};

struct DeckLook {
  bool lampLit[2] = {false, false};  // input, output
  UINT_PTR lampTimer[2] = {0, 0};
  UINT_PTR auditionTimer = 0;
  bool holdByMouse = false;
  bool tempoDrag = false;
};
DeckLook g_look;

HWND Deck() {
  return Shell().views[kTapeDeck].window;
}

int ButtonX(int i) {
  // Every button is 31 wide except Play, which gets double width; the extra width from index 4
  // onward makes room for it. For example, i=3 gives x=95 and i=4 gives x=157.
  return 2 + kButtonW * i + (i >= 4 ? kButtonW : 0);
}
int ButtonWidth(int i) {
  return i == kButtonPlay ? 2 * kButtonW : kButtonW;
}

// Returns -1 above or below the button row or in any gap; otherwise returns the first button whose
// span contains x.
int ButtonAt(int x, int y) {
  if (y < kButtonY || y >= kButtonY + kButtonH) return -1;
  for (int i = 0; i < kButtonCount; ++i)
    if (x >= ButtonX(i) && x < ButtonX(i) + ButtonWidth(i)) return i;
  return -1;
}

int LampColumn(HWND deck) {
  RECT rc;
  GetClientRect(deck, &rc);
  return rc.right - kLampWidth - 4;
}

// The bitmap of a button in a state: up / down ids in order, step appearance for Play and
// Record.
int ButtonBitmap(int i, uint8_t state) {
  static const int kUpIds[kButtonCount] = {IDB_DECK_STOP, IDB_DECK_PAUSE, IDB_DECK_REWIND,
                                           IDB_DECK_PLAY, IDB_DECK_FF,    IDB_DECK_RECORD,
                                           IDB_DECK_STEP};
  // Each down bitmap id is its up id plus one, which is why adding the bool selects the right
  // image.
  const bool down = state == kDown || state == kStepDown;
  // Only Play and Record have step-mode images; other buttons in a step state use their normal up
  // or down pair.
  if (state >= kStepUp && i == kButtonPlay) return IDB_DECK_PLAY_STEP + down;
  if (state >= kStepUp && i == kButtonRecord) return IDB_DECK_RECORD_STEP + down;
  return kUpIds[i] + down;
}

// The deck's bitmaps, loaded once and kept while the deck exists (it is drawn often while
// the music plays).
struct DeckBitmap {
  int id;
  HBITMAP bitmap;
  BITMAP info;
};
std::vector<DeckBitmap> g_bitmaps;

// A linear search of the cache; on a miss the bitmap is loaded once and kept until FreeBitmaps.
// Returns null when the resource fails to load, and Blit then draws nothing.
const DeckBitmap* Bitmap(int id) {
  for (const DeckBitmap& b : g_bitmaps)
    if (b.id == id) return &b;
  HBITMAP bmp = LoadBitmapA(HalvikModule(), MAKEINTRESOURCEA(id));
  if (!bmp) return nullptr;
  DeckBitmap b{id, bmp, {}};
  GetObjectA(bmp, sizeof b.info, &b.info);
  g_bitmaps.push_back(b);
  return &g_bitmaps.back();
}

void FreeBitmaps() {
  for (DeckBitmap& b : g_bitmaps) DeleteObject(b.bitmap);
  g_bitmaps.clear();
}

// With width -1 the whole bitmap is copied. A non-negative width with srcX picks one cell out of a
// strip.
void Blit(HDC dc, HDC mem, int id, int x, int y, int srcX = 0, int width = -1) {
  const DeckBitmap* b = Bitmap(id);
  if (!b) return;
  HGDIOBJ old = SelectObject(mem, b->bitmap);
  BitBlt(dc, x, y, width < 0 ? b->info.bmWidth : width, b->info.bmHeight, mem, srcX, 0, SRCCOPY);
  SelectObject(mem, old);
}

// Digits from a strip of 11 cells (0-9, blank); text holds digits and blanks.
void DrawDigits(HDC dc, HDC mem, int stripId, int cellWidth, int x, int y, const char* text) {
  for (int i = 0; text[i]; ++i) {
    // Any character outside 0-9 maps to the blank cell 10. "   1" draws three blanks and then the
    // 1 cell.
    const int cell = text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 10;
    Blit(dc, mem, stripId, x + i * cellWidth, y, cell * cellWidth, cellWidth);
  }
}

void Line(HDC dc, COLORREF color, int x0, int y0, int x1, int y1) {
  // A pen is created and deleted on each call, so nothing is held between paints.
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Separator(HDC dc, int x) {
  Line(dc, RGB(0x80, 0x80, 0x80), x, 4, x, 48);
  Line(dc, RGB(0xFF, 0xFF, 0xFF), x + 1, 4, x + 1, 48);
}

int TempoThumbX() {
  // Values above 200% are pinned to the right end. 100% gives 374+4+21 = 399; DeckTempoDrag maps
  // x=399 back to 100.
  const int percent = Transport().tempoPercent > 200 ? 200 : Transport().tempoPercent;
  return kTempoX + 4 + (percent * 42) / 200;
}

void PaintDeck(HWND deck, HDC dc) {
  RECT rc;
  GetClientRect(deck, &rc);
  Line(dc, RGB(0x80, 0x80, 0x80), 0, 0, rc.right, 0);
  Line(dc, RGB(0xFF, 0xFF, 0xFF), 0, 1, rc.right, 1);
  Line(dc, RGB(0, 0, 0), 0, 51, rc.right, 51);
  HDC mem = CreateCompatibleDC(dc);
  const TransportState& t = Transport();
  for (int i = 0; i < kButtonCount; ++i)
    Blit(dc, mem, ButtonBitmap(i, t.buttons[i]), ButtonX(i), kButtonY);
  Separator(dc, kSeparators[0]);

  // Counter: measure (up to four digits) and beat, both from 1.
  Blit(dc, mem, IDB_DECK_COUNTER_BACK, kCounterX, kButtonY);
  const CounterValue c = TransportCounter();
  char measure[8], beat[4];
  // Measure and beat are zero-based in CounterValue and shown from 1. The measure is right-aligned
  // in four cells, so measure 0 prints "   1".
  std::snprintf(measure, sizeof measure, "%4d", (c.measure + 1) % 10000);
  std::snprintf(beat, sizeof beat, "%d", (c.beat + 1) % 100);
  DrawDigits(dc, mem, IDB_DECK_DIGITS, 11, kCounterX + 8, kDigitsY, measure);
  RECT colon1 = {kCounterX + 57, kDigitsY + 4, kCounterX + 60, kDigitsY + 7};
  RECT colon2 = {kCounterX + 57, kDigitsY + 11, kCounterX + 60, kDigitsY + 14};
  HBRUSH green = CreateSolidBrush(RGB(0x40, 0xF0, 0x40));
  FillRect(dc, &colon1, green);
  FillRect(dc, &colon2, green);
  DrawDigits(dc, mem, IDB_DECK_DIGITS, 11, kCounterX + 66, kDigitsY, beat);
  Separator(dc, kSeparators[1]);

  // Tempo: the percentage right-aligned at (408, 6), the slider, the effective tempo at
  // (434, 38) left-aligned.
  Blit(dc, mem, IDB_DECK_TEMPO_BACK, kTempoX, kButtonY);
  char percent[8], effective[8];
  std::snprintf(percent, sizeof percent, "%3u", t.tempoPercent % 1000u);
  // The effective tempo is the song's displayed tempo scaled by the percentage: 120 at 150% shows
  // 180.
  const unsigned eff = static_cast<unsigned>(t.displayTempo) * t.tempoPercent / 100;
  std::snprintf(effective, sizeof effective, "%-3u", eff % 1000u);
  DrawDigits(dc, mem, IDB_DECK_DIGITS_SMALL, 8, 408, 6, percent);
  RECT track = {kTempoX + 6, 36, kTempoX + 54, 38};
  FillRect(dc, &track, green);
  Blit(dc, mem, IDB_DECK_TEMPO_THUMB, TempoThumbX(), 27);
  DrawDigits(dc, mem, IDB_DECK_DIGITS_SMALL, 8, 434, 38, effective);
  DeleteObject(green);
  Separator(dc, kSeparators[2]);

  const int lamps = LampColumn(deck);
  // The step lamp needs a wider strip than the activity lamps: the lamp column must exceed 524.
  if (t.stepMode && lamps - 4 > 480 + 40) Blit(dc, mem, IDB_DECK_STEP_LAMP, 480, 18);
  if (lamps > kLampLimit) {
    Separator(dc, lamps - 4);
    Blit(dc, mem, g_look.lampLit[0] ? IDB_LAMP_IN_ON : IDB_LAMP_IN_OFF, lamps, 10);
    Blit(dc, mem, g_look.lampLit[1] ? IDB_LAMP_OUT_ON : IDB_LAMP_OUT_OFF, lamps, 28);
  }
  DeleteDC(mem);
}

void RedrawDeck() {
  if (HWND deck = Deck()) InvalidateRect(deck, nullptr, FALSE);
}

// Does nothing when there is no deck window; the timer is owned by the deck, so destroying the
// deck ends it.
void CounterTimerOn(bool on) {
  HWND deck = Deck();
  if (!deck) return;
  if (on)
    SetTimer(deck, kCounterTimer, kCounterMs, nullptr);
  else
    KillTimer(deck, kCounterTimer);
}

// --- lamps ------------------------------------------------------------------------------------

void RedrawLamps() {
  HWND deck = Deck();
  if (!deck) return;
  const int x = LampColumn(deck);
  // Only the lamp column strip is invalidated, so flickering lamps do not repaint the whole deck.
  RECT lamps = {x, 0, x + kLampWidth, kTapeDeckHeight};
  InvalidateRect(deck, &lamps, FALSE);
}

void LampOff(int which) {
  g_look.lampLit[which] = false;
  // Lamp timers are thread timers (no window), so they are killed by their id with a null window.
  if (g_look.lampTimer[which]) KillTimer(nullptr, g_look.lampTimer[which]);
  g_look.lampTimer[which] = 0;
  RedrawLamps();
}

void CALLBACK InputLEDTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  LampOff(0);
}
void CALLBACK OutputLEDTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  LampOff(1);
}

// Each notice lights its lamp immediately but arms at most one 100 ms timer; the timer's procedure
// turns the lamp off. Nothing happens when the strip is too narrow to show lamps.
void Lamp(bool input) {
  HWND deck = Deck();
  if (!deck || LampColumn(deck) <= kLampLimit) return;
  const int which = input ? 0 : 1;
  if (!g_look.lampLit[which]) {
    g_look.lampLit[which] = true;
    RedrawLamps();
  }
  if (!g_look.lampTimer[which])
    g_look.lampTimer[which] =
        SetTimer(nullptr, 0, kLampMs, input ? InputLEDTimerProc : OutputLEDTimerProc);
}

// --- the hold loop -----------------------------------------------------------------------

bool Holding() {
  return Transport().rewinding || Transport().fastForwarding;
}

// Waits for the hold timer's next tick while the rest of the program keeps running. A mouse
// button released, a key pressed (or, for a hold begun from the keyboard or a command, a
// key released) or recorded data arriving ends the hold.
bool HoldTick(bool first) {
  // The hold timer is reset on every tick, using a longer first delay than the repeat delay, and
  // is always killed before returning.
  HWND deck = Deck();
  if (!deck) return false;
  SetTimer(deck, kHoldTimerId, first ? kHoldFirstMs : kHoldRepeatMs, nullptr);
  MSG msg;
  while (Holding()) {
    // GetMessage returns 0 on WM_QUIT, so the quit is posted again for the main loop to see.
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    switch (msg.message) {
      case WM_TIMER:
        if (msg.hwnd == deck && msg.wParam == static_cast<WPARAM>(kHoldTimerId)) {
          KillTimer(deck, kHoldTimerId);
          return true;
        }
        break;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        KillTimer(deck, kHoldTimerId);
        return false;
      // Key-up ends only a hold begun from the keyboard or a command; holdByMouse is set only
      // while DeckMouseDown is inside TransportCommand.
      case WM_KEYUP:
        if (!g_look.holdByMouse) {
          KillTimer(deck, kHoldTimerId);
          return false;
        }
        break;
      // Recorded data is dispatched before the hold ends, so the data is not lost.
      case kSqNoticeRecordData:
        KillTimer(deck, kHoldTimerId);
        DispatchMessageA(&msg);
        return false;
      default:
        break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  KillTimer(deck, kHoldTimerId);
  return false;
}

// --- commands and characters --------------------------------------------------------------

int OpTransport(void*, uint32_t, uint32_t, uint32_t, uint16_t id, int) {
  switch (id) {
    case 405:
      return TransportCommand(kCodePlay);
    case 402:
      return TransportCommand(kCodeStop);
    case 403:
      return TransportCommand(kCodeRewind);
    case 401:
      return TransportCommand(kCodePause);
    case 408:
      return TransportCommand(kCodeStepPlay);
    case 406:
      return TransportCommand(kCodeRecord);
    case 407:
      return TransportCommand(kCodeStepRecord);
    case 419:
      return ResetMidiOutputs();
    case 420:
      return TransportCharacter('+');
    case 421:
      return TransportCharacter('-');
    default:
      return 1;
  }
}

int OpCharacter(void*, uint32_t, uint32_t ch, uint32_t, uint16_t, int) {
  // A space that TransportCharacter reports as unhandled (nonzero) enters a rest while step
  // recording; the command always reports success.
  if (TransportCharacter(static_cast<int>(ch)) != 0 && ch == ' ' && Transport().stepRecording)
    StepRecordRest();
  return 0;
}

INT_PTR CALLBACK MidiResetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        ResetMidiOutputs();
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// Templates are offered to the punch dialog, the setup rows, the music dialogs, the score edit
// dialogs and then the song-list dialog, in that order; only 96 is left for this file's MIDI reset
// dialog, and any other template returns 1.
int OpDialog(void*, uint32_t, uint32_t, uint32_t, uint16_t templateId, int) {
  if (templateId == 235) {
    RunDialog(Shell().main, WM_PunchDialogProc, 235, 0);
    return 0;
  }
  if (RunSetupDialogRow(templateId)) return 0;
  if (RunMusicDialog(Shell().main, templateId)) return 0;
  if (RunScoreEditDialog(templateId)) return 0;
  if (templateId == 199) {
    RunCreateSongListDialog(Shell().main);
    return 0;
  }
  if (templateId != 96) return 1;
  RunDialog(Shell().main, MidiResetProc, 96, 0);
  return 0;
}

void DeckMouseDown(HWND deck, int x, int y, bool right) {
  const int button = ButtonAt(x, y);
  if (button < 0) {
    // Outside the buttons, a left press in the lower part of the tempo area (x 374-433, y 24 and
    // below) starts a captured slider drag.
    if (!right && x >= kTempoX && x < kTempoX + 60 && y >= 24) {
      g_look.tempoDrag = true;  // the tempo slider follows the mouse
      SetCapture(deck);
    }
    return;
  }
  // Capture keeps the button-up inside the deck during the command, and it is released afterwards
  // only if still held.
  SetCapture(deck);
  g_look.holdByMouse = true;
  TransportCommand(button, right);
  g_look.holdByMouse = false;
  if (GetCapture() == deck) ReleaseCapture();
}

void DeckTempoDrag(int x, bool done) {
  // Inverts TempoThumbX and clamps the result between kTempoPercentMin and 200. The tempo is set
  // only when it changes, so ordinary mouse moves cost nothing.
  int percent = (x - kTempoX - 4) * 200 / 42;
  if (percent < kTempoPercentMin) percent = kTempoPercentMin;
  if (percent > 200) percent = 200;
  if (percent != Transport().tempoPercent) SetTempoPercent(0, static_cast<uint16_t>(percent));
  if (done) {
    g_look.tempoDrag = false;
    ReleaseCapture();
  }
}

// The recorder's hooks: recorded notes are drawn as they arrive (the Score View folds queued
// draw messages into one), measures are notated as recording goes, the track's strip follows.
void InstallRecorder() {
  TransportHooks& h = TheTransportHooks();
  // Notes are drawn live only for real-time recording with a Score View open; step recording skips
  // the live transcription.
  h.prepareRecorder = [] {
    const bool step = Transport().stepMode;
    const int r = PrepareRecorder(step);
    if (r == 0 && !step) {
      Transcription().recording = true;
      if (ScoreWindow()) SC_SetRecordDrawNotesFlag(1);
    }
    return r;
  };
  // Recording is cleared after the merge, whatever it returned; the Score View is told by a posted
  // message, not a direct call.
  h.mergeRecording = [] {
    const int r = MergeRecording();
    Transcription().recording = false;
    if (HWND score = ScoreWindow()) PostMessageA(score, kScoreMsgRecordingDone, 0, 0);
    return r;
  };
  RecorderHooks& rh = TheRecorderHooks();
  rh.redrawTrack = [](uint16_t) {
    if (HWND score = ScoreWindow()) PostMessageA(score, kScoreMsgDrawRecorded, 0, 0);
  };
  rh.trackRecorded = [](uint16_t) {
    if (HWND mixer = Shell().views[kMixerView].window) InvalidateRect(mixer, nullptr, FALSE);
  };
  // Reports whether paints or timers are waiting, using the new-message bits in the high word of
  // GetQueueStatus.
  rh.paintOrTimerWaits = [] { return HIWORD(GetQueueStatus(QS_PAINT | QS_TIMER)) != 0; };
}

uint16_t DisplayTempoOfSong() {
  const RulermarkHeader* r = RulermarkByBar(0, nullptr);
  // Uses the same rule as the song-list open hook: bar 0's tempo divided by 10, or 120. A stored
  // 1200 gives 120.
  return r && r->tempo > 0 ? static_cast<uint16_t>(r->tempo / 10) : 120;
}

}  // namespace

LRESULT CALLBACK WM_TapedeckWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      PaintDeck(window, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_DESTROY:
      FreeBitmaps();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      DeckMouseDown(window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                    message == WM_RBUTTONDOWN);
      return 0;
    case WM_MOUSEMOVE:
      if (g_look.tempoDrag) DeckTempoDrag(static_cast<short>(LOWORD(lParam)), false);
      return 0;
    case WM_LBUTTONUP:
      if (g_look.tempoDrag) DeckTempoDrag(static_cast<short>(LOWORD(lParam)), true);
      return 0;
    case WM_TIMER:
      if (wParam == kCounterTimer) {
        // Measure and beat change together with the beat count (bars are whole beats).
        const int32_t beat = Transport().position / kTicksPerBeat;
        DrainIfWaiting();
        FollowEnginePosition();
        if (Transport().position / kTicksPerBeat != beat) RedrawDeck();
        if (!Transport().playing && !Transport().recording) KillTimer(window, kCounterTimer);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt-letter keys go to the main window for its menus; Alt with '-' is left to
      // DefWindowProc.
      if (wParam != '-') return SendMessageA(Shell().main, message, wParam, lParam);
      break;
    case WM_CHAR:
      RouteMessage(Shell().routes, window, message, static_cast<uint32_t>(wParam),
                   static_cast<uint32_t>(lParam));
      return 0;
    case WM_COMMAND:
      return SendMessageA(Shell().main, message, wParam, lParam);
    case kDeckGetCounter: {
      const CounterValue c = TransportCounter();
      // Packs the one-based measure in the low word and the one-based beat in the high word.
      return MAKELONG(c.measure + 1, c.beat + 1);
    }
    case kDeckGetTempo:
      return MAKELONG(Transport().tempoPercent, Transport().displayTempo);
    case kDeckGetButtons: {
      LRESULT bits = 0;
      // Two bits per button, button i at bits 2i and 2i+1, taken from the low two bits of its
      // state.
      for (int i = 0; i < kButtonCount; ++i) bits |= (Transport().buttons[i] & 3) << (2 * i);
      return bits;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void InstallTransport() {
  TransportHooks& h = TheTransportHooks();
  h.changeState = [](const SequencerRequest& r) { return EngineRequest(r); };
  h.engineAvailable = [] { return Shell().sequencerStarted; };
  h.reacquire = [] { return StartSequencerAgain(); };
  h.showError = [](int code) { ShowErrorCode(code); };
  h.holdTick = HoldTick;
  h.endHoldTimer = [] {
    if (HWND deck = Deck()) KillTimer(deck, kHoldTimerId);
  };
  h.redraw = RedrawDeck;
  h.startFollowing = [] { CounterTimerOn(true); };
  h.followScore = FollowScoreNote;
  h.followList = FollowListNote;
  h.stopFollowing = [] {
    if (ScoreWindow()) SC_StopFollowing();
    StopListFollowing();
  };
  h.paintOrTimerWaits = [] { return HIWORD(GetQueueStatus(QS_PAINT | QS_TIMER)) != 0; };
  h.userInputWaits = [] { return HIWORD(GetQueueStatus(QS_INPUT)) != 0; };
  h.dataRequestRunning = [] { return FeedDeferredOutstanding(); };
  // Removes every pending stopped notice from the main window's queue without handling it.
  h.discardStopNotices = [] {
    MSG msg;
    while (PeekMessageA(&msg, Shell().main, kSqNoticeStopped, kSqNoticeStopped, PM_REMOVE)) {
    }
  };
  // Swaps between two system cursors according to busy.
  h.busyCursor = [](bool busy) {
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(busy ? 32514 : 32512)));
  };
  h.lamp = Lamp;
  InstallRecorder();
  // Settings are synced before the tempo is set from the song's first rulermark.
  SyncTransportFromSettings();
  SetTempoPercent(DisplayTempoOfSong(), 0);
}

bool TransportNoticeMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kSqNoticePlayedNotes:
    case kSqNoticeStopped:
    case kSqNoticeTempo:
    case kSqNoticeProgramChange:
    case kSqNoticeRecordData:
    case kNoticeSysexRefill:
    case kNoticeSysexProblem:
    case kNoticeSysexSwitch:
    case kSqNoticeLoopRestart:
    case kSqNoticeInputActivity:
    case kSqNoticeOutputActivity:
      TransportNotice(message, wParam, lParam);
      // After a stop or a loop restart, the counter timer is switched to match whether the
      // transport still runs.
      if (message == kSqNoticeStopped || message == kSqNoticeLoopRestart)
        CounterTimerOn(Transport().playing || Transport().recording);
      return true;
    default:
      return false;
  }
}

void OnActivateApp(bool active) {
  const TransportState& t = Transport();
  // Does nothing while the transport is active in any mode.
  if (t.playing || t.recording || t.stepMode || t.stepRecording) return;
  // A wave file may have gone while another program was active: the check of Recheck Waves.
  // An activation while its message is up (Wine sends them around message boxes) starts no
  // second check.
  static bool checking = false;
  if (!checking && WaveCheckOnActivation(active, SongListPlaying())) {
    checking = true;
    RecheckWaves();
    checking = false;
  }
  // Device switching is skipped when the sequencer is not started and the devices were not
  // released.
  if (!Shell().sequencerStarted && !t.devicesReleased) return;
  SetMidiDevicesActive(active);
}

void AuditionNote(int track, int pitch) {
  // A note still sounding is ended first by calling the timer procedure directly, so only one
  // audition plays at a time.
  if (g_look.auditionTimer) DM_MidiPlayNoteProc(Shell().main, WM_TIMER, g_look.auditionTimer, 0);
  const VoiceBlock* v = VoiceByIndex(track, nullptr);
  int channel = 0;
  if (v && v->channel >= 1 && v->channel <= 16)
    channel = v->channel - 1;
  else if (TheSettings().mapperStatus == 1)
    channel = 12;  // the Base-level mapper setup plays channels 13-16
  // The timer id encodes channel and pitch: channel 12 with pitch 60 gives 3132, from which
  // DM_MidiPlayNoteProc recovers 12 and 60. If SetTimer fails, no note is sent.
  const UINT_PTR id = static_cast<UINT_PTR>(channel * 256 + (pitch & 127));
  if (!SetTimer(Shell().main, id, kAuditionMs, DM_MidiPlayNoteProc)) return;
  g_look.auditionTimer = id;
  SequencerRequest r = {};
  r.command = kSqSendMessage;
  // A MIDI note-on status with the channel in the low four bits.
  r.message[0] = static_cast<uint8_t>(0x90 | channel);
  r.message[1] = static_cast<uint8_t>(pitch & 127);
  r.message[2] = kAuditionOnVelocity;
  r.trackForMessage = static_cast<uint16_t>(track);
  EngineRequest(r);
}

void RegisterTransportCommands() {
  SetCommandHandler(kOpTransport, OpTransport);
  SetCommandHandler(kOpCharacter, OpCharacter);
  SetCommandHandler(kOpDialog, OpDialog);
  SetDialogAvailable(96, true);
  SetDialogAvailable(235, true);
}

}  // namespace nv

// Kills its own timer, clears the pending audition if it is this one, and sends the matching
// note-off decoded from the timer id.
extern "C" void CALLBACK DM_MidiPlayNoteProc(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (nv::g_look.auditionTimer == id) nv::g_look.auditionTimer = 0;
  SequencerRequest r = {};
  r.command = kSqSendMessage;
  r.message[0] = static_cast<uint8_t>(0x80 | ((id >> 8) & 15));
  r.message[1] = static_cast<uint8_t>(id & 127);
  r.message[2] = nv::kAuditionOffVelocity;
  r.trackForMessage = 0xFFFF;
  nv::EngineRequest(r);
}
