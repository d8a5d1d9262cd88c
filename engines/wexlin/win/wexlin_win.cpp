// Starting the external wave editor with a song file.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "wexlin/wexlin.h"

// Runs the checks first and returns any failing result unchanged; otherwise builds the line
// "editor" "path" and starts the editor without waiting for it, returning 0 once the process
// exists.
extern "C" int wx_OpenMidiFile(const char* path) {
  const int check = wx_CheckMidiFile(path);
  if (check != kWxStarted) return check;
  std::string command = wx_EditorCommand();
  if (command.empty()) {
    // The program the system associates with wave files, found from the Windows directory.
    char windowsDir[MAX_PATH], probe[MAX_PATH], exe[MAX_PATH];
    // An empty wave file is created in the Windows directory so that FindExecutableA has an
    // existing file whose association it can look up; the file is deleted whether or not a program
    // was found.
    GetWindowsDirectoryA(windowsDir, MAX_PATH);
    wsprintfA(probe, "%s\\norvane-probe.wav", windowsDir);
    HANDLE h = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    INT_PTR found = reinterpret_cast<INT_PTR>(FindExecutableA(probe, windowsDir, exe));
    DeleteFileA(probe);
    // FindExecutableA reports success with a value above 32; 32 or less means no associated
    // program, reported as no editor.
    if (found <= 32) return kWxNoEditor;
    // The found executable is quoted so that spaces in its path do not split the command line; a
    // configured command is used exactly as given.
    command = std::string("\"") + exe + "\"";
  }
  command += std::string(" \"") + path + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::string buffer = command;  // CreateProcess may write into its command line
  // With no application name, CreateProcessA takes the program from the first token of the command
  // line.
  if (!CreateProcessA(nullptr, &buffer[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    // Only these error codes get their own results; any other failure is reported as a failed
    // start.
    switch (GetLastError()) {
      case ERROR_ACCESS_DENIED: return kWxAccessDenied;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY: return kWxNoMemory;
      case ERROR_PATH_NOT_FOUND:
      case ERROR_BAD_PATHNAME: return kWxBadPath;
      default: return kWxStartFailed;
    }
  }
  // Both handles are closed at once, so the editor runs on its own and is never waited on.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return kWxStarted;
}
