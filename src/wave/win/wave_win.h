// The Win32 face of the wave tracks: the wave library reached as ostrel32.dll, and the
// program's hooks that keep the song's wave events attached and the library in step with
// the transport.
//
//   InstallWaveTracksWin(main)  after WV_Initialize: the library's exports, the store hooks,
//                               the transport hooks, re-syncing after every command
//   RecheckWaves()              command 199: attach and verify every wave again, redraw
//   LaunchWaveEditor(path)      the program associated with wave files, on the file's short
//                               path (nothing shown when it cannot be found or started)
#pragma once

#include <string>

#include <windows.h>

namespace nv {

void InstallWaveTracksWin(HWND main);
void RecheckWaves();
bool LaunchWaveEditor(const std::string& path);
// The command line LaunchWaveEditor runs: the program, a blank, the short path; "" when the
// two do not stay below 260 characters.
std::string WaveEditorCommandLine(const std::string& program, const std::string& shortPath);

}  // namespace nv
