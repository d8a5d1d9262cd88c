// The program's way into the resource library halvik.dll.
//
//   LoadHalvik / FreeHalvik   load the library by name at start-up, free it at exit
//   HalvikModule              the module handle passed to every resource call
//   LoadResString             string by id into one of three rotating 128-byte buffers
#pragma once

#include <windows.h>

#include <cstdint>

namespace nv {

bool LoadHalvik();
void FreeHalvik();
HMODULE HalvikModule();

// Returns a NUL-terminated copy of string `id`, cut to 127 bytes. Three static buffers are
// used in turn, so up to three results may be used at once; the fourth call overwrites the
// first. A string that does not exist gives "".
const char* LoadResString(uint16_t id);

}  // namespace nv
