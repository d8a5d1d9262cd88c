// Any bytes as the capture port's input file: the reader must end, stay inside the bytes and
// hand back only messages a MIDI input could deliver, in time order.
//   capture_input_fuzzer -rss_limit_mb=512 -max_len=4096 CORPUS
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "corbit/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<corbit::TimedInput> messages;
  corbit::ReadInputFile(data, size, &messages);
  int64_t last = 0;
  for (const corbit::TimedInput& m : messages) {
    if (m.bytes.empty() || m.ns < last) std::abort();
    last = m.ns;
    const uint8_t status = m.bytes[0];
    if (status == 0xF0) {
      if (m.bytes.back() != 0xF7) std::abort();
    } else if (status < 0x80 || status > 0xEF || m.bytes.size() > 3) {
      std::abort();
    }
  }
  return 0;
}
