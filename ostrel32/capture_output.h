// An output device without sound hardware: everything the library plays goes into a RIFF
// WAVE file (16-bit PCM at the play format's rate and channels; 8-bit data is widened),
// written in real time as a device would consume it: a written buffer is played out over
// its own duration from the moment the device runs (not while paused), then returned.
// The file starts anew at each open; its chunk sizes are brought up to date after every
// piece written, so that it is a valid file at every moment, and final at close.
//
//   CaptureWaveOut(path)    one device, its caps readable; any 8/16-bit mono/stereo PCM
//   CapturedFrames()        frames written to the file since the last open (tests)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ostrel32/devices.h"

namespace ostrel {

class CaptureWaveOut : public WaveOutDevice {
 public:
  explicit CaptureWaveOut(std::string path);
  ~CaptureWaveOut() override;

  uint32_t DeviceCount() override { return 1; }
  bool ReadCaps(int32_t device, WaveOutCaps* caps) override;
  bool IsFormatSupported(const WaveFormat* f) override;
  bool Open() override;
  bool Close() override;
  bool Prepare(WaveHeader* h) override;
  bool Unprepare(WaveHeader* h) override;
  bool Write(WaveHeader* h) override;
  bool Pause() override;
  bool Restart() override;
  bool Reset() override;

  uint64_t CapturedFrames() const;

 private:
  using Clock = std::chrono::steady_clock;
  void Run();
  // With mutex_ held: plays out what is due of the front buffer; true when it is done.
  bool PlayDue(Clock::time_point now);
  void WriteFrames(const uint8_t* data, uint32_t frames);
  void UpdateSizes();
  void Complete(WaveHeader* h);

  std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::thread thread_;
  std::FILE* file_ = nullptr;
  std::deque<WaveHeader*> queue_;
  uint32_t frontDone_ = 0;  // bytes of the front buffer already played
  bool paused_ = false, quit_ = false;
  Clock::time_point runningSince_;  // when the device last began to consume
  uint64_t framesSince_ = 0;        // frames played since then
  uint64_t captured_ = 0;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0, bits_ = 0, align_ = 0;
};

}  // namespace ostrel
