/*
 * The Score View's notation window: on every paint it lays the song out into a display list, draws
 * that list with GDI, and draws the wave tracks' spans over it. Build fills g_list and g_units
 * from the view state. DrawScoreItems renders the list, and the scroll bars mirror firstBar and
 * firstTrackShown, or pageTop in page view. PointOf, WaveIconAt and SC_FollowPosition read the
 * list left by the last paint, so they see the picture as last drawn. WM_CREATE installs the view
 * hooks and WM_DESTROY removes them, and the extern "C" functions change the view state and
 * refresh the window when there is one.
 */
#include "score/win/score_window.h"

#include <algorithm>
#include <map>
#include <utility>

#include "halvik/music_font.h"
#include "score/score_layout.h"
#include "score/score_view.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/win/score_edit_win.h"
#include "shell/settings.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "wave/wave_tracks.h"

namespace nv {
namespace {

// The one live notation window. WM_CREATE sets it, and WM_DESTROY clears it only when the window
// being destroyed is this one.
HWND g_window = nullptr;
HFONT g_musicFont = nullptr;
// Text fonts cached by (height, italic). TextFont creates them on first use and FreeFonts deletes
// them all.
std::map<std::pair<int, bool>, HFONT> g_textFonts;
ScoreEraseBkgdHook g_eraseHook = nullptr;
// The last layout and its units, rebuilt by each Paint and read by the scroll bars, hit tests and
// bar following between paints.
DisplayList g_list;
ScoreUnits g_units;
// The last bar in the last layout, used as the page size of horizontal scrolling.
uint32_t g_lastShownBar = 0;

// The music font: its character cell spans two staff spaces (see halvik/music_font.h).
constexpr int kMusicFontCell = 24;

// Created once and reused until FreeFonts. If CreateFontA fails, null is returned and the next
// call tries again.
HFONT MusicFont() {
  if (!g_musicFont)
    g_musicFont = CreateFontA(-kMusicFontCell, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH, "Music Screen");
  return g_musicFont;
}

// The negative height asks GDI for a character height in pixels. Each distinct (height, italic)
// pair makes one font that lives until FreeFonts.
HFONT TextFont(int height, bool italic) {
  auto key = std::make_pair(height, italic);
  auto it = g_textFonts.find(key);
  if (it != g_textFonts.end()) return it->second;
  HFONT f = CreateFontA(-height, 0, 0, 0, FW_NORMAL, italic, 0, 0, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        VARIABLE_PITCH | FF_ROMAN, "Times New Roman");
  g_textFonts[key] = f;
  return f;
}

// Runs on WM_DESTROY; later calls to MusicFont or TextFont create fresh fonts.
void FreeFonts() {
  if (g_musicFont) DeleteObject(g_musicFont);
  g_musicFont = nullptr;
  for (auto& kv : g_textFonts) DeleteObject(kv.second);
  g_textFonts.clear();
}

// The view mode is kept in the settings file ("Score In PageView" under "Options").
constexpr uint16_t kKeyScoreInPageView = 332;

// Stores 1 for page view and 0 for score view.
void KeepMode(bool pageView) {
  char file[MAX_PATH] = {};
  SettingsFileName(file);
  WriteSettingLong(file, kSecOptions, kKeyScoreInPageView, pageView ? 1 : 0);
}

// True only when the read succeeds and the stored value is nonzero, so a missing setting means
// score view.
bool KeptMode() {
  char file[MAX_PATH] = {};
  SettingsFileName(file);
  long value = 0;
  return ReadSettingLong(file, kSecOptions, kKeyScoreInPageView, &value) == 0 && value != 0;
}

void InvalidateScore() {
  if (g_window) InvalidateRect(g_window, nullptr, TRUE);
}

// Measures the music font on this DC. When a metric comes back zero, the font cell size stands in
// for it.
ScoreUnits UnitsOf(HDC dc) {
  HGDIOBJ old = SelectObject(dc, MusicFont());
  TEXTMETRICA tm = {};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  return ScreenUnits(tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : kMusicFontCell,
                     tm.tmHeight > 0 ? tm.tmHeight : kMusicFontCell);
}

// Lays out what the window shows.
void Build(HDC dc, const RECT& client) {
  // The units are measured again on each layout, so they follow the current DC.
  g_units = UnitsOf(dc);
  ScoreViewState& v = ScoreView();
  ScoreLayoutOptions o;
  o.units = g_units;
  int first = 0, last = -1;
  ShownTrackRange(VoiceCount(), &first, &last);
  o.left = g_units.h;
  o.top = g_units.v;
  if (v.pageView) {
    o.firstTrack = first, o.lastTrack = last;
    o.pageView = true;
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    // A set page width is scaled by dpi/1000: 8500 at 96 dpi gives 816 pixels. Otherwise the
    // client width less three horizontal units is used, and either way at least sixteen units.
    int width = v.pageWidth > 0 ? v.pageWidth * dpi / 1000 : client.right - 3 * g_units.h;
    o.width = std::max(width, 16 * g_units.h);
    // The page is shifted up by the vertical scroll position.
    o.top = g_units.v - v.pageTop;
  } else {
    // Only the tracks that fit in the window are laid out.
    o.firstTrack = first + v.firstTrackShown;
    // Adds as many staff areas as fit the client height: 600 pixels with 150-pixel areas allows
    // four more tracks after the first, clamped to the last shown track.
    o.lastTrack = std::min(last, o.firstTrack + static_cast<int>(client.bottom) / StaffAreaHeight(g_units));
    uint32_t bars = Voices().barCount;
    // A first bar past the song's end, for example after bars were removed, moves to the last bar.
    // With no bars it is left as it is.
    if (bars && v.firstBar >= bars) v.firstBar = bars - 1;
    o.firstBar = v.firstBar;
    o.width = std::max<int>(client.right - o.left, 1);
  }
  // No track in range leaves an empty list, so nothing is drawn.
  if (o.firstTrack > o.lastTrack) {
    g_list.Clear();
    return;
  }
  BuildScore(o, &g_list);
  g_lastShownBar = g_list.bars.empty() ? v.firstBar : g_list.bars.back().bar;
}

}  // namespace

// Unlike MusicFont, each call creates a new font, which the caller must delete.
HFONT ScoreMusicFont(int cellHeight) {
  return CreateFontA(-cellHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Music Screen");
}

// Draws every item, or only those whose indexes are in `only`, shifted by dx, dy. When printing,
// the sounding and selection colours are off. The DC's pen, brush and font are restored and the
// pens and cue font made here are deleted.
void DrawScoreItems(HDC dc, const DisplayList& list, const ScoreUnits& units, HFONT musicFont,
                    const std::vector<uint32_t>* only, int dx, int dy, const RECT& clip,
                    bool printing) {
  const ScoreViewState& v = ScoreView();
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
  HGDIOBJ oldFont = SelectObject(dc, musicFont);
  HFONT cueFont = nullptr;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // Pens of widths 1 to 3, indexed by width; slot 0 stays empty.
  HPEN pens[4] = {};
  for (int i = 1; i < 4; ++i) pens[i] = CreatePen(PS_SOLID, i, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pens[1]);
  // Bitmap items are resources of this module; when it is not loaded they are skipped.
  HMODULE halvik = GetModuleHandleA("halvik.dll");
  HDC mem = CreateCompatibleDC(dc);
  const COLORREF lit = RGB(208, 0, 0);
  int margin = 4 * units.v;
  const size_t count = only ? only->size() : list.items.size();
  for (size_t n = 0; n < count; ++n) {
    const size_t index = only ? (*only)[n] : n;
    // Indexes outside the list are skipped.
    if (index >= list.items.size()) continue;
    const DisplayItem& it = list.items[index];
    int p[8];
    for (int k = 0; k < 8; ++k) p[k] = it.p[k];
    // Points move with the offset; sizes, repeats and bulges stay.
    p[0] += dx, p[1] += dy;
    if (it.kind == ItemKind::kLine || it.kind == ItemKind::kArc) p[2] += dx;
    if (it.kind == ItemKind::kLine) p[3] += dy;
    // Polygon corners: even slots take dx and odd slots take dy.
    if (it.kind == ItemKind::kPolygon)
      for (int k = 2; k < 8; ++k) p[k] += k % 2 ? dy : dx;
    // Items far outside the clip box are skipped.
    int x0 = p[0], y0 = p[1];
    // Culling leaves more room above the clip box (twelve units) than below (four), as items are
    // placed by their top-left point.
    if (y0 > clip.bottom + margin || y0 < clip.top - 12 * units.v) continue;
    // A line that starts right of the box is still drawn when its end lies inside.
    if (x0 > clip.right + margin && (it.kind != ItemKind::kLine || p[2] > clip.right + margin))
      continue;
    switch (it.kind) {
      case ItemKind::kGlyph: {
        // A sounding notehead is keyed by measure << 16 | event. Sounding notes show red, selected
        // events blue, and the rest black.
        bool on = !printing && it.cls == ItemClass::kNotehead &&
                  v.sounding.count(static_cast<uint32_t>(it.measure) << 16 | it.event);
        bool selected = !printing && it.event && IsSelected(it.measure, it.event);
        SetTextColor(dc, on ? lit : selected ? RGB(0, 0, 224) : RGB(0, 0, 0));
        char c = static_cast<char>(it.code);
        // A glyph repeats p[2] times, stepping p[3], p[4] per copy: p[2] 3 with p[3] 10 puts
        // glyphs at x0, x0+10 and x0+20.
        int repeat = p[2] > 1 ? p[2] : 1;
        const bool cue = (it.flags & kGlyphCue) != 0;
        if (cue) {
          // A grace note's glyphs: the music font scaled down, made at the first use.
          if (!cueFont) {
            LOGFONTA lf = {};
            // If the music font's LOGFONT cannot be read, cue glyphs are drawn in the full-size
            // font.
            if (GetObjectA(musicFont, sizeof lf, &lf)) {
              lf.lfHeight = Cue(lf.lfHeight);
              lf.lfWidth = Cue(lf.lfWidth);
              cueFont = CreateFontIndirectA(&lf);
            }
          }
          if (cueFont) SelectObject(dc, cueFont);
        }
        for (int k = 0; k < repeat; ++k) TextOutA(dc, x0 + k * p[3], y0 + k * p[4], &c, 1);
        if (cue) SelectObject(dc, musicFont);
        break;
      }
      case ItemKind::kBitmap: {
        // Each bitmap is loaded, stretched to p[2] by p[3] and deleted per item. SRCAND leaves
        // white pixels showing what lies behind.
        HBITMAP bmp = halvik ? LoadBitmapA(halvik, MAKEINTRESOURCEA(it.code)) : nullptr;
        if (!bmp) break;
        BITMAP info = {};
        GetObjectA(bmp, sizeof info, &info);
        HGDIOBJ old = SelectObject(mem, bmp);
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, x0, y0, p[2], p[3], mem, 0, 0, info.bmWidth, info.bmHeight, SRCAND);
        SelectObject(mem, old);
        DeleteObject(bmp);
        break;
      }
      case ItemKind::kLine:
        // The item code is the pen width, clamped to 1..3.
        SelectObject(dc, pens[std::clamp<int>(it.code, 1, 3)]);
        MoveToEx(dc, x0, y0, nullptr);
        // LineTo leaves out the end pixel, so horizontal and vertical lines get one more pixel
        // along their run; a single-point line gets it on both axes.
        LineTo(dc, p[2] + (p[1] == p[3] ? 1 : 0), p[3] + (p[0] == p[2] ? 1 : 0));
        break;
      case ItemKind::kPolygon: {
        POINT pts[4] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]}};
        SelectObject(dc, pens[1]);
        Polygon(dc, pts, 4);
        break;
      }
      case ItemKind::kArc: {
        // The bulge's sign swaps the arc's start and end points, so a negative bulge draws the
        // other half of the ellipse. Its size sets the half-height.
        int x1 = p[0], x2 = p[2], y = p[1], b = p[3];
        int h = b < 0 ? -b : b;
        SelectObject(dc, pens[2]);
        if (b > 0) {
          Arc(dc, x1, y - h, x2, y + h, x1, y, x2, y);
        } else {
          Arc(dc, x1, y - h, x2, y + h, x2, y, x1, y);
        }
        break;
      }
      case ItemKind::kText: {
        // A text index outside the text table draws nothing.
        if (it.text >= list.texts.size()) break;
        const std::string& s = list.texts[it.text];
        // The code is the text height; zero or less means 12.
        HGDIOBJ f = SelectObject(dc, TextFont(it.code > 0 ? it.code : 12, it.flags & kTextItalic));
        SetTextColor(dc, RGB(0, 0, 0));
        // Text is placed by its baseline, and the top-left alignment the glyphs need is put back
        // afterwards.
        SetTextAlign(dc, TA_BASELINE | ((it.flags & kTextCentred) ? TA_CENTER : TA_LEFT));
        TextOutA(dc, x0, y0, s.data(), static_cast<int>(s.size()));
        SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
        SelectObject(dc, f);
        break;
      }
    }
  }
  DeleteDC(mem);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldFont);
  if (cueFont) DeleteObject(cueFont);
  for (int i = 1; i < 4; ++i) DeleteObject(pens[i]);
}

namespace {

void Draw(HDC dc, const RECT& clip) {
  DrawScoreItems(dc, g_list, g_units, MusicFont(), nullptr, 0, 0, clip, false);
}

// The scroll bars: the frame's when it has them (the Score View's frame window carries the
// bars and hands their messages on), else the window's own.
HWND ScrollBarOwner(HWND window) {
  // The parent counts only when it has both scroll bars.
  HWND parent = GetParent(window);
  if (parent && (GetWindowLongA(parent, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) ==
                    (WS_HSCROLL | WS_VSCROLL))
    return parent;
  return window;
}

// Ranges and positions are capped at 32767 because scroll messages carry the thumb position in
// sixteen bits.
void UpdateScrollBars(HWND child) {
  const ScoreViewState& v = ScoreView();
  HWND window = ScrollBarOwner(child);
  RECT rc;
  GetClientRect(child, &rc);
  int bars = static_cast<int>(std::min<uint32_t>(Voices().barCount, 32767));
  int first = 0, last = -1;
  ShownTrackRange(VoiceCount(), &first, &last);
  if (v.pageView) {
    SetScrollRange(window, SB_HORZ, 0, 0, FALSE);
    // The range is the layout height beyond the window: height 2000, pageTop 300 and client 500
    // give 1800.
    int max = std::max(0, g_list.height + v.pageTop - static_cast<int>(rc.bottom));
    SetScrollRange(window, SB_VERT, 0, std::min(max, 32767), FALSE);
    SetScrollPos(window, SB_VERT, std::min(v.pageTop, 32767), TRUE);
  } else {
    SetScrollRange(window, SB_HORZ, 0, std::max(0, bars - 1), FALSE);
    SetScrollPos(window, SB_HORZ, static_cast<int>(std::min<uint32_t>(v.firstBar, 32767)), TRUE);
    // In score view the vertical bar scrolls whole tracks within the shown range.
    SetScrollRange(window, SB_VERT, 0, std::max(0, last - first), FALSE);
    SetScrollPos(window, SB_VERT, v.firstTrackShown, TRUE);
  }
}

// New scroll position for a scroll-bar request.
int Scrolled(int pos, int line, int page, int max, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = max; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = static_cast<short>(HIWORD(wParam)); break;
    default: break;
  }
  return std::clamp(pos, 0, std::max(max, 0));
}

void Scroll(HWND window, UINT message, WPARAM wParam) {
  ScoreViewState& v = ScoreView();
  RECT rc;
  GetClientRect(window, &rc);
  int first = 0, last = -1;
  ShownTrackRange(VoiceCount(), &first, &last);
  if (message == WM_HSCROLL) {
    if (v.pageView) return;
    int bars = static_cast<int>(std::min<uint32_t>(Voices().barCount, 32767));
    // A page is the bars shown less one: first bar 10 with last shown 17 pages by 7, and by at
    // least 1.
    int shown = std::max(1, static_cast<int>(g_lastShownBar) - static_cast<int>(v.firstBar));
    v.firstBar = static_cast<uint32_t>(Scrolled(static_cast<int>(v.firstBar), 1, shown, bars - 1, wParam));
  } else if (v.pageView) {
    int max = std::max(0, g_list.height + v.pageTop - static_cast<int>(rc.bottom));
    // A line is two vertical units, and a page is the client height less one such line, at least 1
    // pixel.
    v.pageTop = Scrolled(v.pageTop, 2 * g_units.v, std::max(1, static_cast<int>(rc.bottom) - 2 * g_units.v),
                         max, wParam);
  } else {
    // A page is the number of whole staff areas in the window.
    int shown = std::max(1, static_cast<int>(rc.bottom) / StaffAreaHeight(g_units));
    v.firstTrackShown = Scrolled(v.firstTrackShown, 1, shown, last - first, wParam);
  }
  UpdateScrollBars(window);
  InvalidateRect(window, nullptr, TRUE);
}

// Ticks of a bar (a bar behind the ruler: 4/4).
int BarTicksOf(uint32_t bar) {
  RulermarkHeader* r = RulermarkByBar(static_cast<int>(bar), nullptr);
  // 384 ticks when the bar has no ruler mark or its numerator is 0.
  return r && r->numerator ? static_cast<int>(BarTicks(r->numerator)) : 384;
}

// The x of a tick inside a drawn bar (as PointOf places it).
int XOfTick(const BarPlace& p, int tick) {
  // With contentLeft 100, right 500 and an inset of 16, tick 192 of 384 gives 100 + 16 + 192 * 384
  // / 384 = 308.
  const int inset = 4 * g_units.logicalH, width = p.right - p.contentLeft;
  return p.contentLeft + inset +
         static_cast<int>(static_cast<int64_t>(tick) * (width - inset) / BarTicksOf(p.bar));
}

// Every drawn wave: its icon at its start, and the stretch it sounds as a band through the
// middle of its staff (to where it ends or a later wave on the track takes over).
template <class F>
void ForEachDrawnWave(F&& f) {
  // Without the wave API no waves are drawn or hit.
  if (!TheWaveApi()) return;
  for (const StaffPlace& s : g_list.staves) {
    if (!IsLibraryWaveTrack(s.track)) continue;
    const std::vector<WaveSpan> spans = WaveSpans(s.track);
    for (const WaveSpan& w : spans) {
      for (const BarPlace& p : g_list.bars) {
        if (p.row != s.row) continue;
        uint16_t mark = 0;
        const RulermarkHeader* r = RulermarkByBar(static_cast<int>(p.bar), &mark);
        // Without a ruler mark, a bar is taken to start at bar × 384.
        const int64_t start = r ? int64_t(r->startTick) : int64_t(p.bar) * 384;
        const int64_t end = start + BarTicksOf(p.bar);
        // `first` marks the bar holding the wave's start. Other bars are visited only when the
        // wave overlaps them.
        const bool first = w.startTick >= start && w.startTick < end;
        if (!first && (w.endTick <= start || w.startTick >= end)) continue;
        const int x0 = first ? XOfTick(p, static_cast<int>(w.startTick - start)) : p.left;
        // A wave running past the bar fills it to its right edge.
        const int x1 = w.endTick >= end ? p.right
                                        : XOfTick(p, static_cast<int>(w.endTick - start));
        // x1 never falls below x0.
        f(s, w, first, x0, std::max(x0, x1));
      }
    }
  }
}

// Only attached waves get the hatched band, two units high, one unit below the staff top. Start
// icons are blue when attached and red when missing.
void DrawWaves(HDC dc) {
  const int v = g_units.v;
  HBRUSH band = CreateHatchBrush(HS_BDIAGONAL, RGB(0, 96, 160));
  HBRUSH icon = CreateSolidBrush(RGB(0, 96, 160));
  HBRUSH missing = CreateSolidBrush(RGB(160, 0, 0));
  ForEachDrawnWave([&](const StaffPlace& s, const WaveSpan& w, bool first, int x0, int x1) {
    RECT r = {x0, s.top + v, x1, s.top + 3 * v};
    if (w.attached && x1 > x0) FillRect(dc, &r, band);
    if (first) {
      RECT i = {x0 - v / 2, s.top, x0 + v / 2, s.top + 4 * v};
      FillRect(dc, &i, w.attached ? icon : missing);
    }
  });
  DeleteObject(band);
  DeleteObject(icon);
  DeleteObject(missing);
}

// The layout is rebuilt from the full client rectangle and drawn clipped to the update region;
// waves are drawn after the notes, over them.
void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(window, &rc);
  Build(dc, rc);
  Draw(dc, ps.rcPaint);
  DrawWaves(dc);
  EndPaint(window, &ps);
}

// The client point of a track, bar, tick and staff step in the last picture (-1: not shown).
LRESULT PointOf(HWND window, WPARAM wParam, LPARAM lParam) {
  // Any pending paint runs first, so g_list matches the window.
  UpdateWindow(window);
  const uint32_t bar = LOWORD(wParam);
  const int tick = HIWORD(wParam), track = LOWORD(lParam),
            step = static_cast<short>(HIWORD(lParam));
  for (const StaffPlace& s : g_list.staves) {
    if (s.track != track) continue;
    for (const BarPlace& p : g_list.bars) {
      if (p.bar != bar || p.row != s.row) continue;
      RulermarkHeader* r = RulermarkByBar(static_cast<int>(bar), nullptr);
      int ticks = r && r->numerator ? static_cast<int>(BarTicks(r->numerator)) : 384;
      int inset = 4 * g_units.logicalH, width = p.right - p.contentLeft;
      int x = p.contentLeft + inset +
              static_cast<int>(static_cast<int64_t>(tick) * (width - inset) / ticks);
      int y = s.top + step * g_units.v / 2;
      // The point is packed as sixteen-bit x and y. -1 means no drawn staff and bar matched.
      return MAKELONG(x, y);
    }
  }
  return -1;
}

}  // namespace

bool WaveIconAt(int x, int y, uint16_t* measure, uint16_t* offset) {
  const int v = g_units.v;
  bool found = false;
  ForEachDrawnWave([&](const StaffPlace& s, const WaveSpan& w, bool first, int x0, int) {
    if (found || !first) return;
    // The hit box reaches past the drawn icon: one unit each side and from one unit above the
    // staff top to five below. The first wave hit wins.
    if (x >= x0 - v && x <= x0 + v && y >= s.top - v && y <= s.top + 5 * v) {
      *measure = w.measureId;
      *offset = w.offset;
      found = true;
    }
  });
  return found;
}

const DisplayList& ScoreWindowDisplayList() { return g_list; }
const ScoreUnits& ScoreWindowUnits() {
  return g_units;
}

void FollowScoreNote(uint16_t measure, int ordinal) {
  // Packs the measure in the high word and the ordinal in the low word.
  SC_HighlightNote(static_cast<DWORD>(measure) << 16 | static_cast<uint16_t>(ordinal));
}
HWND ScoreWindow() { return g_window; }

LRESULT CALLBACK ScoreWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_window = window;
      // The view hooks let the view state repaint, renotate and store the mode through this
      // window.
      SetScoreViewHooks({InvalidateScore, RenotateSong, KeepMode});
      ScoreView().pageView = KeptMode();
      UpdateScrollBars(window);
      return 0;
    case WM_DESTROY:
      // A different window's destroy leaves the current one's hooks and fonts alone.
      if (g_window == window) {
        g_window = nullptr;
        SetScoreViewHooks({});
        FreeFonts();
      }
      return 0;
    case WM_PAINT:
      Paint(window);
      // The new layout may change the scroll ranges, so the bars are reset after painting.
      UpdateScrollBars(window);
      return 0;
    case WM_SIZE:
      UpdateScrollBars(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      Scroll(window, message, wParam);
      return 0;
    case WM_LBUTTONDOWN:
    case kScoreMsgEndText:
      if (TextToolMessage(window, message, wParam, lParam)) return 0;
      break;
    case WM_SETCURSOR:
      // The tool cursor is shown only over the client area.
      if (LOWORD(lParam) == HTCLIENT) {
        SetCursor(ToolCursor());
        return TRUE;
      }
      break;
    case kScoreMsgPointOf:
      return PointOf(window, wParam, lParam);
    case kScoreMsgSelectionCount:
      return static_cast<LRESULT>(Selection().size());
    case WM_ERASEBKGND:
      // The hook's result is returned as the message's result, and erasing goes to it alone.
      if (g_eraseHook) return g_eraseHook(window, reinterpret_cast<HDC>(wParam));
      break;
    case kScoreMsgDrawRecorded: {
      MSG msg;
      // Queued duplicates are dropped, so a burst of requests gives one repaint.
      while (PeekMessageA(&msg, window, kScoreMsgDrawRecorded, kScoreMsgDrawRecorded, PM_REMOVE)) {
      }
      InvalidateRect(window, nullptr, TRUE);
      UpdateWindow(window);
      return 0;
    }
    case kScoreMsgRecordingDone:
      ScoreView().recordDrawNotes = false;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace nv

extern "C" {

void SC_SetScoreOrPageView(BYTE mode) {
  nv::SetScoreOrPageView(mode);
  // The scroll bars follow the mode change at once when the window exists.
  if (nv::g_window) nv::UpdateScrollBars(nv::g_window);
}
void SC_SetPageWidth(int value) {
  nv::ScoreView().pageWidth = value;
  nv::InvalidateScore();
}
// The page height is stored without a repaint.
void SC_SetPageHeight(int value) { nv::ScoreView().pageHeight = value; }
void SC_SetTrackRangeToDisplay(int first, int last) {
  nv::SetTrackRangeToDisplay(first, last);
  if (nv::g_window) nv::UpdateScrollBars(nv::g_window);
}
void SC_GetTrackRangeToDisplay(int* first, int* last) { nv::GetTrackRangeToDisplay(first, last); }
void SC_SetRecordDrawNotesFlag(int flag) { nv::ScoreView().recordDrawNotes = flag != 0; }
void SC_InstallScoreWndEraseBkgdHook(ScoreEraseBkgdHook hook) { nv::g_eraseHook = hook; }
void SC_DeinstallScoreWndEraseBkgdHook(void) { nv::g_eraseHook = nullptr; }

void SC_HighlightNote(DWORD noteReference) {
  int64_t bar = nv::FollowNoteReference(noteReference);
  // A negative bar means the reference found nothing to follow.
  if (bar >= 0) SC_FollowPosition(static_cast<DWORD>(bar));
}

void SC_FollowPosition(DWORD bar) {
  const nv::DisplayList& l = nv::g_list;
  // Takes the first bar of the last layout, or the view's first bar when the layout has none.
  uint32_t first = l.bars.empty() ? nv::ScoreView().firstBar : l.bars.front().bar;
  // The last bar wholly in the window.
  uint32_t last = first;
  RECT rc = {0, 0, 0, 0};
  if (nv::g_window) GetClientRect(nv::g_window, &rc);
  for (const nv::BarPlace& p : l.bars)
    if (p.right <= rc.right || p.bar == first) last = std::max(last, p.bar);
  uint32_t before = nv::ScoreView().firstBar;
  nv::FollowBar(bar, first, last);
  // The scroll bars are reset only when following moved the first bar.
  if (nv::g_window && before != nv::ScoreView().firstBar) nv::UpdateScrollBars(nv::g_window);
}

void SC_StopFollowing(void) { nv::StopFollowing(); }

}  // extern "C"
