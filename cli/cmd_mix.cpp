// norvane-cli mix OUT.wav IN.wav[@START_MS][:gain][:pan] ...
// Mixes wave files offline through the wave library's mixer: one track per input, the play
// format from the first file. The result is written beside OUT first and renamed over it
// only when complete, so a failed mix never damages an existing file.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "ostrel32/offline_mix.h"

int CmdMix(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: norvane-cli mix OUT.wav IN.wav[@START_MS][:gain][:pan] ...\n");
    return 2;
  }
  std::vector<ostrel::MixInput> inputs;
  for (int i = 2; i < argc; ++i) {
    ostrel::MixInput in;
    std::string error;
    if (!ostrel::ParseMixInput(argv[i], &in, &error)) {
      std::fprintf(stderr, "norvane-cli mix: %s\n", error.c_str());
      return 2;
    }
    inputs.push_back(in);
  }
  const std::string out = argv[1];
  const std::string part = out + ".part";
  ostrel::MixReport r;
  try {
    r = ostrel::MixWaveFiles(inputs, part);
  } catch (const std::bad_alloc&) {
    r.error = "not enough memory for the mix";
  }
  std::error_code ec;
  if (!r.ok) {
    std::filesystem::remove(part, ec);
    std::fprintf(stderr, "norvane-cli mix: %s\n", r.error.c_str());
    return 1;
  }
  std::filesystem::rename(part, out, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    std::fprintf(stderr, "norvane-cli mix: cannot write '%s'\n", out.c_str());
    return 1;
  }
  const uint32_t rate = r.format.samplesPerSec;
  std::printf("%s: %zu input%s, %llu frames (%llu ms), %u Hz, %u-bit, %s\n", out.c_str(),
              inputs.size(), inputs.size() == 1 ? "" : "s", (unsigned long long)r.frames,
              (unsigned long long)(r.frames * 1000 / rate), unsigned(rate),
              unsigned(r.format.bitsPerSample), r.format.channels == 2 ? "stereo" : "mono");
  return 0;
}
