// fennick: file-system helpers (portable) and file-dialog helpers (Win32 face).
//
//   FS_FullPath, FS_CreateFile, FS_OpenFileForReading, FS_BytesInFile, FS_FileExists,
//   FS_DeleteFile, FS_CopyFile, FS_IsValidDirectory, FS_ValidExtension, FS_AppendFileToPath,
//   FS_GetPathName, FS_FileNameInSpec, FS_GetCurrentWorkingDirectory, FS_GetModuleDirectory,
//   FS_ChangeDriveAndDirectory, FS_IsFloppyDrive
//   DLG_* (win/fennick_dialogs.h): DLG_CenterWindow, DLG_CreateFileBuffers,
//   DLG_DeleteFileBuffers, DLG_LoadFileFilter, DLG_HandleFileChange
//
// Paths are plain char strings; both separators are accepted. Results: 0 success, 1 failure,
// unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdio>

extern "C" {

// Absolute form of name into out (outSize bytes); 1 when it does not fit or cannot be had.
int FS_FullPath(const char* name, char* out, size_t outSize);
// A new, empty file open for writing (an existing file is replaced); nullptr on failure.
std::FILE* FS_CreateFile(const char* path);
std::FILE* FS_OpenFileForReading(const char* path);
// Bytes in an open file; -1 when it cannot be told. The file position is kept.
long FS_BytesInFile(std::FILE* file);
int FS_FileExists(const char* path);       // 1 when a file (not a directory) exists
int FS_DeleteFile(const char* path);
int FS_CopyFile(const char* from, const char* to);
int FS_IsValidDirectory(const char* path);  // 1 when a directory exists
// 1 when name ends in "." and one of the extensions of list ("MID;SNG;LST"), any case.
int FS_ValidExtension(const char* name, const char* list);
// dir + separator + file into out; 1 when it does not fit.
int FS_AppendFileToPath(const char* dir, const char* file, char* out, size_t outSize);
// The directory part of a path (without the last separator) into out.
int FS_GetPathName(const char* path, char* out, size_t outSize);
// Pointer to the file-name part inside path.
const char* FS_FileNameInSpec(const char* path);
int FS_GetCurrentWorkingDirectory(char* out, size_t outSize);
// The directory the program was loaded from (set by the host at start-up; see below).
int FS_GetModuleDirectory(char* out, size_t outSize);
int FS_ChangeDriveAndDirectory(const char* path);
int FS_IsFloppyDrive(const char* path);  // 1 for paths on drive A: or B:

}  // extern "C"

namespace fennick {
// The host tells where the program lives (Windows: the .exe's folder).
void SetModuleDirectory(const char* dir);
}  // namespace fennick
