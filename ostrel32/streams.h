// The two streams and the controller that runs one of them at a time.
//
//   Ring              one locked block: per buffer a WaveHeader followed by its data
//   OutputStream      playback: start, pre-fill while paused, fill/return cycle, stop
//   InputStream       recording: start, queue all but one buffer, data/spare cycle,
//                     restart (discarding buffered input), stop
//   StreamController  holds one stream, forwards its events to the host routine and hands
//                     returned buffers back to the stream
//
// Threads: Start/Stop/Restart/PauseDevice/RestartDevice run on the caller's thread and take
// the stream's semaphore; device notifications run on the stream's worker thread with the
// semaphore held.
#pragma once

#include <atomic>
#include <memory>

#include "ostrel32/devices.h"
#include "ostrel32/nodes.h"
#include "ostrel32/platform.h"

namespace ostrel {

enum : int32_t { kStreamClosed = 0, kStreamRunning = 1, kStreamRestarting = 3, kStreamStopping = 4 };

class Ring {
 public:
  explicit Ring(WavePlatform* platform) : platform_(platform) {}
  ~Ring() { Free(); }
  bool Allocate(int count, uint32_t dataBytes);
  void Free();
  bool Allocated() const { return block_ != nullptr; }
  int Count() const { return count_; }
  uint32_t DataBytes() const { return dataBytes_; }
  WaveHeader* At(int i) const { return headers_[i]; }
  int IndexOf(const WaveHeader* h) const;

 private:
  WavePlatform* platform_;
  uint8_t* block_ = nullptr;
  size_t blockBytes_ = 0;
  int count_ = 0;
  uint32_t dataBytes_ = 0;
  WaveHeader* headers_[kMaxBuffers] = {};
};

class Stream : public WaveNode, protected StreamClient {
 public:
  int32_t StreamState() const { return streamState_; }
  const WaveFormat* Format() const { return format_.Get(); }
  int NextIndex() const { return next_; }
  int QueuedCount() const { return queued_; }
  // Sets the event callback while no message is being handled (under the semaphore).
  void Hook(EventCallback callback, uintptr_t arg);

 protected:
  Stream(WavePlatform* platform, int bufferCount);
  void FinishConstruction(StreamKind kind);
  void EndWorker();
  // The stream's semaphore for the span of a caller's request; a wait that gives up after
  // 1000 ms lets the request go on regardless.
  class Held {
   public:
    explicit Held(Stream* s) : s_(s), held_(s->worker_->Acquire(kSemaphoreWaitMs)) {}
    ~Held() {
      if (held_) s_->worker_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Stream* s_;
    bool held_;
  };

  WavePlatform* platform_;
  std::unique_ptr<StreamWorker> worker_;
  Ring ring_;
  int bufferCount_;
  OwnedFormat format_;
  std::atomic<int32_t> streamState_{kStreamClosed};
  int next_ = 0, queued_ = 0;
};

class OutputStream : public Stream {
 public:
  explicit OutputStream(WavePlatform* platform);
  ~OutputStream() override;
  int Start(const WaveFormat** format) override;
  // The fill step: mixes and writes the next free buffer.
  int Process(DataRecord* rec) override;
  void Stop() override;
  bool PauseDevice();
  bool RestartDevice();
  WaveOutDevice* Device() const { return device_; }

 private:
  void WorkerStarted(NotifyTarget* target) override;
  void WorkerEnding() override;
  void HandleMessage(uint32_t message, uintptr_t device, uintptr_t param) override;
  std::unique_ptr<WaveOutDevice> ownedDevice_;
  WaveOutDevice* device_ = nullptr;
};

class InputStream : public Stream {
 public:
  explicit InputStream(WavePlatform* platform);
  ~InputStream() override;
  int Start(const WaveFormat** format) override;
  // Passes a returned buffer to the children (the record file node).
  int Process(DataRecord* rec) override;
  void Stop() override;
  // Discards what is buffered and starts again (resume while recording).
  bool Restart();
  WaveInDevice* Device() const { return device_; }

 private:
  void WorkerStarted(NotifyTarget* target) override;
  void WorkerEnding() override;
  void HandleMessage(uint32_t message, uintptr_t device, uintptr_t param) override;
  int QueueAllButOne();
  std::unique_ptr<WaveInDevice> ownedDevice_;
  WaveInDevice* device_ = nullptr;
};

// Controller states: a stream is started (starting), reports itself open (running), is asked
// to stop (stopping) and reports itself closed (idle). The close report's last act is to set
// idle, so a controller seen idle is no longer in use by the worker.
enum : int32_t {
  kControllerIdle = 0,
  kControllerRunning = 1,
  kControllerStarting = 2,
  kControllerStopping = 4
};

class StreamController : public WaveNode {
 public:
  // host receives every forwarded stream event.
  StreamController(WavePlatform* platform, EventCallback host, uintptr_t hostArg);
  // Stops the held stream, attaches this one, starts it and waits until it is open.
  int StartStream(Stream* stream);
  // Asks the held stream to stop and waits until its close has been handled, also when the
  // stream was closing by itself at that moment.
  void StopStream();
  // Forgets the held stream (it is being deleted).
  void Detach();
  Stream* Held() const { return stream_; }
  int32_t ControllerState() const { return state_; }
  // Waits that gave up after ten seconds (a device that never reported).
  int GaveUp() const { return gaveUp_; }

 private:
  static void OnStreamEvent(uint32_t code, WaveNode* from, void* data, uintptr_t arg);
  void WaitWhile(int32_t state);
  WavePlatform* platform_;
  EventCallback host_;
  uintptr_t hostArg_;
  std::atomic<Stream*> stream_{nullptr};
  std::atomic<int32_t> state_{kControllerIdle};
  std::atomic<int> gaveUp_{0};
};

}  // namespace ostrel
