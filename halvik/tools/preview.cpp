// halvik_preview: shows one resource of halvik.dll on the screen for a while, so that a
// screenshot can be taken (scripts/halvik_screenshots.sh).
//
//   halvik_preview dialog NAME RECTFILE [ms]   a dialog template, with sample values
//   halvik_preview font RECTFILE [ms]          a staff of music-font glyphs and the clefs
//
// The window's screen rectangle is written to RECTFILE as "x y width height".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The halvik module loaded by main, used by every resource load; g_ms is how long the window stays
// up after its rectangle is written, replaced by the optional last argument (atoi turns a
// non-number into 0).
HMODULE g_halvik;
int g_ms = 1500;

// Writes the outer window rectangle, caption included, as "x y width height"; if the file cannot
// be opened nothing is written and no error is reported.
void WriteRect(HWND window, const char* path) {
  RECT r;
  GetWindowRect(window, &r);
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fclose(f);
  }
}

// Dispatches this thread's messages for about ms milliseconds so that the window paints, polling
// every 10 ms.
void Pump(int ms) {
  DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
}

void Set(HWND d, int id, const char* text) { SetDlgItemTextA(d, id, text); }
void Check(HWND d, int id) { CheckDlgButton(d, id, BST_CHECKED); }

// Sample values, as the program would show them on opening.
void FillSamples(HWND d, const std::string& name) {
  // The numbers are control ids in the halvik dialog templates; any other dialog name is shown
  // without sample values.
  if (name == "EVENTINSERTNOTE") {
    Set(d, 366, "C4"); Set(d, 367, "1"); Set(d, 368, "1"); Set(d, 369, "1");
    Set(d, 370, "0"); Set(d, 371, "1"); Set(d, 372, "0"); Set(d, 373, "64");
    Set(d, 374, "64"); Set(d, 376, "1");
  } else if (name == "QUANTIZE_DIALOG") {
    HWND combo = GetDlgItem(d, 600);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("1. Piano"));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    Set(d, 601, "1"); Set(d, 602, "1"); Set(d, 603, "1");
    Set(d, 604, "8"); Set(d, 605, "4"); Set(d, 606, "96");
    Check(d, 608); Check(d, 607);
    // The scroll bar runs from 0 to 100 and is set to 100, matching the "100%" label.
    SetScrollRange(GetDlgItem(d, 611), SB_CTL, 0, 100, FALSE);
    SetScrollPos(GetDlgItem(d, 611), SB_CTL, 100, TRUE);
    Set(d, 610, "100%  ");
  } else if (name == "METRONOME") {
    Check(d, 44); Check(d, 45); Check(d, 34); Set(d, 32, "1");
    HWND combo = GetDlgItem(d, 36);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("A. Microsoft GS Wavetable Synth"));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    Set(d, 37, "10"); Set(d, 38, "C#3"); Set(d, 39, "127"); Set(d, 40, "F#3"); Set(d, 41, "96");
  } else if (name == "MULTIMEDIA_SETUP") {
    Check(d, 1007); Check(d, 805); Check(d, 1101);
  }
}

// Returning TRUE only for WM_INITDIALOG lets the dialog set its default focus; every other message
// is left to default dialog handling.
INT_PTR CALLBACK Trivial(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Returns 2 when no template of that name can be created; the dialog keeps its size, is moved to
// (40, 40), and is pumped for 300 ms so it has painted before its rectangle is written.
int ShowDialog(const char* name, const char* rectFile) {
  HWND d = CreateDialogParamA(g_halvik, name, nullptr, Trivial, 0);
  if (!d) return 2;
  FillSamples(d, name);
  RECT r;
  GetWindowRect(d, &r);
  SetWindowPos(d, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  Pump(300);
  WriteRect(d, rectFile);
  Pump(g_ms);
  DestroyWindow(d);
  return 0;
}

// -- the music font on a staff --------------------------------------------------------

HFONT g_music, g_label;

// SRCAND lets the black-on-white bitmap darken the background without painting over it with white;
// the bitmap and memory DC are freed on every call.
void DrawBitmap(HDC dc, int id, int x, int y, int w, int h) {
  HBITMAP b = LoadBitmapA(g_halvik, MAKEINTRESOURCEA(id));
  BITMAP info;
  GetObjectA(b, sizeof info, &info);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, b);
  SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, x, y, w, h, mem, 0, 0, info.bmWidth, info.bmHeight, SRCAND);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(b);
}

// Draws as the Score View does: a glyph at (x, y - B) with its cell top there, B = 0.9 V.
void PaintStaff(HDC dc, RECT client) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, g_music);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  // With the 32-pixel font, v = 16 and b = 9 * 16 / 10 = 14 (integer division), so a glyph's cell
  // top lands 14 pixels above its reference point.
  const int v = tm.tmHeight / 2, h = tm.tmAveCharWidth / 2, b = 9 * v / 10;
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  auto glyph = [&](char c, int x, int y) { TextOutA(dc, x, y - b, &c, 1); };
  for (int staff = 0; staff < 2; ++staff) {
    // The staves start 10 V apart: tops at 40 and 200 when v is 16.
    const int top = 40 + staff * 10 * v;
    for (int i = 0; i < 5; ++i) {
      MoveToEx(dc, 10, top + i * v, nullptr);
      LineTo(dc, client.right - 10, top + i * v);
    }
    auto y = [&](int step) { return top + step * v / 2; };  // 0: top line, 1: first space
    int x = 14;
    // Treble clef (146) from 1.5 V above the top line, 7.8 V tall; bass clef (148) from the top
    // line, 3.5 V tall.
    if (staff == 0) DrawBitmap(dc, 146, x, top - v * 3 / 2, 3 * h, 39 * v / 5);
    else DrawBitmap(dc, 148, x, top, 3 * h, 7 * v / 2);
    x += 4 * h;
    if (staff == 0) {
      // Key signature of two sharps, time signature 3/4.
      glyph('"', x, top); glyph('"', x + 9 * h / 10, top + 3 * v / 2);
      x += 3 * h;
      glyph('(' + 3, x, top + v); glyph('(' + 4, x, top + 3 * v);
      x += 3 * h;
      // A step counts half-spaces down from the top line; head is the filled or hollow glyph, and
      // accidental is a glyph or 0 for none.
      struct Note { int step; char head; int flags; char accidental; bool dot; } notes[] = {
          {7, ' ', 0, 0, false}, {6, ' ', 1, '$', false}, {5, ' ', 2, '#', false},
          {4, '!', 0, 0, true},  {3, ' ', 3, '%', false}, {8, ' ', 1, '&', false},
          {9, '!', 0, '"', false}, {2, ' ', 0, 0, true}, {10, ' ', 2, 0, false}};
      for (const Note& n : notes) {
        x += 2 * h;
        const int cx = x + h / 2;  // the note's x: head from cx - H/2 to cx + H/2
        // The bottom line is step 8, so step 10 lies one space below it, at top + 5 V; the ledger
        // line is 2 H wide and centred on the note.
        if (n.step >= 10) {        // ledger line below the staff
          MoveToEx(dc, cx - h, top + 5 * v, nullptr);
          LineTo(dc, cx + h, top + 5 * v);
        }
        if (n.accidental) glyph(n.accidental, cx - 3 * h / 2, y(n.step));
        glyph(n.head, cx - h / 2, y(n.step));
        // Notes on or below the middle line (step 4) get up stems on the head's right edge, the
        // others down stems on its left; stems are 3.5 V long.
        const bool up = n.step >= 4;
        const int stemX = up ? cx + h / 2 - 1 : cx - h / 2;
        const int stemEnd = up ? y(n.step) - 7 * v / 2 : y(n.step) + 7 * v / 2;
        MoveToEx(dc, stemX, y(n.step), nullptr);
        LineTo(dc, stemX, stemEnd);
        for (int f = 0; f < n.flags; ++f)
          glyph(up ? '2' : '3', stemX, up ? stemEnd + f * v : stemEnd - f * v);
        // A dot on a line note (even step) is raised 3/4 V into the space above, and one on a
        // space note by 1/4 V.
        if (n.dot) glyph('8', cx + h, y(n.step) - ((n.step & 1) ? v / 4 : 3 * v / 4));
        x += 2 * h;
      }
    } else {
      // Rests on the middle line as the drawing offsets them, then the digits.
      const int mid = top + 2 * v;
      glyph('4', x, top + v); x += 3 * h;          // whole: hangs from the fourth line
      glyph('5', x, mid); x += 3 * h;              // half: sits on the middle line
      glyph('6', x, mid); x += 2 * h;
      glyph('\'', x, mid + v / 2); x += 2 * h;
      glyph('7', x, mid + 2 * v / 3); x += 2 * h;
      // Three strokes for a three-flag rest, each H/5 further left and one V lower.
      for (int f = 0; f < 3; ++f) glyph('9', x - f * h / 5, mid - v / 3 + f * v);
      x += 3 * h;
      for (int d = 0; d < 10; ++d) { glyph('(' + d, x, top + v); x += 3 * h / 2; }
    }
  }
  SelectObject(dc, g_label);
  const char* caption = "Music Screen (vestrin4.fon): clefs, key, meter, heads, accidentals, flags, dots, rests, digits";
  TextOutA(dc, 10, client.bottom - 22, caption, static_cast<int>(std::strlen(caption)));
}

LRESULT CALLBACK StaffProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    PaintStaff(dc, r);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// The font file is taken from beside the executable; AddFontResourceA returning 0 ends with 3, and
// the font is removed again before returning.
int ShowFont(const char* rectFile) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string font = path;
  font = font.substr(0, font.find_last_of("\\/") + 1) + "vestrin4.fon";
  if (AddFontResourceA(font.c_str()) <= 0) return 3;
  // A positive height asks GDI for a 32-pixel cell, giving tmHeight 32.
  g_music = CreateFontA(32, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                        ANTIALIASED_QUALITY, 0, "Music Screen");
  g_label = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  WNDCLASSA wc{};
  wc.lpfnWndProc = StaffProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "halvikpreview";
  RegisterClassA(&wc);
  HWND w = CreateWindowA("halvikpreview", "Music font", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                         40, 40, 760, 420, nullptr, nullptr, wc.hInstance, nullptr);
  Pump(300);
  WriteRect(w, rectFile);
  Pump(g_ms);
  DestroyWindow(w);
  RemoveFontResourceA(font.c_str());
  return 0;
}

}  // namespace

// Returns 1 when halvik.dll cannot be loaded or the arguments match neither form; otherwise it
// returns the result of the chosen mode.
int main(int argc, char** argv) {
  g_halvik = LoadLibraryA("halvik.dll");
  if (!g_halvik) return 1;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "dialog" && argc >= 4) {
    if (argc >= 5) g_ms = std::atoi(argv[4]);
    return ShowDialog(argv[2], argv[3]);
  }
  if (mode == "font" && argc >= 3) {
    if (argc >= 4) g_ms = std::atoi(argv[3]);
    return ShowFont(argv[2]);
  }
  std::fprintf(stderr, "usage: halvik_preview dialog NAME RECTFILE [ms] | font RECTFILE [ms]\n");
  return 1;
}
