// What the corbit engine needs from the machine: a clock, MIDI devices, a way to post
// notices, and access to the program's movable memory handles.
//
//   Clock          monotonic nanoseconds since the engine started (real or virtual)
//   SteadyClock    the real one (std::chrono::steady_clock)
//   ManualClock    a settable one for tests (virtual time)
//   InputSink      receives incoming MIDI messages, complete, with a time stamp
//   Backend        MIDI output ports (send), MIDI input (open / close)
//   NoticeSink     posts a notice to the notification window
//   HandleMemory   locks, measures and frees a SqHandle
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "corbit/sequencer_interface.h"

namespace corbit {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowNs() = 0;
};

class SteadyClock : public Clock {
 public:
  SteadyClock() : origin_(std::chrono::steady_clock::now()) {}
  int64_t NowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now() - origin_).count();
  }
  std::chrono::steady_clock::time_point At(int64_t ns) const {
    return origin_ + std::chrono::nanoseconds(ns);
  }

 private:
  std::chrono::steady_clock::time_point origin_;
};

class ManualClock : public Clock {
 public:
  int64_t NowNs() override { return now_.load(std::memory_order_relaxed); }
  void Set(int64_t ns) { now_.store(ns, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> now_{0};
};

// Receives complete messages: a channel message of 1 to 3 bytes, or a whole system-exclusive
// message F0 ... F7. stampNs is the device's time stamp on the engine's clock.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void OnMidiInput(const uint8_t* bytes, size_t count, int64_t stampNs) = 0;
};

struct DeviceSetup {
  uint8_t mapperSetup = 0;    // non-zero: send everything through the MIDI Mapper
  uint16_t driverOption = 0;
  uint16_t sysexBufferBytes = 8192;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Opens the output ports; 0 or an SqError (kSqErrOutputDevice, kSqErrDeviceInUse ...).
  virtual int16_t OpenOutputs(const DeviceSetup& setup) = 0;
  virtual void CloseOutputs() = 0;
  virtual int OutputCount() const = 0;
  virtual std::string OutputName(int port) const = 0;
  // Opens every input port and delivers to sink; 0, or kSqErrNoInputDevice when none opened.
  virtual int16_t OpenInputs(InputSink* sink, const DeviceSetup& setup) = 0;
  virtual void CloseInputs() = 0;
  // Sends one message (short, or a whole system-exclusive message). dueNs is when the
  // engine meant it to sound (for lateness figures).
  virtual void Send(int port, const uint8_t* bytes, size_t count, int64_t dueNs) = 0;
  // One metronome click on the computer's speaker.
  virtual void SpeakerClick(bool accent) = 0;
  // Whatever the backend holds back goes out now (the engine calls it when it stops).
  virtual void Flush() {}
  // The engine records from atNs on (after any lead-in) / no longer records. Input the
  // backend plays by itself (the capture port's file) counts from atNs. Called with the
  // engine's lock held: no call back into the engine from here.
  virtual void RecordingStarted(int64_t atNs) { (void)atNs; }
  virtual void RecordingStopped() {}
  // Whether the time stamps of the input are exact (the capture port's file knows when each
  // message was played): the engine then records at the stamp, not at the arrival.
  virtual bool StampsAreExact() const { return false; }
};

class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

class HandleMemory {
 public:
  virtual ~HandleMemory() = default;
  // The block's bytes and size, or nullptr; Unlock after use.
  virtual const uint8_t* Lock(SqHandle handle, uint32_t* size) = 0;
  virtual void Unlock(SqHandle handle) = 0;
  virtual void Free(SqHandle handle) = 0;
};

}  // namespace corbit
