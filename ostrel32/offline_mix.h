// Offline mixing of wave files through the same Mixer, tracks and converters that play them:
// one track per input, each with its start time, gain and pan; the play format is the first
// file's. Starts are exact to the frame: the mix advances in steps that end where a wave
// starts.
//
//   MixInput        file, start in milliseconds, gain, pan
//   ParseMixInput   "IN.wav[@START_MS][:gain][:pan]"
//   MixWaveFiles    writes the mix as a RIFF WAVE file
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel32/riff_io.h"
#include "ostrel32/wave_types.h"

namespace ostrel {

struct MixInput {
  std::string path;
  uint32_t startMs = 0;
  float gain = 1.0f;
  float pan = 0.0f;
};

bool ParseMixInput(const std::string& arg, MixInput* out, std::string* error);

struct MixReport {
  bool ok = false;
  std::string error;
  WaveFormat format{};
  uint64_t frames = 0;
};

// newIo makes the file access for each file (nullptr: portable disk files).
MixReport MixWaveFiles(const std::vector<MixInput>& inputs, const std::string& outPath,
                       std::unique_ptr<ChunkIo> (*newIo)() = nullptr);

}  // namespace ostrel
