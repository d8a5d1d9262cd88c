// Standard MIDI File export of the open song (context 0): format 1, 384 ticks per quarter.
//
//   ExportMidiFile    writes the file; 0, or -1 on any failure (an existing file at the
//                     path is left as it was: the file is written beside it and put in its
//                     place only when complete)
//   BuildMidiFile     the same file as bytes in memory
//
// Track 1 holds the tempo map, the time and key signatures and the program's own song-wide
// records; then one track per voice (an empty voice without a name is left out), starting
// with its name and initial settings at delta 0. The music comes from the playback feed in
// file mode, so export and playback agree. Running status is not used.
#pragma once

#include <cstdint>
#include <vector>

namespace nv {

constexpr int kMidiExportFailed = -1;
constexpr int kExportDivision = 384;

int ExportMidiFile(const char* path);
int BuildMidiFile(std::vector<uint8_t>* out);

// Appends a variable-length number (7 bits a byte, most significant first).
void PutVarLen(std::vector<uint8_t>* out, uint32_t value);

}  // namespace nv
