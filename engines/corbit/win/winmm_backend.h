// The Windows multimedia MIDI devices behind the corbit engine, and the other system faces
// of the SQ_ exports.
//
//   WinmmBackend       every MIDI output port (or the MIDI Mapper), every MIDI input port
//   WindowNotices      notices posted to a window with PostMessage
//   GlobalMemory       SqHandle = HGLOBAL: GlobalLock / GlobalSize / GlobalFree
//   WinPlatform        the Platform of the exports: the above, and the port names written to
//                      the settings file's "MMoutDevices" section
//   MmErrorToSq        one place that turns a winmm error into the engine's error code
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <string>
#include <vector>

#include "corbit/engine_api.h"

namespace corbit {

int16_t MmErrorToSq(MMRESULT result);

class WinmmBackend : public Backend {
 public:
  explicit WinmmBackend(Clock* clock);
  ~WinmmBackend() override;

  int16_t OpenOutputs(const DeviceSetup& setup) override;
  void CloseOutputs() override;
  int OutputCount() const override { return static_cast<int>(outputs_.size()); }
  std::string OutputName(int port) const override;
  int16_t OpenInputs(InputSink* sink, const DeviceSetup& setup) override;
  void CloseInputs() override;
  void Send(int port, const uint8_t* bytes, size_t count, int64_t dueNs) override;
  void SpeakerClick(bool accent) override;

 private:
  struct Input {
    HMIDIIN handle = nullptr;
    WinmmBackend* owner = nullptr;
    int64_t startNs = 0;
    std::vector<std::unique_ptr<MIDIHDR>> headers;
    std::vector<std::vector<char>> buffers;
  };
  static void CALLBACK InputProc(HMIDIIN in, UINT msg, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2);
  void OnInput(Input* input, UINT msg, DWORD_PTR p1, DWORD_PTR p2);

  Clock* clock_;
  std::vector<HMIDIOUT> outputs_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<Input>> inputs_;
  InputSink* sink_ = nullptr;
  volatile LONG closing_ = 0;
  bool timerPeriod_ = false;
};

class WindowNotices : public NoticeSink {
 public:
  explicit WindowNotices(HWND window) : window_(window) {}
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  HWND window_;
};

class GlobalMemory : public HandleMemory {
 public:
  const uint8_t* Lock(SqHandle handle, uint32_t* size) override;
  void Unlock(SqHandle handle) override;
  void Free(SqHandle handle) override;
};

class WinPlatform : public Platform {
 public:
  std::unique_ptr<Backend> MakeDeviceBackend(Clock* clock) override;
  std::unique_ptr<NoticeSink> MakeNoticeSink(void* window) override;
  HandleMemory* Memory() override { return &memory_; }
  void PublishPortNames(const std::vector<std::string>& names) override;
  void (*TimingThreadSetup())() override;
  // Waits on this system overshoot by a millisecond or two even with a 1 ms timer period.
  int64_t TimingSpinNs() override { return 2000000; }

 private:
  GlobalMemory memory_;
};

}  // namespace corbit
