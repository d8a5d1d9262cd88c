// fennick's dialog helpers for the open and save dialogs.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {

// Centres a dialog over its owner (or the screen when it has none).
void DLG_CenterWindow(HWND dialog);

// The buffers an open/save dialog works in: the full path and the bare file name.
struct DlgFileBuffers {
  char path[MAX_PATH];
  char title[MAX_PATH];
  char filter[512];
};
DlgFileBuffers* DLG_CreateFileBuffers();
void DLG_DeleteFileBuffers(DlgFileBuffers* buffers);

// Loads filter text (string id) from the resource module into buffers->filter, turning each
// '|' into the NUL the common dialogs expect. Returns 0, or 1 when the string is missing.
int DLG_LoadFileFilter(HMODULE module, uint16_t stringId, DlgFileBuffers* buffers);

// After a dialog returned a path: keeps it, and its bare name in buffers->title.
void DLG_HandleFileChange(DlgFileBuffers* buffers, const char* chosenPath);

}  // extern "C"
