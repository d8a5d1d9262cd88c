// Any bytes as a wave file, through every reader of the wave library:
//   1. WaveFile: open, read and seek through its data;
//   2. a mixer track playing its first buffers (formats, converters, short reads);
//   3. the library: add it as a wave beside a good one, verify, derive the play format and
//      the stop time (playing it through the worker threads is left to the streaming tests:
//      a thread hand-over per input would slow the search a hundredfold);
//   4. an offline mix of it with itself, which may never write more than the file holds.
// Run with a memory limit, so that a buffer sized from a damaged header is a finding:
//   wave_file_fuzzer -rss_limit_mb=512 -max_len=4096 CORPUS
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ostrel32/library.h"
#include "ostrel32/nodes.h"
#include "ostrel32/offline_mix.h"
#include "ostrel32/riff_io.h"
#include "ostrel32/wave_file.h"

using namespace ostrel;

namespace {

MemoryFiles& Files() {
  static MemoryFiles files;
  return files;
}
std::unique_ptr<ChunkIo> MemoryIo() {
  return std::make_unique<RiffChunkIo>(&Files());
}

void ReadAndSeek() {
  WaveFile file(MemoryIo(), kModeRead);
  if (!file.SetFileName("in.wav") || !file.Open()) return;
  std::vector<uint8_t> buf(4096);
  for (int i = 0; i < 64 && file.Read(buf.data(), uint32_t(buf.size())) > 0; ++i) {
  }
  const SeekOffset offsets[] = {{kSeekMs, 1000},
                                {kSeekFrames, -7},
                                {kSeekBytes, 3},
                                {kSeekMs, -2147483647 - 1},
                                {kSeekFrames, 2147483647}};
  for (int origin = 0; origin < 3; ++origin)
    for (const SeekOffset& o : offsets) {
      file.Seek(&o, origin);
      file.Read(buf.data(), 17);
    }
  file.Close();
}

void MixerTrack() {
  std::atomic<uint32_t> clock{0};
  auto* node = new FileNode(std::make_unique<WaveFile>(MemoryIo()), kModeRead);
  node->GetFile()->SetFileName("in.wav");
  const WaveFormat* f = node->GetFormat(true);
  if (!f || BufferBytes(*f) == 0) {
    delete node;
    return;
  }
  Mixer mixer;
  mixer.SetPlayFormat(f);
  auto* track = new Track();
  track->SetPan(-0.5f);
  track->Append(new Wave(node, 0, &clock));
  mixer.AppendTrack(track);
  const WaveFormat* play = nullptr;
  if (mixer.Start(&play) != 1) return;
  std::vector<uint8_t> out(BufferBytes(*play));
  for (int i = 0; i < 3 && mixer.GetRunningState() != kFinished; ++i) {
    DataRecord rec{play, {out.data(), uint32_t(out.size()), 0}, 0};
    mixer.Process(&rec);
  }
  mixer.Stop();
}

void Library() {
  // One library for the whole run: its worker threads are made once.
  static PortablePlatform* platform = [] {
    auto* p = new PortablePlatform();
    p->memoryFiles = &Files();
    return p;
  }();
  static WaveLibrary* lib = [] {
    auto* l = new WaveLibrary(platform);
    l->Initialize(0);
    return l;
  }();
  lib->Clear();
  Wave* wave = lib->TrackAddWave(0, "in.wav");
  Wave* good = lib->TrackAddWave(1, "good.wav");
  lib->VerifyWave(wave);
  lib->VerifyWaves(1);
  lib->WaveGetFormat(wave);
  const WaveTime start{{2000, 0, 0, 0, 0, 0}};
  lib->WaveSetStartTime(wave, &start);
  lib->TrackTriggerWave(wave);
  lib->TrackRemoveWave(good);
  lib->TrackDestroyWave(good);
  lib->VerifyWaves(1);
  lib->Clear();
}

void OfflineMix(size_t size) {
  const MixReport r =
      MixWaveFiles({{"in.wav", 0, 1.0f, 0.0f}, {"in.wav", 7, 0.5f, -0.5f}}, "out.wav", MemoryIo);
  if (!r.ok) return;
  // The longer input ends 7 ms in plus all the frames the file can hold.
  const uint64_t most = uint64_t(7) * r.format.samplesPerSec / 1000 + size / r.format.blockAlign;
  // The output: a 46-byte header, the frames, a pad byte when they are odd in length.
  std::vector<uint8_t> out;
  if (r.frames > most || !Files().Get("out.wav", &out) ||
      out.size() > 46 + r.frames * r.format.blockAlign + 1)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!Files().Has("good.wav")) {
    // 100 frames of 22050 Hz 16-bit mono.
    std::vector<uint8_t> good = {'R', 'I', 'F',  'F',  236, 0,   0,    0,    'W', 'A', 'V',
                                 'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                 1,   0,   0x22, 0x56, 0,   0,   0x44, 0xAC, 0,   0,   2,
                                 0,   16,  0,    'd',  'a', 't', 'a',  200,  0,   0,   0};
    good.resize(good.size() + 200, 1);
    Files().Put("good.wav", good);
  }
  Files().Put("in.wav", std::vector<uint8_t>(data, data + size));
  ReadAndSeek();
  MixerTrack();
  Library();
  OfflineMix(size);
  Files().Remove("out.wav");
  return 0;
}
