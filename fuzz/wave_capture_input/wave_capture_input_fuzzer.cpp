// Any bytes as the wave file of the capture input: opened, converted to several record
// formats (rates up and down, channels, sizes), skipped through and rewound. A damaged file
// must be refused or play what it holds, then silence.
//   wave_capture_input_fuzzer -rss_limit_mb=512 -max_len=4096 CORPUS
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ostrel32/capture_input.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFiles files;
  files.Put("in.wav", std::vector<uint8_t>(data, data + size));
  CaptureSource source;
  if (!source.Open("in.wav", &files)) return 0;
  const WaveFormat outs[] = {PcmFormat(2, 44100, 16), PcmFormat(1, 11025, 8),
                             PcmFormat(2, 8000, 8), PcmFormat(1, 96000, 16)};
  std::vector<uint8_t> buffer;
  for (const WaveFormat& out : outs) {
    buffer.assign(size_t(1024) * out.blockAlign, 0);
    source.Produce(out, buffer.data(), 1024);
    source.Skip(out.samplesPerSec, 333);
    source.Produce(out, buffer.data(), 1024);
    source.Rewind();
  }
  return 0;
}
