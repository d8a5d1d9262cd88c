/*
 * Implements the profile store over the system's private-profile functions, passing the file name
 * through unchanged.
 */
#include "shell/win/profile_store_win.h"

#include <windows.h>

namespace nv {
namespace {
// Returned for a missing key; no stored text starts with this control character.
const char kMissing[] = "\x01missing";
}  // namespace

bool PrivateProfileStore::Read(const char* file, const char* section, const char* key,
                               std::string* value) {
  char text[512];
  // A missing key yields the default text, which is how it is told apart from an empty value; text
  // is cut at 511 characters.
  GetPrivateProfileStringA(section, key, kMissing, text, sizeof text, file);
  if (lstrcmpA(text, kMissing) == 0) return false;
  if (value) *value = text;
  return true;
}

bool PrivateProfileStore::Write(const char* file, const char* section, const char* key,
                                const char* value) {
  return WritePrivateProfileStringA(section, key, value, file) != 0;
}

bool PrivateProfileStore::DeleteSection(const char* file, const char* section) {
  // A null key removes the whole section.
  return WritePrivateProfileStringA(section, nullptr, nullptr, file) != 0;
}

bool PrivateProfileStore::FileExists(const char* file) {
  char path[MAX_PATH];
  UINT n = GetWindowsDirectoryA(path, MAX_PATH);
  // Looks only in the Windows directory; the 2 covers the backslash and the terminator, and a path
  // too long for MAX_PATH counts as missing.
  if (n == 0 || n + 2 + lstrlenA(file) >= MAX_PATH) return false;
  lstrcatA(path, "\\");
  lstrcatA(path, file);
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace nv
