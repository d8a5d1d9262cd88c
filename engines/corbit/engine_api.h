// The engine behind the SQ_ exports: argument checks, device choice (the capture backend when
// NORVANE_MIDI_CAPTURE names a file), device opening and closing, and the timing thread.
//
//   Platform               what the system face supplies: the device backend, the notice sink
//                          for a window, handle memory, and where port names are published
//   InitArgs               the arguments of SQ_Initialize
//   EngineApi::Initialize  SQ_Initialize
//   EngineApi::ChangeState SQ_ChangeState (device commands 0x8000 and 0x8008 handled here)
//   EngineApi::ResetMidiInPorts, OutputPortCount, OutputPortName
//
// One EngineApi per process behind the exports; tests make their own with a test Platform.
// Called from one thread (the program's main thread).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corbit/backend.h"
#include "corbit/engine.h"

namespace corbit {

class Platform {
 public:
  virtual ~Platform() = default;
  // The real devices of driver kind 2 (not yet opened).
  virtual std::unique_ptr<Backend> MakeDeviceBackend(Clock* clock) = 0;
  virtual std::unique_ptr<NoticeSink> MakeNoticeSink(void* window) = 0;
  virtual HandleMemory* Memory() = 0;
  // Run first on the timing thread (raise its priority), or null.
  virtual void (*TimingThreadSetup())() { return nullptr; }
  // How long before a send the timing thread stops sleeping (EngineConfig::spinNs).
  virtual int64_t TimingSpinNs() { return 300000; }
  // The output port names, after every successful start.
  virtual void PublishPortNames(const std::vector<std::string>&) {}
};

struct InitArgs {
  DmMidiDataRequestFn dataRequest = nullptr;
  DmMidiEventReturnFn eventReturn = nullptr;
  DmMidiRecordEventFn recordEvent = nullptr;
  DmMidiRecordSysexEventFn recordSysexEvent = nullptr;
  uint16_t driverKind = kSqDriverNone;
  uint8_t mapperSetup = 0;
  uint16_t driverOption = 0;
  int8_t thruOn = 0;
  void* notifyWindow = nullptr;
  RecordRing* recordRing = nullptr;
  SequencerSharedState* shared = nullptr;
  PlayedNoteRing* played = nullptr;
  uint8_t useDriverTimeStamp = 0;
};

// A name checksum the program compares with the one saved in a song.
uint32_t PortSignature(const std::vector<std::string>& names);

class EngineApi {
 public:
  explicit EngineApi(Platform* platform);
  ~EngineApi();

  int16_t Initialize(const InitArgs& args);
  int16_t ChangeState(const SequencerRequest& request);
  int16_t ResetMidiInPorts();
  int OutputPortCount();
  std::string OutputPortName(int port);
  void ShutDown();

  // Tests: the backend in use (the capture backend when one was chosen).
  Backend* backend() { return backend_.get(); }
  Engine* engine() { return engine_.get(); }
  bool capturing() const { return capturing_; }

 private:
  void OpenInputs();
  void CloseDevices();
  void Remember(const SequencerRequest& request);
  void Replay();

  Platform* platform_;
  std::mutex mu_;
  SteadyClock clock_;
  InitArgs args_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<NoticeSink> notices_;
  std::unique_ptr<Engine> engine_;
  bool capturing_ = false;
  bool inputsOpen_ = false;
  int16_t inputResult_ = 0;
  // Settings the program sends once (at start-up or from a dialog) survive a release of the
  // devices and a new SQ_Initialize: the last request of each kind, and every track setup.
  std::map<uint16_t, SequencerRequest> settings_;
  std::map<uint16_t, SequencerRequest> trackSetups_;
  bool haveTrackBegin_ = false;
  SequencerRequest trackBegin_{};
};

}  // namespace corbit
