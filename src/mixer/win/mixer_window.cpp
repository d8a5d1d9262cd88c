// The Mixer View's window (see mixer_window.h).
#include "mixer/win/mixer_window.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "halvik/resource_ids.h"
#include "mixer/mixer_model.h"
#include "sequencer/transport.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/window_classes.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Where a strip's controls lie, relative to the strip's left edge; one set for the full
// strips and one for the Mini-Mixer.
struct StripLayout {
  int height;
  RECT name, settings, pan, slider, meter, value, mute, solo, record;
  // Bitmap resource ids for the slider track and thumb and for the dark and lit meter pictures;
  // segmentH is the pixel height of one lit meter segment.
  int sliderTrackId, thumbId, meterOffId, meterOnId;
  int thumbW, thumbH, segmentH;
  RECT master;  // left meter; the right one follows at +14
};

// The full-size strip, whose client height of 170 is what kMixerRelayout fits the window to.
const StripLayout kFull = {
    170,
    {2, 2, 70, 16},     {4, 18, 24, 34},    {46, 16, 66, 36},  {6, 40, 26, 140},
    {38, 56, 50, 123},  {30, 127, 70, 141}, {2, 148, 22, 164}, {25, 148, 45, 164},
    {48, 148, 68, 164}, IDB_MIX_SLIDER_TRACK, IDB_MIX_SLIDER_THUMB, IDB_MIX_METER_OFF,
    IDB_MIX_METER_ON,   18, 10, 6, {20, 56, 28, 123}};

// The Mini-Mixer strip has an empty pan rectangle, so HitTest never finds a pan control there,
// PaintStrip draws no pan picture and ControlPoint answers -1 for it.
const StripLayout kMini = {
    112,
    {2, 2, 70, 16},     {48, 80, 68, 96}, {0, 0, 0, 0},     {6, 36, 22, 96},
    {30, 44, 38, 89},   {22, 92, 47, 106}, {2, 18, 22, 34}, {25, 18, 45, 34},
    {48, 18, 68, 34},   IDB_MINI_SLIDER_TRACK, IDB_MINI_SLIDER_THUMB, IDB_MINI_METER_OFF,
    IDB_MINI_METER_ON,  14, 8, 4, {20, 44, 28, 89}};

// State of the one mixer window, shared by the window procedure, the hooks that InstallMixer sets
// and the meter timer callback.
struct MixerLook {
  HWND window = nullptr;
  int first = 0;  // first track shown
  // Bitmaps cached by resource id; Bitmap loads them on first use and FreeBitmaps releases them on
  // WM_DESTROY.
  HBITMAP bitmaps[160] = {};
  // The control the mouse holds.
  int heldTrack = -1, heldControl = 0;
  // Mouse x and pan value when the pan was pressed; a drag is measured from these, not from the
  // previous move.
  int panStartX = 0, panStart = 64;
  // Tells a plain click from a drag when the button comes up.
  bool panMoved = false;
  // True while the decay timer runs, so StartMeterTimer never sets a second one.
  bool timer = false;
};
MixerLook g_look;

// Read on every call, so changing Mixer().miniMixer switches all geometry at once; kMixerRelayout
// then fits the window height.
const StripLayout& Layout() { return Mixer().miniMixer ? kMini : kFull; }

// Ids outside 1..159 yield null, and Blit then draws nothing.
HBITMAP Bitmap(int id) {
  if (id <= 0 || id >= 160) return nullptr;
  if (!g_look.bitmaps[id]) g_look.bitmaps[id] = LoadBitmapA(HalvikModule(), MAKEINTRESOURCEA(id));
  return g_look.bitmaps[id];
}

void FreeBitmaps() {
  for (HBITMAP& b : g_look.bitmaps) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
}

// Draws the bitmap's full width; srcY and h pick a band of rows that lands at the same offset
// below y. The meters use this to draw only the bottom part of the lit picture.
void Blit(HDC dc, HDC mem, int id, int x, int y, int srcY = 0, int h = -1) {
  HBITMAP bmp = Bitmap(id);
  if (!bmp) return;
  BITMAP info;
  GetObjectA(bmp, sizeof info, &info);
  if (h < 0) h = info.bmHeight;
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(dc, x, y + srcY, info.bmWidth, h, mem, 0, srcY, SRCCOPY);
  SelectObject(mem, old);
}

// A negative voice count counts as no tracks.
int TrackCount() { return std::max(0, VoiceCount()); }

// One strip width is kept for the master meters, so a client five strips wide shows four track
// strips; at least one is always reported.
int StripsShown(HWND window) {
  RECT rc;
  GetClientRect(window, &rc);
  return std::max(1, static_cast<int>(rc.right - kStripWidth) / kStripWidth);
}

// Left edge of a track's strip, or -1 when it is not shown.
int StripX(HWND window, int track) {
  const int i = track - g_look.first;
  // Slots past the last track count as not shown, even when the window has room for them.
  if (i < 0 || i >= StripsShown(window) || track >= TrackCount()) return -1;
  return i * kStripWidth;
}

// The master strip follows the last strip shown; with 3 tracks, first 0 and room for 5, it sits at
// 3 strip widths. With no tracks it still sits at one strip width.
int MasterX(HWND window) {
  const int shown = std::min(StripsShown(window), std::max(0, TrackCount() - g_look.first));
  return std::max(1, shown) * kStripWidth;
}

RECT Offset(RECT r, int x) {
  OffsetRect(&r, x, 0);
  return r;
}

// Unknown codes, like the Mini-Mixer pan, give an empty rectangle, which callers take as no such
// control.
RECT ControlRect(int control) {
  const StripLayout& l = Layout();
  switch (control) {
    case kCtlSlider: return l.slider;
    case kCtlMute: return l.mute;
    case kCtlSolo: return l.solo;
    case kCtlRecord: return l.record;
    case kCtlPan: return l.pan;
    case kCtlSettings: return l.settings;
    case kCtlMeter: return l.meter;
    default: return RECT{0, 0, 0, 0};
  }
}

// Thumb top for a slider value.
int ThumbY(int track, int value) {
  const StripLayout& l = Layout();
  // The thumb moves over the slider height less its own height. In the full layout that is 100 -
  // 10 = 90, so for a maximum of 90, value 90 puts the thumb top at 40 and value 0 at 130.
  const int travel = (l.slider.bottom - l.slider.top) - l.thumbH;
  // A maximum of zero is treated as 1 so the division cannot fail.
  const int top = std::max(1, SliderMax(track));
  return l.slider.top + travel - travel * std::clamp(value, 0, top) / top;
}

// Inverse of ThumbY, measured at the thumb's centre and rounded. In the full layout the centre for
// value zero is 40 + 90 + 5 = 135, so y = 90 with a maximum of 90 gives (45 * 90 + 45) / 90 = 45.
int ValueAtY(int track, int y) {
  const StripLayout& l = Layout();
  const int travel = (l.slider.bottom - l.slider.top) - l.thumbH;
  const int top = SliderMax(track);
  const int fromBottom = l.slider.top + travel + l.thumbH / 2 - y;
  return std::clamp((fromBottom * top + travel / 2) / std::max(1, travel), 0, top);
}

// Builds the 1-based track number plus at most nine characters of the name, read until the block's
// size or a zero byte. Track 0 named "Piano Left Hand" gives "1 Piano Lef".
std::string TrackLabel(int track) {
  std::string name;
  uint16_t id = 0;
  const VoiceBlock* v = VoiceByIndex(track, &id);
  if (v && v->nameText) {
    const uint8_t* p = BLK_Ptr(v->nameText);
    const uint16_t size = BLK_Size(v->nameText);
    for (uint16_t i = 0; p && i < size && p[i]; ++i) name.push_back(static_cast<char>(p[i]));
  }
  char text[48];
  std::snprintf(text, sizeof text, "%d %s", track + 1, name.substr(0, 9).c_str());
  return text;
}

void PaintStrip(HDC dc, HDC mem, int track, int x) {
  const StripLayout& l = Layout();
  const VoiceBlock* v = VoiceByIndex(track, nullptr);
  // Tracks without a voice block leave their slot blank.
  if (!v) return;
  SetBkMode(dc, TRANSPARENT);
  const std::string label = TrackLabel(track);
  RECT name = Offset(l.name, x);
  DrawTextA(dc, label.c_str(), -1, &name, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  Blit(dc, mem, IDB_MIX_SETTINGS, x + l.settings.left, l.settings.top);
  if (l.pan.right > l.pan.left) {  // wave strips pan too (the library places them)
    // Pans above 127 are drawn as the centre; 64 * 7 / 128 = 3 picks the middle of the seven pan
    // pictures, and 127 picks the last.
    const int pan = v->pan > 127 ? 64 : v->pan;
    Blit(dc, mem, IDB_MIX_PAN_FIRST + std::clamp((pan * 7) / 128, 0, 6), x + l.pan.left,
         l.pan.top);
  }
  Blit(dc, mem, l.sliderTrackId, x + l.slider.left, l.slider.top);
  const int value = SliderValue(track);
  Blit(dc, mem, l.thumbId, x + l.slider.left + 1, ThumbY(track, value));
  char number[16];
  std::snprintf(number, sizeof number, "%d", value);
  RECT vr = Offset(l.value, x);
  DrawTextA(dc, number, -1, &vr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  // Meter: the dark picture, then the lit one clipped to the lit segments from the bottom.
  Blit(dc, mem, l.meterOffId, x + l.meter.left, l.meter.top);
  // Tracks beyond the meters vector show an unlit meter.
  const int lit = track < static_cast<int>(Mixer().meters.size())
                      ? Mixer().meters[static_cast<size_t>(track)].level
                      : 0;
  if (lit > 0) {
    const int h = l.meter.bottom - l.meter.top;
    // Each segment takes segmentH rows plus one, capped at the meter's height. With three segments
    // in the full layout, 19 of the 67 rows are lit, starting at row 48.
    const int litH = std::min(h, lit * l.segmentH + 1);
    Blit(dc, mem, l.meterOnId, x + l.meter.left, l.meter.top, h - litH, litH);
  }
  // The displayed state is added to the base id to choose the button picture.
  Blit(dc, mem, IDB_MIX_MUTE + MuteShown(v->playState), x + l.mute.left, l.mute.top);
  Blit(dc, mem, IDB_MIX_SOLO + SoloShown(v->playState), x + l.solo.left, l.solo.top);
  Blit(dc, mem, IDB_MIX_RECORD + RecordShown(track, v->playState), x + l.record.left,
       l.record.top);
  Blit(dc, mem, IDB_MIX_SEPARATOR, x + kStripWidth - 4, l.slider.top);
}

void PaintMaster(HDC dc, HDC mem, int x) {
  const StripLayout& l = Layout();
  RECT label = {x + 2, 2, x + kStripWidth, 16};
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, "Master", -1, &label, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  const int h = l.master.bottom - l.master.top;
  const int levels[2] = {Mixer().masterLeft, Mixer().masterRight};
  const int offId = Mixer().miniMixer ? IDB_MINI_METER_OFF : IDB_MIX_MASTER_OFF;
  const int onId = Mixer().miniMixer ? IDB_MINI_METER_ON : IDB_MIX_MASTER_ON;
  for (int side = 0; side < 2; ++side) {
    const int mx = x + l.master.left + side * 14;
    Blit(dc, mem, offId, mx, l.master.top);
    const int lit = MeterSegments(levels[side]);
    if (lit > 0) {
      const int litH = std::min(h, lit * l.segmentH + 1);
      Blit(dc, mem, onId, mx, l.master.top, h - litH, litH);
    }
    RECT lr = {mx, l.master.bottom + 2, mx + 10, l.master.bottom + 16};
    DrawTextA(dc, side ? "R" : "L", -1, &lr, DT_CENTER | DT_SINGLELINE);
  }
}

// One memory DC serves every blit of the pass and is deleted before EndPaint.
void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  HDC mem = CreateCompatibleDC(dc);
  const int count = TrackCount();
  const int shown = StripsShown(window);
  for (int i = 0; i < shown && g_look.first + i < count; ++i)
    PaintStrip(dc, mem, g_look.first + i, i * kStripWidth);
  PaintMaster(dc, mem, MasterX(window));
  DeleteDC(mem);
  EndPaint(window, &ps);
}

// Also clamps the first track so the last page stays full: with 10 tracks and 4 shown, first is at
// most 6. Setting the page to the strips shown sizes the thumb, and SIF_DISABLENOSCROLL leaves a
// disabled bar when everything fits.
void UpdateScrollBar(HWND window) {
  const int count = TrackCount();
  const int shown = StripsShown(window);
  g_look.first = std::clamp(g_look.first, 0, std::max(0, count - shown));
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = std::max(0, count - 1);
  si.nPage = static_cast<UINT>(shown);
  si.nPos = g_look.first;
  SetScrollInfo(window, SB_HORZ, &si, TRUE);
}

void Scroll(HWND window, WPARAM wParam) {
  const int count = TrackCount();
  int first = g_look.first;
  switch (LOWORD(wParam)) {
    case SB_LINELEFT: --first; break;
    case SB_LINERIGHT: ++first; break;
    case SB_PAGELEFT: first -= StripsShown(window); break;
    case SB_PAGERIGHT: first += StripsShown(window); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: first = HIWORD(wParam); break;
    case SB_LEFT: first = 0; break;
    // Going past the end is clamped below to the last full page.
    case SB_RIGHT: first = count; break;
    default: return;
  }
  first = std::clamp(first, 0, std::max(0, count - StripsShown(window)));
  // An unchanged position causes no scroll bar update and no repaint.
  if (first == g_look.first) return;
  g_look.first = first;
  UpdateScrollBar(window);
  InvalidateRect(window, nullptr, TRUE);
}

// Strips that are not shown are skipped. The slider's area is widened to cover the value number,
// which changes along with the thumb.
void InvalidateControl(HWND window, int track, int control) {
  const int x = StripX(window, track);
  if (x < 0) return;
  RECT r = Offset(ControlRect(control), x);
  if (control == kCtlSlider) {
    const RECT& v = Layout().value;
    r.bottom = std::max<LONG>(r.bottom, v.bottom);
    r.right = std::max<LONG>(r.right, x + v.right);
  }
  InvalidateRect(window, &r, TRUE);
}

void InvalidateMaster(HWND window) {
  const StripLayout& l = Layout();
  const int x = MasterX(window);
  // 24 pixels starting at the left meter cover both meters, the right one being 14 pixels further
  // on.
  RECT r = {x + l.master.left, l.master.top, x + l.master.left + 24, l.master.bottom};
  InvalidateRect(window, &r, TRUE);
}

// The control under a client point: track and control code, false when none.
bool HitTest(HWND window, int px, int py, int* track, int* control) {
  // The strip index comes from x alone; StripX then rejects slots that are empty or past the
  // window. The meter is never a hit.
  const int i = px / kStripWidth;
  const int t = g_look.first + i;
  if (StripX(window, t) < 0) return false;
  const int x = px - i * kStripWidth;
  for (int c : {kCtlSlider, kCtlMute, kCtlSolo, kCtlRecord, kCtlPan, kCtlSettings}) {
    const RECT r = ControlRect(c);
    if (r.right > r.left && x >= r.left && x < r.right && py >= r.top && py < r.bottom) {
      *track = t;
      *control = c;
      return true;
    }
  }
  return false;
}

// An unchanged value neither reaches the model nor redraws, which keeps drags cheap.
void SliderTo(HWND window, int track, int y) {
  const int value = ValueAtY(track, y);
  if (value == SliderValue(track)) return;
  MixerSlider(track, value);
  InvalidateControl(window, track, kCtlSlider);
}

void PanBy(HWND window, int track, int pan) {
  MixerPan(track, pan);
  InvalidateControl(window, track, kCtlPan);
}

// Double clicks come here too, so the second click of a double click toggles a button again.
// Slider and pan capture the mouse so a drag keeps working outside the window. The slider jumps at
// once, while the pan only records its start.
void MouseDown(HWND window, int x, int y) {
  int track = -1, control = 0;
  if (!HitTest(window, x, y, &track, &control)) return;
  const VoiceBlock* v = VoiceByIndex(track, nullptr);
  if (!v) return;
  SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
  switch (control) {
    case kCtlSlider:
      g_look.heldTrack = track;
      g_look.heldControl = control;
      SetCapture(window);
      SliderTo(window, track, y);
      break;
    case kCtlPan:
      g_look.heldTrack = track;
      g_look.heldControl = control;
      g_look.panStartX = x;
      g_look.panStart = v->pan > 127 ? 64 : v->pan;
      g_look.panMoved = false;
      SetCapture(window);
      break;
    case kCtlMute:
      // Buttons toggle from the state shown, read from the voice's play state.
      MixerMute(track, !MuteShown(v->playState));
      break;
    case kCtlSolo:
      MixerSolo(track, !SoloShown(v->playState));
      break;
    case kCtlRecord:
      MixerRecord(track, !RecordShown(track, v->playState));
      break;
    case kCtlSettings:
      // The dialog is owned by the main window when there is one. Everything is repainted
      // afterwards, since any strip value may have changed.
      RunTrackSettings(Shell().main ? Shell().main : window, track);
      InvalidateRect(window, nullptr, TRUE);
      break;
    default:
      break;
  }
}

void MouseMove(HWND window, int x, int y) {
  if (g_look.heldTrack < 0) return;
  if (g_look.heldControl == kCtlSlider) {
    SliderTo(window, g_look.heldTrack, y);
  } else if (g_look.heldControl == kCtlPan && x != g_look.panStartX) {
    g_look.panMoved = true;
    // Two pan units per pixel from the press: a start of 64 dragged 10 pixels right asks for 84.
    PanBy(window, g_look.heldTrack, g_look.panStart + (x - g_look.panStartX) * 2);
  }
}

void MouseUp(HWND window, int x) {
  if (g_look.heldTrack >= 0 && g_look.heldControl == kCtlPan && !g_look.panMoved) {
    // A click without a drag steps the pan towards the side clicked; the middle centres it.
    const RECT& r = Layout().pan;
    // With the full pan rectangle 20 wide, a third is 6: a click less than 6 pixels in steps left
    // by 8, one 12 or more in steps right, and one in between centres the pan at 64.
    const int third = (r.right - r.left) / 3;
    const int rel = x - (g_look.heldTrack - g_look.first) * kStripWidth - r.left;
    const int step = rel < third ? -8 : rel >= 2 * third ? 8 : 0;
    PanBy(window, g_look.heldTrack, step == 0 ? 64 : g_look.panStart + step);
  }
  g_look.heldTrack = -1;
  g_look.heldControl = 0;
  // Capture is released only when this window holds it.
  if (GetCapture() == window) ReleaseCapture();
}

void StartMeterTimer() {
  if (g_look.timer || !g_look.window) return;
  // The flag is set only when SetTimer succeeds, so a failed call can be retried on the next note.
  g_look.timer = SetTimer(g_look.window, kMeterTimerId, kMeterTimerMs, VUTimerProc) != 0;
}

// Stops the decay timer and repaints the master meters after the model drops its levels.
void ClearMeters() {
  ClearMixerMeters();
  if (g_look.window) {
    if (g_look.timer) KillTimer(g_look.window, kMeterTimerId);
    g_look.timer = false;
    InvalidateMaster(g_look.window);
  }
}

// Called by the transport for each played note; a negative track from the model means no strip
// meter moved. The timer starts only when that track's meter is decaying.
void NotePlayed(uint16_t measure, int ordinal) {
  const int track = MixerNotePlayed(measure, ordinal);
  if (track < 0 || !g_look.window) return;
  if (track < static_cast<int>(Mixer().meters.size()) &&
      Mixer().meters[static_cast<size_t>(track)].decaying)
    StartMeterTimer();
  if (UpdateMasterMeter()) InvalidateMaster(g_look.window);
}

// Answers the control's centre as MAKELONG(x, y), or -1 for a hidden strip or a control that this
// layout lacks.
LRESULT ControlPoint(HWND window, int track, int control) {
  const int x = StripX(window, track);
  if (x < 0) return -1;
  const RECT r = ControlRect(control);
  if (r.right <= r.left) return -1;
  return MAKELONG(x + (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

}  // namespace

LRESULT MixerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_look.window = window;
      g_look.first = 0;
      // The settings are copied into the model when the window is created.
      Mixer().miniMixer = TheSettings().miniMixer != 0;
      Mixer().channelVolumeMode = TheSettings().volumeSliders;
      ShowScrollBar(window, SB_HORZ, TRUE);
      UpdateScrollBar(window);
      return 0;
    case WM_DESTROY:
      // Forgetting the window makes the redraw hook and NotePlayed do nothing until a new window
      // is created.
      if (g_look.timer) KillTimer(window, kMeterTimerId);
      g_look.timer = false;
      if (g_look.window == window) g_look.window = nullptr;
      FreeBitmaps();
      return 0;
    case WM_PAINT:
      // The track count may have changed since the last paint, so first is clamped again before
      // drawing.
      UpdateScrollBar(window);
      Paint(window);
      return 0;
    case WM_SIZE:
      UpdateScrollBar(window);
      InvalidateRect(window, nullptr, TRUE);
      break;  // the frame bookkeeping below
    case WM_WINDOWPOSCHANGING: {
      WINDOWPOS* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      // Only real resizes of a normal window have their width adjusted by MixerWindowWidth.
      if (!(pos->flags & SWP_NOSIZE) && !IsIconic(window) && !IsZoomed(window))
        pos->cx = MixerWindowWidth(pos->cx, GetSystemMetrics(SM_CXSCREEN),
                                   GetSystemMetrics(SM_CXFRAME));
      break;
    }
    case WM_CLOSE:
      // Closing only minimises the window without activating it; the window stays alive.
      ShowWindow(window, SW_SHOWMINNOACTIVE);
      return 0;
    case WM_HSCROLL:
      Scroll(window, wParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The short casts keep coordinates negative when a captured drag leaves the client area.
      MouseDown(window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_LBUTTONUP:
      MouseUp(window, static_cast<short>(LOWORD(lParam)));
      return 0;
    case WM_SYSCHAR:
      // Alt keys go to the main window, except '-', which is left to the frame procedure.
      if (wParam != '-') return SendMessageA(Shell().main, message, wParam, lParam);
      break;
    case kMixerRedrawControl:
      InvalidateControl(window, static_cast<int>(wParam), LOWORD(lParam));
      return 0;
    case kMixerControlPoint:
      return ControlPoint(window, static_cast<int>(wParam), static_cast<int>(lParam));
    case kMixerSliderPoint: {
      const int track = static_cast<int>(wParam);
      const int x = StripX(window, track);
      if (x < 0) return -1;
      const StripLayout& l = Layout();
      return MAKELONG(x + (l.slider.left + l.slider.right) / 2,
                      ThumbY(track, static_cast<int>(lParam)) + l.thumbH / 2);
    }
    case kMixerRelayout: {
      // The client height is the layout height plus a horizontal scroll bar, turned into a window
      // height for the current style; the width is kept.
      RECT rc = {0, 0, 0, Layout().height + GetSystemMetrics(SM_CYHSCROLL)};
      AdjustWindowRect(&rc, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE);
      RECT now;
      GetWindowRect(window, &now);
      SetWindowPos(window, nullptr, 0, 0, now.right - now.left, rc.bottom - rc.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case kMixerMeterLevel: {
      const size_t t = wParam;
      return t < Mixer().meters.size() ? Mixer().meters[t].level : 0;
    }
    case kMixerTrackMix: {
      const VoiceBlock* v = VoiceByIndex(static_cast<int>(wParam), nullptr);
      if (!v) return -1;
      // Volume byte in the low byte and pan in the high byte of the low word, and the song's
      // volume scale in the high word.
      return MAKELONG(MAKEWORD(static_cast<uint8_t>(v->volume), v->pan), HeaderA().volumeScale);
    }
    default:
      break;
  }
  return ViewFrameProc(window, message, wParam, lParam);
}

void InstallMixer() {
  MixerHooks h;
  h.send = [](const SequencerRequest& r) { return EngineRequest(r); };
  h.message = [](uint16_t text, uint16_t caption) { win::AskQuestion(text, caption, MB_OK); };
  // The third argument is ignored, and nothing is redrawn while no mixer window exists.
  h.redraw = [](int track, int control, int) {
    if (g_look.window) InvalidateControl(g_look.window, track, control);
  };
  h.transportRunning = [] { return Transport().playing || Transport().recording; };
  // The wave strips' hooks (track count, waves, gain, mute, pan) come from the wave
  // recording side (InstallWaveRecording), installed after this.
  h.songModified = [] { UpdateMainTitle(); };
  SetMixerHooks(h);

  TransportHooks& t = TheTransportHooks();
  t.mixerMeter = NotePlayed;
  t.clearMeters = ClearMeters;
  // The previous startFollowing hook is kept and still called, after the measure tracks are
  // forgotten.
  auto start = t.startFollowing;
  t.startFollowing = [start] {
    ForgetMeasureTracks();  // the song may have changed since the last run
    if (start) start();
  };
}

}  // namespace nv

// Each tick lets the model decay the meters and repaints the master meters if they changed. Once
// nothing decays, the timer stops and the flag clears, so the next played note can start it again.
void CALLBACK VUTimerProc(HWND window, UINT, UINT_PTR id, DWORD) {
  using namespace nv;
  const bool decaying = MixerMeterTick();
  if (UpdateMasterMeter()) InvalidateMaster(window);
  if (!decaying) {
    KillTimer(window, id);
    g_look.timer = false;
  }
}
