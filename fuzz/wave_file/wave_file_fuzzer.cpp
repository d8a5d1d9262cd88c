// Any bytes as a wave file: open it, read and seek through its data, then play the first
// buffers of it through a mixer track (formats, converters, short reads).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ostrel32/nodes.h"
#include "ostrel32/riff_io.h"
#include "ostrel32/wave_file.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFiles files;
  files.Put("in.wav", std::vector<uint8_t>(data, data + size));

  WaveFile file(std::make_unique<RiffChunkIo>(&files), kModeRead);
  if (file.SetFileName("in.wav") && file.Open()) {
    std::vector<uint8_t> buf(4096);
    for (int i = 0; i < 64 && file.Read(buf.data(), uint32_t(buf.size())) > 0; ++i) {
    }
    const SeekOffset offsets[] = {{kSeekMs, 1000}, {kSeekFrames, -7}, {kSeekBytes, 3},
                                  {kSeekMs, -2147483647 - 1}, {kSeekFrames, 2147483647}};
    for (int origin = 0; origin < 3; ++origin)
      for (const SeekOffset& o : offsets) {
        file.Seek(&o, origin);
        file.Read(buf.data(), 17);
      }
    file.Close();
  }

  // The same file as a wave on a track of a mixer whose play format is its own.
  std::atomic<uint32_t> clock{0};
  auto* node = new FileNode(std::make_unique<WaveFile>(std::make_unique<RiffChunkIo>(&files)),
                            kModeRead);
  node->GetFile()->SetFileName("in.wav");
  const WaveFormat* f = node->GetFormat(true);
  Mixer mixer;
  if (f && f->samplesPerSec != 0 && f->samplesPerSec <= 192000 && f->blockAlign != 0 &&
      f->blockAlign <= 64) {
    mixer.SetPlayFormat(f);
    auto* track = new Track();
    track->SetPan(-0.5f);
    track->Append(new Wave(node, 0, &clock));
    mixer.AppendTrack(track);
    const WaveFormat* play = nullptr;
    if (mixer.Start(&play) == 1) {
      std::vector<uint8_t> out(BufferBytes(*play));
      for (int i = 0; i < 3 && mixer.GetRunningState() != kFinished; ++i) {
        DataRecord rec{play, {out.data(), uint32_t(out.size()), 0}, 0};
        mixer.Process(&rec);
      }
      mixer.Stop();
    }
  } else {
    delete node;
  }
  return 0;
}
