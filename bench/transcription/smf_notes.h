// A small Standard MIDI File reader for the transcription measurements: the notes of every
// track (onset, end, key, channel, velocity) in file ticks. Safe on any bytes: a damaged file
// gives false or the notes read so far, never a read past the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvbench {

struct SmfNote {
  int64_t start = 0;
  int64_t end = 0;
  int key = 0;
  int channel = 0;
  int velocity = 0;
};

struct SmfFile {
  int format = 0;
  int division = 480;
  std::vector<std::vector<SmfNote>> tracks;
};

bool ReadSmf(const std::vector<uint8_t>& bytes, SmfFile* out);
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out);

}  // namespace nvbench
