// The nine window classes of the program and the procedures of the windows whose contents
// belong to other parts (they exist with class, title and frame, and route their commands).
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/command_table.h"

namespace nv {

struct WindowClassRecord {
  WNDCLASSA wc;
  DWORD windowStyle;
  const char* className;
  const char* title;
  uint32_t cursorId;
  uint32_t iconId;
  RouteList* routes;
  uint16_t iniKey;
};

enum WindowClassIndex {
  kClassMain = 0,
  kClassView = 1,
  kClassScore = 2,
  kClassScoreChild = 3,
  kClassPalette = 4,
  kClassTapeDeck = 5,
  kClassEventEdit = 6,
  kClassMixer = 7,
  kClassLogo = 8,
  kClassCount = 9
};

// Fills the records from the string table and registers them in order; false when one fails.
bool RegisterWindowClasses(HINSTANCE instance);
void UnregisterWindowClasses(HINSTANCE instance);
const WindowClassRecord& ClassRecord(int index);

LRESULT CALLBACK WM_MainViewWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WM_ScoreParentWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WM_ScoreWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WM_PaletteWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WM_TapedeckWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WM_EventEditWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK MX_MixerWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WM_LogoWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WM_MainWndProc(HWND, UINT, WPARAM, LPARAM);

// What every view window does with the messages it leaves alone: frame bookkeeping,
// activation, commands to the main window, routed characters and mouse messages.
LRESULT ViewFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Height of the Tape Deck strip.
constexpr int kTapeDeckHeight = 52;

}  // namespace nv
