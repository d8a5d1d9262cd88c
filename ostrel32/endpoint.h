// WaveEndpoint: the base shared by wave files and device wrappers.
//
//   NotifyTarget   where a device sends its open/done/close notifications (a stream worker)
//   WaveEndpoint   mode, I/O buffer size, format, open state, open/close, notify target
#pragma once

#include <atomic>
#include <cstdint>

#include "ostrel32/wave_types.h"

namespace ostrel {

class NotifyTarget {
 public:
  virtual ~NotifyTarget() = default;
  // Queues a device notification (kMsgOutOpen ... kMsgInData) for the worker thread.
  virtual void PostNotify(uint32_t message, uintptr_t device, uintptr_t param) = 0;
  // The hidden window that the system's devices notify directly (0 for portable workers).
  virtual uintptr_t NativeWindow() const { return 0; }
  // The worker thread, for system devices when no window could be made (0 for none).
  virtual uint32_t NativeThreadId() const { return 0; }
};

enum : int32_t { kModeRead = 1, kModeWrite = 2, kModeThird = 3 };

class WaveEndpoint {
 public:
  virtual ~WaveEndpoint() = default;
  virtual int32_t GetMode() const { return mode_; }
  // Refused (false) while open.
  virtual bool SetMode(int32_t mode);
  virtual uint32_t GetIoBufferSize() const { return ioBufferSize_; }
  // 0 selects the automatic size; refused while open.
  virtual bool SetIoBufferSize(uint32_t bytes);
  // The format and its length in bytes (cbSize + 18), or nullptr and 0.
  virtual const WaveFormat* GetFormat(uint32_t* size = nullptr) const;
  // Copies the format after asking whether it is supported; refused while open; nullptr clears.
  virtual bool SetFormat(const WaveFormat* format);
  virtual bool IsFormatSupported(const WaveFormat* format) = 0;
  virtual int32_t GetOpenState() const { return openState_; }
  virtual bool Open() = 0;
  virtual bool Close() = 0;
  virtual void SetNotifyTarget(NotifyTarget* target, uintptr_t instance) {
    target_ = target;
    instance_ = instance;
  }

  uint32_t LastResult() const { return lastResult_; }

 protected:
  int32_t mode_ = kModeRead;
  uint32_t lastResult_ = 0;
  std::atomic<int32_t> openState_{0};
  OwnedFormat format_;
  uint32_t ioBufferSize_ = 0;
  bool autoBuffer_ = true;
  NotifyTarget* target_ = nullptr;
  uintptr_t instance_ = 0;
};

}  // namespace ostrel
