// An input device without a sound card: it "records" a wave file. Selected on Windows by
// NORVANE_WAVE_CAPTURE_INPUT=IN.wav in place of the system's input device, so that tests
// and checks can record known audio.
//
//   CaptureSource    the file's samples, read on demand and converted frame by frame to the
//                    format the device was opened with (rate, channels, sample size)
//   CaptureWaveIn    the device: a clock thread hands each queued buffer (QueuedWaveIn's
//                    queue) back once the time it holds has passed, as a real input would;
//                    silence after the file ends
//
// The file plays from its first sample each time the device is started after an open or a
// reset, so a recording (which resets the input when it really begins) holds the file from
// its start. Input files: PCM (also in the extensible format), 8 or 16 bits, mono or stereo;
// any other file makes Open fail. All members are safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel32/devices.h"
#include "ostrel32/queued_wave_in.h"
#include "ostrel32/wave_file.h"

namespace ostrel {

class CaptureSource {
 public:
  // Opens the file (looked up in memory first when given); false when it cannot be read or
  // holds no usable PCM.
  bool Open(const std::string& path, MemoryFiles* memory = nullptr);
  void Close();
  // Back to the first sample.
  bool Rewind();
  // Fills frames of dst (in format out) with the next frames; silence past the end.
  void Produce(const WaveFormat& out, uint8_t* dst, uint32_t frames);
  // Skips frames of output at that rate (input lost while no buffer was queued).
  void Skip(uint32_t outRate, uint32_t frames);
  const WaveFormat& Format() const { return in_; }

 private:
  // The next source frame as left and right 16-bit samples; false at the end.
  bool NextFrame(int32_t* left, int32_t* right);
  void Step(uint32_t outRate);

  std::unique_ptr<WaveFile> file_;
  WaveFormat in_{};
  std::vector<uint8_t> chunk_;  // source bytes read ahead
  size_t chunkPos_ = 0;
  bool ended_ = false;
  int32_t curL_ = 0, curR_ = 0;  // the source frame now sounding
  bool haveCur_ = false;
  uint64_t outFrames_ = 0;       // output frames produced since the rewind
  uint64_t srcFrames_ = 0;       // source frames taken since the rewind
};

// True for a format the capture input can deliver (PCM, 8/16 bits, 1/2 channels).
bool CaptureAcceptsFormat(const WaveFormat* f);

class CaptureWaveIn : public QueuedWaveIn {
 public:
  explicit CaptureWaveIn(std::string path, MemoryFiles* memory = nullptr);
  ~CaptureWaveIn() override;
  uint32_t DeviceCount() override { return 1; }
  bool ReadCaps(int32_t device, WaveInCaps* caps) override;
  bool IsFormatSupported(const WaveFormat* f) override { return CaptureAcceptsFormat(f); }

 private:
  using Clock = std::chrono::steady_clock;
  bool OnOpen() override;
  void OnClose() override { source_.Close(); }
  void OnStart() override { startedAt_ = Clock::now(); }
  void OnStop() override { runBefore_ += Clock::now() - startedAt_; }
  void OnReset() override;
  void Wake() override { wake_.notify_all(); }
  void Run();
  // Frames of input that have fallen due since the rewind (mutex_ held).
  uint64_t FramesDue(Clock::time_point now) const;

  const std::string path_;
  MemoryFiles* const memory_;
  std::condition_variable wake_;
  std::thread clock_;
  bool quit_ = false;
  CaptureSource source_;
  Clock::time_point startedAt_{};
  Clock::duration runBefore_{};  // time the input ran before its last start
  uint64_t consumed_ = 0;        // output frames delivered or lost since the rewind
};

}  // namespace ostrel
