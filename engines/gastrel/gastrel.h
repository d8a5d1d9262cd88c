// gastrel: memory and string helpers.
//
//   MEM_GlobalAllocPageLockedPointer / MEM_GlobalFreePageLockedPointer
//       zero-initialised blocks kept resident, for buffers shared with the sequencer engine's
//       timing thread; the Win32 face locks the pages (InstallPageLocking), elsewhere they are
//       ordinary memory
//   GString: STR_MakeGString, STR_FreeGString, STR_AppendTextToGString, STR_GStringText,
//       STR_GStringLength  growable strings behind a handle
//   STR_Atoi, STR_Atol      number parsing with an "ok" result
//   STR_FindChar, STR_FindLastChar, STR_TrimLeft, STR_TrimRight, STR_Trim
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

void* MEM_GlobalAllocPageLockedPointer(uint32_t bytes);
void MEM_GlobalFreePageLockedPointer(void* block);

typedef struct GStringRecord* GString;
GString STR_MakeGString(const char* initial);
void STR_FreeGString(GString s);
// 0 on success, 1 when memory ran out (the string is unchanged).
int STR_AppendTextToGString(GString s, const char* text);
const char* STR_GStringText(GString s);
size_t STR_GStringLength(GString s);

// Blanks, a sign and decimal digits; *ok is 0 when no digit was found or the value does not
// fit (the result is then 0).
int STR_Atoi(const char* text, int* ok);
long STR_Atol(const char* text, int* ok);
const char* STR_FindChar(const char* text, char c);
const char* STR_FindLastChar(const char* text, char c);
char* STR_TrimLeft(char* text);   // moves the text left over leading blanks and tabs
char* STR_TrimRight(char* text);  // cuts trailing blanks, tabs and line ends
char* STR_Trim(char* text);

}  // extern "C"

namespace gastrel {
// The page-locking pair the Win32 face installs; defaults do nothing.
struct PageLocking {
  bool (*lock)(void* block, size_t bytes);
  void (*unlock)(void* block, size_t bytes);
};
void InstallPageLocking(const PageLocking& locking);
// Windows only (win/page_lock_win.cpp): VirtualLock and VirtualUnlock.
void InstallWin32PageLocking();
}  // namespace gastrel
