// The buffer queue that every input device without a sound card keeps, as the system's input
// does: buffers are prepared by a flag, queued while the device is open, handed back filled
// (or empty on a reset) through the notify target; Close is refused while any is queued.
//
//   QueuedWaveIn   open/close, prepare, queue, start/stop and reset, with the notifications;
//                  what differs between devices comes through the hooks below, which run
//                  with mutex_ held (Wake after it is released)
// All members are safe to call from any thread.
#pragma once

#include <deque>
#include <mutex>

#include "ostrel32/devices.h"

namespace ostrel {

class QueuedWaveIn : public WaveInDevice {
 public:
  bool Open() override;
  bool Close() override;
  bool Prepare(WaveHeader* h) override;
  bool Unprepare(WaveHeader* h) override;
  bool AddBuffer(WaveHeader* h) override;
  bool StartInput() override;
  bool StopInput() override;
  bool Reset() override;

 protected:
  // Whether the device opens now (the format is set); false refuses the open.
  virtual bool OnOpen() = 0;
  virtual void OnClose() {}
  // The input starts running, and stops (only when it ran).
  virtual void OnStart() {}
  virtual void OnStop() {}
  // Every queued buffer was returned.
  virtual void OnReset() {}
  // A buffer was queued or the input started; called without the mutex.
  virtual void Wake() {}

  // Hands the buffer back to the stream as done (mutex_ held; it is no longer queued).
  void Return(WaveHeader* h);

  mutable std::mutex mutex_;
  std::deque<WaveHeader*> queue_;
  bool started_ = false;
};

}  // namespace ostrel
