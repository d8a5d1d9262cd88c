/*
 * Win32 side of the fennick dialog helpers: it places a dialog and manages the buffers an open or
 * save dialog reads and fills.
 */
#include "fennick/win/fennick_dialogs.h"

#include <cstring>
#include <new>

#include "fennick/fennick.h"

extern "C" {

void DLG_CenterWindow(HWND dialog) {
  RECT self, area;
  GetWindowRect(dialog, &self);
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner)
    GetWindowRect(owner, &area);
  else
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  const int w = self.right - self.left, h = self.bottom - self.top;
  // A dialog 400 wide over an area from 100 to 1100 goes to x 400; its size and z-order are kept.
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// With nothrow, a failed allocation returns nullptr instead of throwing.
DlgFileBuffers* DLG_CreateFileBuffers() { return new (std::nothrow) DlgFileBuffers(); }

void DLG_DeleteFileBuffers(DlgFileBuffers* buffers) { delete buffers; }

int DLG_LoadFileFilter(HMODULE module, uint16_t stringId, DlgFileBuffers* buffers) {
  // Two NULs end the list; keep room for the second.
  int n = LoadStringA(module, stringId, buffers->filter, sizeof buffers->filter - 1);
  if (n <= 0) {
    buffers->filter[0] = buffers->filter[1] = '\0';
    return 1;
  }
  // LoadStringA fills at most 510 characters here, so n + 1 stays inside the 512 bytes.
  buffers->filter[n] = buffers->filter[n + 1] = '\0';
  for (int i = 0; i < n; ++i)
    if (buffers->filter[i] == '|') buffers->filter[i] = '\0';
  return 0;
}

void DLG_HandleFileChange(DlgFileBuffers* buffers, const char* chosenPath) {
  lstrcpynA(buffers->path, chosenPath, MAX_PATH);
  // The title is taken from the stored copy, so it matches the path after any cut to MAX_PATH.
  lstrcpynA(buffers->title, FS_FileNameInSpec(buffers->path), MAX_PATH);
}

}  // extern "C"
