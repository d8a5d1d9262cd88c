/*
 * Registers the main window class and creates the main frame from string, icon and menu resources
 * of the halvik module. The class name read from string 1 is kept in a file-level buffer, so
 * CreateMainWindow works only after RegisterMainWindowClass has filled it.
 */
#include "shell/win/main_window.h"

#include "shell/win/resource_library.h"

namespace nv {
namespace {
constexpr DWORD kMainWindowStyle = 0x02CF0000;  // overlapped window, clip children
char g_mainClassName[128];
}  // namespace

bool RegisterMainWindowClass(HINSTANCE instance) {
  lstrcpynA(g_mainClassName, LoadResString(1), sizeof g_mainClassName);
  // An empty class name fails before any class is made.
  if (!g_mainClassName[0]) return false;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WM_MainWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(HalvikModule(), MAKEINTRESOURCEA(1));
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = g_mainClassName;
  WNDCLASSA existing;
  // A class already registered under the name counts as success, so a second call does not fail in
  // RegisterClassA.
  if (GetClassInfoA(instance, g_mainClassName, &existing)) return true;
  return RegisterClassA(&wc) != 0;
}

HWND CreateMainWindow(HINSTANCE instance) {
  HMENU menu = LoadMenuA(HalvikModule(), MAKEINTRESOURCEA(1));
  if (!menu) return nullptr;
  HWND window = CreateWindowExA(0, g_mainClassName, LoadResString(3), kMainWindowStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, menu, instance, nullptr);
  // The menu is destroyed only when creation fails; otherwise it goes with the window.
  if (!window) DestroyMenu(menu);
  return window;
}

LRESULT CALLBACK WM_MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace nv
