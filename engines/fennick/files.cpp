/*
 * Implements the portable fennick file helpers on std::filesystem and C stdio. Every filesystem
 * error is caught through an error_code and turned into the 0/1 results rather than an exception.
 * Strings go back through CopyOut, which writes the whole string with its terminator or nothing at
 * all. The module directory is process state that the host sets and FS_GetModuleDirectory reads.
 */
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fennick/fennick.h"

namespace fs = std::filesystem;

namespace {
// Empty until SetModuleDirectory runs; while it is empty, FS_GetModuleDirectory reports the
// current directory.
std::string g_moduleDirectory;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

int CopyOut(const std::string& s, char* out, size_t outSize) {
  // There must be room for the terminator: a 5-character string needs an outSize of 6. On failure
  // out is left untouched.
  if (!out || outSize == 0 || s.size() >= outSize) return 1;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}
}  // namespace

namespace fennick {
void SetModuleDirectory(const char* dir) { g_moduleDirectory = dir ? dir : ""; }
}  // namespace fennick

extern "C" {

int FS_FullPath(const char* name, char* out, size_t outSize) {
  if (!name || !*name) return 1;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(name), ec);
  if (ec) return 1;
  // Normalising folds "." and ".." parts, so "songs/../b.mid" becomes b.mid under the current
  // directory.
  return CopyOut(p.lexically_normal().string(), out, outSize);
}

std::FILE* FS_CreateFile(const char* path) { return path ? std::fopen(path, "wb") : nullptr; }
std::FILE* FS_OpenFileForReading(const char* path) {
  return path ? std::fopen(path, "rb") : nullptr;
}

long FS_BytesInFile(std::FILE* file) {
  if (!file) return -1;
  long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(file);
  // The original position is restored, so a caller in the middle of reading can carry on.
  std::fseek(file, here, SEEK_SET);
  return size;
}

int FS_FileExists(const char* path) {
  std::error_code ec;
  return path && *path && fs::is_regular_file(fs::path(path), ec) ? 1 : 0;
}

int FS_DeleteFile(const char* path) {
  std::error_code ec;
  // A path that does not exist gives 1, because remove then returns false.
  return path && fs::remove(fs::path(path), ec) ? 0 : 1;
}

int FS_CopyFile(const char* from, const char* to) {
  std::error_code ec;
  if (!from || !to) return 1;
  fs::copy_file(fs::path(from), fs::path(to), fs::copy_options::overwrite_existing, ec);
  return ec ? 1 : 0;
}

int FS_IsValidDirectory(const char* path) {
  std::error_code ec;
  return path && *path && fs::is_directory(fs::path(path), ec) ? 1 : 0;
}

int FS_ValidExtension(const char* name, const char* list) {
  if (!name || !list) return 0;
  const char* dot = std::strrchr(name, '.');
  // The dot must sit in the last path part, so "a.dir\\file" has no extension.
  if (!dot || std::strpbrk(dot, "/\\")) return 0;
  std::string ext = dot + 1;
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string item;
  for (const char* p = list;; ++p) {
    if (*p == ';' || *p == '\0') {
      // Empty items from ";;" or a trailing ';' never match. "song.mid" with "mid;SNG" matches on
      // MID.
      if (!item.empty() && item == ext) return 1;
      item.clear();
      if (!*p) break;
    } else {
      item += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
  }
  return 0;
}

int FS_AppendFileToPath(const char* dir, const char* file, char* out, size_t outSize) {
  std::string s = dir ? dir : "";
  // A backslash is added only when dir does not already end in a separator: "C:\\songs" and
  // "a.mid" give "C:\\songs\\a.mid". An empty dir gives just the file.
  if (!s.empty() && !IsSeparator(s.back())) s += '\\';
  s += file ? file : "";
  return CopyOut(s, out, outSize);
}

const char* FS_FileNameInSpec(const char* path) {
  if (!path) return "";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (IsSeparator(*p) || *p == ':') name = p + 1;
  return name;
}

int FS_GetPathName(const char* path, char* out, size_t outSize) {
  if (!path) return 1;
  const char* name = FS_FileNameInSpec(path);
  size_t n = static_cast<size_t>(name - path);
  // The trailing separator is dropped except right after a drive colon. "C:\\songs\\a.mid" gives
  // "C:\\songs", "C:\\a.mid" gives "C:\\", and a bare name gives "".
  if (n > 0 && IsSeparator(path[n - 1]) && !(n >= 2 && path[n - 2] == ':')) --n;
  return CopyOut(std::string(path, n), out, outSize);
}

int FS_GetCurrentWorkingDirectory(char* out, size_t outSize) {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? 1 : CopyOut(p.string(), out, outSize);
}

int FS_GetModuleDirectory(char* out, size_t outSize) {
  if (g_moduleDirectory.empty()) return FS_GetCurrentWorkingDirectory(out, outSize);
  return CopyOut(g_moduleDirectory, out, outSize);
}

int FS_ChangeDriveAndDirectory(const char* path) {
  std::error_code ec;
  if (!path || !*path) return 1;
  fs::current_path(fs::path(path), ec);
  return ec ? 1 : 0;
}

int FS_IsFloppyDrive(const char* path) {
  // Only a letter followed by a colon counts, so relative and UNC paths give 0.
  if (!path || !path[0] || path[1] != ':') return 0;
  const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return d == 'A' || d == 'B' ? 1 : 0;
}

}  // extern "C"
