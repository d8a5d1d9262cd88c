// Device wrappers: the interface that the streams drive. win/ implements it with the
// system's wave devices; FakeWaveOut / FakeWaveIn (fake_devices.h) implement it for tests.
//
//   WaveOutDevice   select, caps, prepare/unprepare, write, pause, restart, reset
//   WaveInDevice    select, caps, prepare/unprepare, add buffer, start, stop, reset
// Open sends kMsgOutOpen / kMsgInOpen to the notify target, every returned buffer
// kMsgOutDone / kMsgInData (param: the WaveHeader), Close kMsgOutClose / kMsgInClose.
#pragma once

#include "ostrel32/endpoint.h"

namespace ostrel {

constexpr int32_t kWaveMapper = -1;

class WaveOutDevice : public WaveEndpoint {
 public:
  virtual uint32_t DeviceCount() = 0;
  virtual bool ReadCaps(int32_t device, WaveOutCaps* caps) = 0;
  virtual void SelectDevice(int32_t device) { device_ = device; }
  int32_t SelectedDevice() const { return device_; }
  virtual bool Prepare(WaveHeader* h) = 0;
  virtual bool Unprepare(WaveHeader* h) = 0;
  virtual bool Write(WaveHeader* h) = 0;
  virtual bool Pause() = 0;
  virtual bool Restart() = 0;
  virtual bool Reset() = 0;

 protected:
  int32_t device_ = kWaveMapper;
};

class WaveInDevice : public WaveEndpoint {
 public:
  virtual uint32_t DeviceCount() = 0;
  virtual bool ReadCaps(int32_t device, WaveInCaps* caps) = 0;
  virtual void SelectDevice(int32_t device) { device_ = device; }
  int32_t SelectedDevice() const { return device_; }
  virtual bool Prepare(WaveHeader* h) = 0;
  virtual bool Unprepare(WaveHeader* h) = 0;
  virtual bool AddBuffer(WaveHeader* h) = 0;
  virtual bool StartInput() = 0;
  virtual bool StopInput() = 0;
  virtual bool Reset() = 0;

 protected:
  int32_t device_ = kWaveMapper;
};

}  // namespace ostrel
