/*
 * Registers the program's window classes from a table of specs, loading each class name and title
 * from the string table into fixed buffers that the records point into. View creation reads those
 * records through ClassRecord, so registration must come first. The views' frame procedures end in
 * ViewFrameProc, which keeps the view layout's records in step with size changes and activation.
 * Commands, characters and left-button and mouse-move messages are offered to the shared route
 * list, built once after the classes are registered. A splash window removes itself after three
 * seconds.
 */
#include "shell/win/window_classes.h"

#include <cstring>

#include "halvik/resource_ids.h"
#include "listview/win/list_window.h"
#include "mixer/win/mixer_window.h"
#include "score/win/score_edit_win.h"
#include "score/win/score_window.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/view_layout.h"

namespace nv {
namespace {

// A titleId of 0 means no title, an iconId of 0 no icon, and an iniKey of 0 no saved placement for
// CreateViewWindow to load.
struct ClassSpec {
  uint16_t nameId;
  WNDPROC proc;
  UINT classStyle;
  int extraBytes;
  DWORD windowStyle;
  uint32_t iconId;
  int background;  // COLOR_* + 1, or -1 for the light grey stock brush
  uint16_t titleId;
  uint16_t iniKey;
};

// Rows follow WindowClassIndex order, so row i must describe the class at enum index i.
const ClassSpec kSpecs[kClassCount] = {
    {1, WM_MainWndProc, 0, 0, 0x02CF0000, 1, COLOR_APPWORKSPACE + 1, 3, 281},
    {10, WM_MainViewWndProc, 0, 0, 0x46000000, 0, COLOR_APPWORKSPACE + 1, 0, 0},
    {16, WM_ScoreParentWndProc, CS_VREDRAW, 0, 0x46FF0000, 3, COLOR_WINDOW + 1, 17, 282},
    {18, WM_ScoreWndProc, CS_DBLCLKS, 4, 0x40000000, 0, COLOR_WINDOW + 1, 0, 0},
    {19, WM_PaletteWndProc, 0, 0, 0x40000000, 0, COLOR_WINDOW + 1, 0, 0},
    {146, WM_TapedeckWndProc, 0x1002, 0, 0x44000000, 7, -1, 147, 0},
    {160, WM_EventEditWndProc, CS_DBLCLKS, 0, 0x44EF0000, 5, COLOR_WINDOW + 1, 161, 284},
    {193, MX_MixerWndProc, 0, 0, 0x44DE0000, 4, -1, 194, 283},
    {3, WM_LogoWndProc, 0x1000, 0, 0x80800000, 0, COLOR_APPWORKSPACE + 1, 0, 0},
};

// Records point into g_names and g_titles; names and titles are cut to 127 characters.
WindowClassRecord g_records[kClassCount];
char g_names[kClassCount][128];
char g_titles[kClassCount][128];
// Only classes marked here are unregistered, including those found already registered.
bool g_registered[kClassCount];

// Two columns of tool bitmaps and a pixel either side.
int PaletteWidth() {
  // Computed once: a 16-pixel-wide select bitmap gives 34, and a bitmap that fails to load also
  // gives 34, which then stays cached.
  static int width = 0;
  if (!width) {
    BITMAP info = {};
    if (HBITMAP bmp = LoadBitmapA(HalvikModule(), MAKEINTRESOURCEA(IDB_PAL_SELECT))) {
      GetObjectA(bmp, sizeof info, &info);
      DeleteObject(bmp);
    }
    width = info.bmWidth > 0 ? 2 * info.bmWidth + 2 : 34;
  }
  return width;
}

// Routes commands, characters and mouse messages of a view through the route list.
bool Routed(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
      // A zero return from RouteMessage counts as handled; for WM_COMMAND only the command id in
      // the low word is passed.
      return RouteMessage(Shell().routes, window, message,
                          message == WM_COMMAND ? LOWORD(wParam) : static_cast<uint32_t>(wParam),
                          static_cast<uint32_t>(lParam)) == 0;
    default:
      return false;
  }
}

}  // namespace

// A view's frame: keeps the shell's view records in step with the platform's own
// minimise, restore and activation.
LRESULT ViewFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Activation is recorded and the message still falls through to routing and default
    // processing.
    case WM_MOUSEACTIVATE:
    case WM_CHILDACTIVATE:
      ActivateView(window, false);
      break;
    case WM_SIZE:
      // wParam carries the size kind, such as SIZE_MINIMIZED, that NoteViewSize compares.
      NoteViewSize(window, static_cast<UINT>(wParam));
      break;
    case WM_COMMAND:
      // Keys and menu commands reach the main window's table whichever window has focus.
      return SendMessageA(Shell().main, message, wParam, lParam);
    default:
      break;
  }
  if (Routed(window, message, wParam, lParam)) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

const WindowClassRecord& ClassRecord(int index) { return g_records[index]; }

bool RegisterWindowClasses(HINSTANCE instance) {
  for (int i = 0; i < kClassCount; ++i) {
    const ClassSpec& s = kSpecs[i];
    WindowClassRecord& r = g_records[i];
    // A name that fails to load stops registration with false; classes registered before it stay
    // marked so UnregisterWindowClasses can remove them.
    lstrcpynA(g_names[i], LoadResString(s.nameId), sizeof g_names[i]);
    lstrcpynA(g_titles[i], s.titleId ? LoadResString(s.titleId) : "", sizeof g_titles[i]);
    if (!g_names[i][0]) return false;
    r = {};
    r.wc.style = s.classStyle;
    r.wc.lpfnWndProc = s.proc;
    r.wc.cbWndExtra = s.extraBytes;
    r.wc.hInstance = instance;
    r.wc.hIcon = s.iconId ? LoadIconA(HalvikModule(), MAKEINTRESOURCEA(s.iconId)) : nullptr;
    r.cursorId = 32512;  // arrow
    r.wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(r.cursorId));
    // Win32 accepts a COLOR_* value plus 1 in place of a brush handle, which is how the table
    // stores its backgrounds.
    r.wc.hbrBackground = s.background < 0 ? static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH))
                                          : reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(s.background));
    r.wc.lpszClassName = g_names[i];
    r.windowStyle = s.windowStyle;
    r.className = g_names[i];
    r.title = g_titles[i];
    r.iconId = s.iconId;
    r.routes = &Shell().routes;  // built once, shared by every class
    r.iniKey = s.iniKey;
    if (!RegisterClassA(&r.wc)) {
      // A class left registered by an earlier run in this process is reused.
      WNDCLASSA existing;
      if (!GetClassInfoA(instance, g_names[i], &existing)) return false;
    }
    g_registered[i] = true;
  }
  // The route list is built only while empty, so a second registration does not add routes twice.
  if (Shell().routes.Size() == 0) BuildCommandRoutes(&Shell().routes);
  return true;
}

// Every flag is cleared, registered or not.
void UnregisterWindowClasses(HINSTANCE instance) {
  for (int i = 0; i < kClassCount; ++i) {
    if (g_registered[i]) UnregisterClassA(g_names[i], instance);
    g_registered[i] = false;
  }
}

LRESULT CALLBACK WM_MainViewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A container resize keeps maximised views covering its new client area.
  if (message == WM_SIZE) LayoutMaximisedViews();
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK WM_ScoreParentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The frame's scroll bars move the notation window.
  if ((message == WM_HSCROLL || message == WM_VSCROLL) && Shell().scoreChild)
    return SendMessageA(Shell().scoreChild, message, wParam, lParam);
  // Minimising is skipped so the children keep their sizes; with w 500 and palette width 34, the
  // notation window gets x 34 and width 466.
  if (message == WM_SIZE && wParam != SIZE_MINIMIZED) {
    // The palette runs down the left edge; the notation window takes the rest.
    const int w = LOWORD(lParam), h = HIWORD(lParam), paletteWidth = PaletteWidth();
    if (Shell().palette) MoveWindow(Shell().palette, 0, 0, paletteWidth, h, TRUE);
    if (Shell().scoreChild)
      MoveWindow(Shell().scoreChild, paletteWidth, 0, w > paletteWidth ? w - paletteWidth : 0, h,
                 TRUE);
  }
  // Scroll messages have already gone to the notation window when it exists; everything else gets
  // the frame handling.
  return ViewFrameProc(window, message, wParam, lParam);
}

// Commands, characters and mouse messages go through the route list first; the notation
// window paints, scrolls and follows playback itself.
LRESULT CALLBACK WM_ScoreWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Routed(window, message, wParam, lParam)) return 0;
  return ScoreWindowProc(window, message, wParam, lParam);
}

// The palette paints its buttons and takes their presses (score/win/score_edit_win.cpp).
LRESULT CALLBACK WM_PaletteWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PaletteWindowProc(window, message, wParam, lParam);
}

// WM_TapedeckWndProc: shell/win/transport_win.cpp.

LRESULT CALLBACK WM_EventEditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // EventEditMessage returns true with its result when it handles the message itself.
  if (EventEditMessage(window, message, wParam, lParam, &result)) return result;
  return ViewFrameProc(window, message, wParam, lParam);
}

LRESULT CALLBACK MX_MixerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The mixer procedure gets every message; ViewFrameProc is not called here.
  return MixerWindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK WM_LogoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Timer 1 fires once after three seconds and the window destroys itself.
      SetTimer(window, 1, 3000, nullptr);
      return 0;
    case WM_TIMER:
      KillTimer(window, 1);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The shell's logo handle is cleared only when it still names this window.
      if (Shell().logo == window) Shell().logo = nullptr;
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      // The bitmap is loaded for each paint and drawn at the origin at its own size; if it does
      // not load, the paint only validates the window.
      HBITMAP bmp = LoadBitmapA(HalvikModule(), MAKEINTRESOURCEA(190));
      if (bmp) {
        BITMAP info;
        GetObjectA(bmp, sizeof info, &info);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
      }
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace nv
