// Window placements of the main window and the views, saved to the settings file.
#pragma once

#include <windows.h>

namespace nv {

// The screen and caption figures the placement rules compare against.
void InstallWin32SettingsEnvironment();

// Saves "ScreenResolution" and, for each window that exists, its show state, position and
// size into its section. Null handles are skipped.
void SaveWindowPlacements(HWND application, HWND score, HWND mixer, HWND midiList);

}  // namespace nv
