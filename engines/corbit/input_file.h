// A Standard MIDI File read as a performance: its channel and system-exclusive messages with
// the time each one sounds at, for the capture backend's input port.
//
//   TimedInput         one message and its time in nanoseconds from the file's start
//   ReadInputFile      the messages of a file's bytes, in time order (false: not a MIDI file)
//   LoadInputFile      the same from a path
//
// Safe on any bytes: a damaged track ends where it stops making sense; the rest is kept.
// Tempo changes of every track rule the times (as in a type-1 file's first track); SMPTE
// divisions count frames and subframes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corbit {

struct TimedInput {
  int64_t ns = 0;
  std::vector<uint8_t> bytes;  // a channel message, or a whole F0 ... F7
};

bool ReadInputFile(const uint8_t* data, size_t size, std::vector<TimedInput>* out);
bool LoadInputFile(const std::string& path, std::vector<TimedInput>* out);

}  // namespace corbit
