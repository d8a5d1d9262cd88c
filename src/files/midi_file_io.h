// Whole-file reading and safe replacement of a file, for the MIDI import and export.
//
//   ReadWholeFile         the file's bytes; false when it cannot be opened or read
//   ReplaceFileAtomically writes bytes to "<path>.tmp~" and renames it over path, so a
//                         failure never destroys an existing file
#pragma once

#include <cstdint>
#include <vector>

namespace nv {

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);
bool ReplaceFileAtomically(const char* path, const std::vector<uint8_t>& bytes);

}  // namespace nv
