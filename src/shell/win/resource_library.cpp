#include "shell/win/resource_library.h"

namespace nv {
namespace {
HMODULE g_halvik = nullptr;
char g_stringBuffers[3][128];
int g_nextBuffer = 2;  // advanced before each load: the first load uses buffer 0
}  // namespace

bool LoadHalvik() {
  if (!g_halvik) g_halvik = LoadLibraryA("halvik.dll");
  return g_halvik != nullptr;
}

void FreeHalvik() {
  if (g_halvik) FreeLibrary(g_halvik);
  g_halvik = nullptr;
}

HMODULE HalvikModule() { return g_halvik; }

const char* LoadResString(uint16_t id) {
  g_nextBuffer = g_nextBuffer == 2 ? 0 : g_nextBuffer + 1;
  char* buffer = g_stringBuffers[g_nextBuffer];
  if (LoadStringA(g_halvik, id, buffer, sizeof g_stringBuffers[0]) <= 0) buffer[0] = '\0';
  return buffer;
}

}  // namespace nv
