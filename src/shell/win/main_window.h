// The main frame window: its class, creation and window procedure.
#pragma once

#include <windows.h>

namespace nv {

// Registers the main window class (class name: string 1, icon 1 of halvik).
bool RegisterMainWindowClass(HINSTANCE instance);

// Creates the main window titled with string 3, with menu 1 of halvik. Returns 0 on failure.
HWND CreateMainWindow(HINSTANCE instance);

LRESULT CALLBACK WM_MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace nv
