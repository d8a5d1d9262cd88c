// The capture backend: no devices; every message the engine sends is kept with its time.
//
//   CaptureBackend(ports, path)   `ports` output ports named "Capture" (then "Capture 2" ...);
//                                 with a path, each message is also appended to that file as
//                                 "MS STATUS DATA..." (milliseconds with three decimals, bytes
//                                 as two-digit hex)
//   Sent()                        copy of everything sent so far (port, bytes, due and actual
//                                 time)
//   Inject(bytes, stampNs)        feeds a message to the engine as if it came from an input
//                                 port (tests)
//   SetInputFile(path)            the input port "Capture" plays a MIDI file's channel and
//                                 system-exclusive messages in real time, counted from the
//                                 moment the engine starts recording (after any lead-in)
//
// Thread-safe: Send runs on the engine's threads, Sent and Inject on any.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "corbit/backend.h"
#include "corbit/input_file.h"

namespace corbit {

struct CapturedMessage {
  int port;
  std::vector<uint8_t> bytes;
  int64_t dueNs;
  int64_t sentNs;
};

// One capture line, without the newline: "12.500 90 3C 64".
std::string FormatCaptureLine(int64_t ns, const uint8_t* bytes, size_t count);

class CaptureBackend : public Backend {
 public:
  CaptureBackend(Clock* clock, int ports = 1, const std::string& path = std::string(),
                 bool hasInput = true);
  ~CaptureBackend() override;

  int16_t OpenOutputs(const DeviceSetup& setup) override;
  void CloseOutputs() override;
  int OutputCount() const override { return ports_; }
  std::string OutputName(int port) const override;
  int16_t OpenInputs(InputSink* sink, const DeviceSetup& setup) override;
  void CloseInputs() override;
  void Send(int port, const uint8_t* bytes, size_t count, int64_t dueNs) override;
  void SpeakerClick(bool accent) override;
  void RecordingStarted(int64_t atNs) override;
  void RecordingStopped() override;
  bool StampsAreExact() const override { return hasInputFile_; }
  // The capture file is written through: readers see it while the program runs.
  void Flush() override;

  std::vector<CapturedMessage> Sent() const;
  void ClearSent();
  int SpeakerClicks() const;
  bool Inject(const std::vector<uint8_t>& bytes, int64_t stampNs);
  // Keep sent messages in memory (on by default; the benchmark keeps only figures).
  void SetKeep(bool keep);
  // False when the file is not a MIDI file (the port then plays nothing).
  bool SetInputFile(const std::string& path);
  // Messages of the input file delivered so far in the current take.
  size_t InputDelivered() const;

 private:
  Clock* clock_;
  int ports_;
  bool hasInput_;
  mutable std::mutex mu_;
  std::FILE* file_ = nullptr;
  int64_t flushedNs_ = 0;
  std::string path_;
  bool keep_ = true;
  std::vector<CapturedMessage> sent_;
  int speakerClicks_ = 0;
  InputSink* sink_ = nullptr;
  std::mutex inputMu_;

  // The input file's player: one thread while the inputs are open, waiting for a take.
  void PlayInput();
  void StopPlayer();
  std::vector<TimedInput> inputFile_;
  std::atomic<bool> hasInputFile_{false};
  mutable std::mutex playMu_;
  std::condition_variable playWake_;
  std::thread player_;
  bool playerQuit_ = false;
  uint64_t take_ = 0;       // counts RecordingStarted calls
  bool taking_ = false;     // a take runs
  int64_t takeStartNs_ = 0;
  size_t delivered_ = 0;
};

}  // namespace corbit
