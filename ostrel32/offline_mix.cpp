/*
 * Parses mix arguments and renders several PCM wave files into one offline, reusing the playback
 * tree without a device. Each input is checked (PCM, playable rate, consistent block align, the
 * first file's rate, a converter) and then placed on its own Track as one Wave that starts at a
 * frame. The first file's channels, rate and bits define the output. A loop advances a local frame
 * clock, pulls pieces from the Mixer that end where a later wave starts, and writes them out.
 * Every failure returns a report with an error text and ok left unset.
 */
#include "ostrel32/offline_mix.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "ostrel32/converters.h"
#include "ostrel32/nodes.h"

namespace ostrel {
namespace {

bool ParseFloat(const std::string& s, float* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const float f = std::strtof(s.c_str(), &end);
  // Only a whole string that is a number counts: "1.5x" is rejected, and f == f rejects NaN.
  if (end != s.c_str() + s.size() || !(f == f)) return false;
  *v = f;
  return true;
}

// Default byte I/O for input and output: RIFF chunks on disk.
std::unique_ptr<ChunkIo> DiskIo() { return std::make_unique<RiffChunkIo>(); }

}  // namespace

bool ParseMixInput(const std::string& arg, MixInput* out, std::string* error) {
  MixInput in;
  std::string rest = arg;
  // Up to two trailing numeric ":" parts are gain and pan ("C:\x.wav" keeps its drive).
  std::vector<float> numbers;
  // Parts are taken from the right and inserted at the front: "a.wav@1500:0.8:-0.5" gives gain
  // 0.8, pan -0.5 and leaves "a.wav@1500"; with one number, only the gain is set.
  for (int i = 0; i < 2; ++i) {
    const size_t colon = rest.rfind(':');
    float v;
    if (colon == std::string::npos || !ParseFloat(rest.substr(colon + 1), &v)) break;
    numbers.insert(numbers.begin(), v);
    rest.resize(colon);
  }
  if (!numbers.empty()) in.gain = numbers[0];
  if (numbers.size() > 1) in.pan = numbers[1];
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string ms = rest.substr(at + 1);
    char* end = nullptr;
    const unsigned long v = std::strtoul(ms.c_str(), &end, 10);
    // Only digits are taken; '-' is refused because strtoul would wrap a negative value, and the
    // upper limit matters where unsigned long is 64 bits.
    if (ms.empty() || end != ms.c_str() + ms.size() || v > 0xFFFFFFFFul || ms[0] == '-') {
      *error = "bad start time in '" + arg + "'";
      return false;
    }
    in.startMs = uint32_t(v);
    rest.resize(at);
  }
  if (rest.empty()) {
    *error = "no file name in '" + arg + "'";
    return false;
  }
  // Pan is range-checked, but gain is not.
  if (in.pan < -1.0f || in.pan > 1.0f) {
    *error = "pan must lie between -1 and 1 in '" + arg + "'";
    return false;
  }
  in.path = rest;
  *out = in;
  return true;
}

MixReport MixWaveFiles(const std::vector<MixInput>& inputs, const std::string& outPath,
                       std::unique_ptr<ChunkIo> (*newIo)()) {
  MixReport report;
  // The factory creates the I/O for every input and for the output.
  if (!newIo) newIo = DiskIo;
  if (inputs.empty()) {
    report.error = "no input files";
    return report;
  }
  // Here the clock counts frames, not milliseconds.
  std::atomic<uint32_t> clock{0};
  Mixer mixer;
  struct Placed {
    Wave* wave;
    uint64_t startFrame, endFrame;
  };
  std::vector<Placed> placed;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const MixInput& in = inputs[i];
    auto* node = new FileNode(std::make_unique<WaveFile>(newIo(), kModeRead), kModeRead);
    node->GetFile()->SetFileName(in.path.c_str());
    // GetFormat(true) opens the closed file only to read its format.
    const WaveFormat* f = node->GetFormat(true);
    if (!f || f->formatTag != kFormatPcm || f->samplesPerSec == 0 || f->blockAlign == 0) {
      // A rejected node is not yet in the tree and is deleted here; tracks already placed belong
      // to the local mixer, which deletes them when it goes out of scope.
      delete node;
      report.error = "'" + in.path + "' is not a PCM wave file that can be read";
      return report;
    }
    if (!PlayableRate(f->samplesPerSec)) {
      report.error = "'" + in.path + "' has a sampling rate of " +
                     std::to_string(f->samplesPerSec) + " Hz; rates from " +
                     std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) +
                     " Hz can be mixed";
      delete node;
      return report;
    }
    // Frames are read by the block align and converted by channels and bits: a file whose
    // block align disagrees with them would be read as noise.
    if (f->blockAlign != f->channels * (f->bitsPerSample / 8)) {
      report.error = "'" + in.path + "' has a damaged format (block align " +
                     std::to_string(f->blockAlign) + " for " + std::to_string(f->channels) +
                     " channels of " + std::to_string(f->bitsPerSample) + " bits)";
      delete node;
      return report;
    }
    if (i == 0) {
      // The first file must be convertible to its own format, and it sets the play format. Later
      // files need the same rate and a converter, but may differ in channels and bits.
      if (!ChooseConverter(*f, *f)) {
        delete node;
        report.error = "'" + in.path + "' is not 8- or 16-bit mono or stereo";
        return report;
      }
      mixer.SetPlayFormat(f);
    } else if (f->samplesPerSec != mixer.GetPlayFormat()->samplesPerSec) {
      report.error = "'" + in.path + "' has a different sampling rate (" +
                     std::to_string(f->samplesPerSec) + " Hz) than the first file (" +
                     std::to_string(mixer.GetPlayFormat()->samplesPerSec) + " Hz)";
      delete node;
      return report;
    } else if (!ChooseConverter(*mixer.GetPlayFormat(), *f)) {
      report.error = "'" + in.path + "' is not 8- or 16-bit mono or stereo";
      delete node;
      return report;
    }
    // For example, 1500 ms at 44100 Hz is frame 66150; a start frame must fit in 32 bits, like the
    // clock and field 1.
    const uint64_t start = uint64_t(in.startMs) * f->samplesPerSec / 1000;
    if (start > 0xFFFFFFFFull) {
      delete node;
      report.error = "start time of '" + in.path + "' is too late";
      return report;
    }
    // A track for each input keeps its gain and pan separate; the id is the input's index.
    auto* track = new Track();
    track->SetId(int32_t(i));
    track->SetGains(in.gain, in.gain);
    track->SetPan(in.pan);
    // The clock counts frames, so field 1 of the start time is the start frame.
    auto* wave = new Wave(node, int32_t(i), &clock);
    WaveTime t{};
    t.field[1] = uint32_t(start);
    wave->SetStartTime(t);
    track->Append(wave);
    mixer.AppendTrack(track);
    // The end is the start plus the data frames: 66150 + 441000 / 4 = 176400.
    placed.push_back({wave, start, start + node->GetFile()->GetDataSize() / f->blockAlign});
  }
  // The mix is plain PCM in the first file's channels, rate and bits; extra format bytes of
  // that file describe nothing a PCM file needs.
  const WaveFormat* first = mixer.GetPlayFormat();
  const WaveFormat play = PcmFormat(first->channels, first->samplesPerSec, first->bitsPerSample);
  report.format = play;
  uint64_t total = 0;
  // The mix lasts until the latest end among the inputs.
  for (const Placed& p : placed) total = std::max(total, p.endFrame);
  // total * blockAlign bytes must stay within 0x7FFFFFFF.
  if (total > 0x7FFFFFFFull / play.blockAlign) {
    report.error = "the mix would exceed the size of a wave file";
    return report;
  }

  WaveFile out(newIo(), kModeWrite);
  out.SetFileName(outPath.c_str());
  if (!out.SetFormat(&play) || !out.Open()) {
    report.error = "cannot create '" + outPath + "'";
    return report;
  }
  const WaveFormat* format = nullptr;
  // With total 0 nothing is started or mixed, and an empty file is written.
  if (total > 0 && mixer.Start(&format) != 1) {
    out.Close();
    report.error = "no input could be started";
    return report;
  }
  // Buffers have the playback length, with at least one frame.
  const uint32_t step = std::max<uint32_t>(1, BufferFrames(play.samplesPerSec));
  std::vector<uint8_t> buffer(size_t(step) * play.blockAlign);
  uint64_t pos = 0;
  bool ok = true;
  // Pieces end where a later wave starts. For example, with a step of 4410 and a start at frame
  // 1000, the first piece has 1000 frames, and when pos is 1000 the clock meets field 1 exactly.
  while (pos < total) {
    uint64_t n = std::min<uint64_t>(step, total - pos);
    for (const Placed& p : placed)
      if (p.startFrame > pos) n = std::min(n, p.startFrame - pos);
    clock = uint32_t(pos);
    const uint32_t bytes = uint32_t(n) * play.blockAlign;
    // wantFrames makes the Mixer mix one span and limits each file's read to n frames.
    DataRecord rec{&play, {buffer.data(), bytes, 0}, uint32_t(n)};
    mixer.Process(&rec);
    // A short write ends the loop, but the output is still closed below.
    if (out.Write(buffer.data(), bytes) != bytes) {
      ok = false;
      break;
    }
    pos += n;
  }
  mixer.Stop();
  // A failed Close also fails the report, even when every write succeeded.
  ok = out.Close() && ok;
  if (!ok) {
    report.error = "cannot write '" + outPath + "'";
    return report;
  }
  report.frames = total;
  report.ok = true;
  return report;
}

}  // namespace ostrel
