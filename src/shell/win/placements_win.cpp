/*
 * Gives the portable settings code its Win32 environment as callbacks: directory changes and
 * queries, plus screen and caption sizes. Each directory query returns an empty string when its
 * system call fails. SaveWindowPlacements writes the screen resolution first, then one section for
 * each window that is still alive.
 */
#include "shell/win/placements_win.h"

#include <string>

#include "fennick/fennick.h"
#include "shell/settings.h"

namespace nv {

void InstallWin32SettingsEnvironment() {
  SettingsEnvironment env;
  env.changeDirectory = [](const std::string& dir) {
    // An empty folder is refused without calling the system.
    return !dir.empty() && SetCurrentDirectoryA(dir.c_str()) != 0;
  };
  env.workingDirectory = [] {
    char path[MAX_PATH];
    return GetCurrentDirectoryA(MAX_PATH, path) ? std::string(path) : std::string();
  };
  env.programDirectory = [] {
    char dir[MAX_PATH];
    return FS_GetModuleDirectory(dir, sizeof dir) == 0 ? std::string(dir) : std::string();
  };
  env.systemDirectory = [] {
    char path[MAX_PATH];
    return GetSystemDirectoryA(path, MAX_PATH) ? std::string(path) : std::string();
  };
  env.screenWidth = [] { return GetSystemMetrics(SM_CXSCREEN); };
  env.screenHeight = [] { return GetSystemMetrics(SM_CYSCREEN); };
  env.captionHeight = [] { return GetSystemMetrics(SM_CYCAPTION); };
  SetSettingsEnvironment(env);
}

void SaveWindowPlacements(HWND application, HWND score, HWND mixer, HWND midiList) {
  SaveScreenResolution();
  const struct {
    HWND window;
    uint16_t section;
  } windows[] = {{application, kSecApplicationWindow},
                 {score, kSecScoreWindow},
                 {mixer, kSecMixerWindow},
                 {midiList, kSecMidilistWindow}};
  for (const auto& w : windows) {
    // Null handles and windows already destroyed are skipped.
    if (!w.window || !IsWindow(w.window)) continue;
    WINDOWPLACEMENT p = {};
    p.length = sizeof p;
    // A window whose placement cannot be read is skipped too.
    if (!GetWindowPlacement(w.window, &p)) continue;
    // rcNormalPosition is the restored rectangle, so a maximised or minimised window saves its
    // restored position and size alongside its showCmd.
    const RECT& r = p.rcNormalPosition;
    SaveWindowPlacement(w.section, static_cast<int>(p.showCmd), r.left, r.top, r.right - r.left,
                        r.bottom - r.top);
  }
}

}  // namespace nv
