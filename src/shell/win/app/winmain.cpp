// Program entry of norvane32.exe.
#include <windows.h>

#include "shell/win/app.h"

// Passes the instance, command line and show state on; the previous-instance argument is dropped.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showState) {
  return nv::ProgramEntry(instance, commandLine, showState);
}
