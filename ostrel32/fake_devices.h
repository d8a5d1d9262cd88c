// Fake wave devices for machines without sound: they behave like the system's devices as
// far as the streams can see (notifications through the notify target, buffers returned).
//
//   FakeDeviceConfig   how many devices, caps readable, formats accepted, open failures
//   FakeWaveOut        returns each written buffer at once unless paused (then at restart);
//                      keeps every played byte
//   FakeWaveIn         the test fills queued buffers (Capture) and returns them (ReturnFilled);
//                      the queue itself is QueuedWaveIn's
// All members are safe to call from any thread.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "ostrel32/devices.h"
#include "ostrel32/queued_wave_in.h"

namespace ostrel {

struct FakeDeviceConfig {
  uint32_t count = 1;
  bool capsReadable = true;
  bool mapperCapsReadable = true;
  bool failOpen = false;
  uint16_t acceptChannels = 0;  // 0: any
  uint32_t formats = 0xFFF;     // caps format bits
};

class FakeWaveOut : public WaveOutDevice {
 public:
  explicit FakeWaveOut(const FakeDeviceConfig& config) : config_(config) {}
  uint32_t DeviceCount() override { return config_.count; }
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

  std::vector<uint8_t> Played() const;
  int Written() const;
  bool Paused() const;

 private:
  void Complete(WaveHeader* h, bool played);  // with mutex_ held
  FakeDeviceConfig config_;
  mutable std::mutex mutex_;
  std::deque<WaveHeader*> queue_;
  std::vector<uint8_t> played_;
  bool paused_ = false;
  int written_ = 0;
};

class FakeWaveIn : public QueuedWaveIn {
 public:
  explicit FakeWaveIn(const FakeDeviceConfig& config) : config_(config) {}
  uint32_t DeviceCount() override { return config_.count; }
  bool ReadCaps(int32_t device, WaveInCaps* caps) override;
  bool IsFormatSupported(const WaveFormat* f) override;

  // Fills up to n queued, not yet filled buffers with the byte; returns how many.
  int Capture(uint8_t fill, int n);
  // Returns every filled buffer at the front of the queue; returns how many.
  int ReturnFilled();
  int Queued() const;
  bool Started() const;

 private:
  bool OnOpen() override;
  void OnReset() override { filled_ = 0; }

  FakeDeviceConfig config_;
  size_t filled_ = 0;  // leading queued buffers already filled
};

}  // namespace ostrel
