// What the wave library needs from the machine, behind one interface: the Win32 build
// implements it with windows, winmm and mmio (win/), everything else with PortablePlatform.
//
//   StreamWorker      the worker thread of a stream: message queue, binary semaphore
//   StreamClient      what a worker calls on its stream (device creation, messages)
//   WavePlatform      workers, devices, file access, host messages, disk space, temp files,
//                     locked ring memory
//   PortablePlatform  std::thread workers, fake devices, stdio/memory files, recorded posts
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel32/devices.h"
#include "ostrel32/fake_devices.h"
#include "ostrel32/riff_io.h"

namespace ostrel {

class StreamClient {
 public:
  virtual ~StreamClient() = default;
  // On the worker thread, before it reports ready: create the device, aim it at target.
  virtual void WorkerStarted(NotifyTarget* target) = 0;
  // On the worker thread, after its loop ended: delete the device.
  virtual void WorkerEnding() = 0;
  // On the worker thread with the semaphore held.
  virtual void HandleMessage(uint32_t message, uintptr_t device, uintptr_t param) = 0;
};

class StreamWorker : public NotifyTarget {
 public:
  // Waits at most ms; false when it gave up (the caller goes on regardless).
  virtual bool Acquire(uint32_t ms) = 0;
  virtual void Release() = 0;
  // Posts the close message and waits without limit for the thread to end.
  virtual void CloseAndJoin() = 0;
};

enum class StreamKind { Output, Input };

class WavePlatform {
 public:
  virtual ~WavePlatform() = default;
  // Starts the worker; returns once its device exists (client->WorkerStarted has run).
  virtual std::unique_ptr<StreamWorker> NewWorker(StreamKind kind, StreamClient* client) = 0;
  virtual std::unique_ptr<WaveOutDevice> NewOutDevice() = 0;
  virtual std::unique_ptr<WaveInDevice> NewInDevice() = 0;
  virtual std::unique_ptr<ChunkIo> NewChunkIo() = 0;
  // Posts (never sends) a message to the host window.
  virtual void PostToHost(uintptr_t window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) = 0;
  // Free bytes of the drive holding path (on Windows: the root of its first three characters,
  // bytes per sector x sectors per cluster x free clusters); false when it cannot be queried.
  virtual bool DiskFreeBytes(const std::string& path, uint64_t* bytes) = 0;
  // Creates an empty unique temporary file with the prefix; returns its name ("" on failure).
  virtual std::string MakeTempFile(const char* prefix) = 0;
  // Committed memory kept resident while a stream runs.
  virtual void* AllocLocked(size_t bytes);
  virtual void FreeLocked(void* p, size_t bytes);
  virtual void YieldThread() { std::this_thread::yield(); }
};

// Binary semaphore with a timed wait (initial 1, maximum 1).
class BinarySemaphore {
 public:
  bool Acquire(uint32_t ms);
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool taken_ = false;
};

// A worker thread with a message queue in place of a hidden window.
class ThreadWorker : public StreamWorker {
 public:
  explicit ThreadWorker(StreamClient* client);
  ~ThreadWorker() override { CloseAndJoin(); }
  void PostNotify(uint32_t message, uintptr_t device, uintptr_t param) override;
  bool Acquire(uint32_t ms) override { return semaphore_.Acquire(ms); }
  void Release() override { semaphore_.Release(); }
  void CloseAndJoin() override;

 private:
  struct Message {
    uint32_t message;
    uintptr_t device, param;
  };
  void Run();

  StreamClient* client_;
  BinarySemaphore semaphore_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
  bool ready_ = false;
  std::thread thread_;
};

class PortablePlatform : public WavePlatform {
 public:
  struct Post {
    uintptr_t window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };

  std::unique_ptr<StreamWorker> NewWorker(StreamKind kind, StreamClient* client) override;
  std::unique_ptr<WaveOutDevice> NewOutDevice() override;
  std::unique_ptr<WaveInDevice> NewInDevice() override;
  std::unique_ptr<ChunkIo> NewChunkIo() override;
  void PostToHost(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool DiskFreeBytes(const std::string& path, uint64_t* bytes) override;
  std::string MakeTempFile(const char* prefix) override;

  // Tests: devices made from now on use these settings (count 0 by default: no devices).
  FakeDeviceConfig outConfig{0}, inConfig{0};
  // Tests: in-memory files consulted before the disk (none by default).
  MemoryFiles* memoryFiles = nullptr;
  // Tests: a fixed free-space figure instead of asking the file system (-1: ask).
  int64_t fixedFreeBytes = -1;

  std::vector<Post> Posts() const;
  // Waits up to ms for a posted message; true when it came.
  bool WaitForPost(uint32_t message, uintptr_t wParam, uint32_t ms) const;
  void ClearPosts();
  // The devices most recently made (tests drive the fakes through them).
  FakeWaveOut* LastOut() const { return lastOut_; }
  FakeWaveIn* LastIn() const { return lastIn_; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::vector<Post> posts_;
  std::atomic<FakeWaveOut*> lastOut_{nullptr};
  std::atomic<FakeWaveIn*> lastIn_{nullptr};
};

}  // namespace ostrel
