/*
 * Streams move audio buffers between a sound device and a tree of child nodes. Ring lays out every
 * buffer header and its data in one locked block. OutputStream and InputStream allocate the ring
 * in Start, then drive the fill/return cycle from device messages in HandleMessage; Stop sets
 * stopping and resets the device, and the close message frees the ring and sets the stream idle.
 * StreamController hooks its static OnStreamEvent onto one stream, forwards events to the host,
 * hands returned buffers back to Process, and keeps an atomic starting/running/stopping/idle state
 * that StartStream and StopStream poll.
 */
#include "ostrel32/streams.h"

#include <chrono>

namespace ostrel {

// ---- Ring ----

bool Ring::Allocate(int count, uint32_t dataBytes) {
  // Any earlier block is released first, so a failed call leaves the ring empty and Allocated()
  // false.
  Free();
  // headers_ is a fixed array of kMaxBuffers entries, which bounds count.
  if (count <= 0 || count > kMaxBuffers || dataBytes == 0) return false;
  // Each slot is a header followed by its data; slots keep the header's alignment.
  const size_t align = alignof(WaveHeader);
  // Rounds the header plus data up to the alignment. With an alignment of 4, a 32-byte header and
  // 4410 data bytes give 4442, which becomes a 4444-byte slot.
  const size_t slot = (sizeof(WaveHeader) + dataBytes + align - 1) / align * align;
  blockBytes_ = slot * size_t(count);
  block_ = static_cast<uint8_t*>(platform_->AllocLocked(blockBytes_));
  if (!block_) return false;
  count_ = count;
  dataBytes_ = dataBytes;
  for (int i = 0; i < count; ++i) {
    uint8_t* p = block_ + slot * size_t(i);
    // Placement new value-initialises the header, so flags, bytesRecorded and the other fields
    // start at zero before a device sees it.
    auto* h = new (p) WaveHeader{};
    h->data = p + sizeof(WaveHeader);
    h->bufferLength = dataBytes;
    headers_[i] = h;
  }
  return true;
}

void Ring::Free() {
  if (!block_) return;
  platform_->FreeLocked(block_, blockBytes_);
  block_ = nullptr;
  blockBytes_ = 0;
  count_ = 0;
  // Cleared entries make At return nullptr for any index after Free.
  for (auto& h : headers_) h = nullptr;
}

// Linear search over the allocated slots; -1 for a foreign header, and for every header after
// Free, since count_ is then 0.
int Ring::IndexOf(const WaveHeader* h) const {
  for (int i = 0; i < count_; ++i)
    if (headers_[i] == h) return i;
  return -1;
}

// ---- Stream ----

Stream::Stream(WavePlatform* platform, int bufferCount)
    : platform_(platform), ring_(platform), bufferCount_(bufferCount) {}

// Called from the derived constructors, where the dynamic type is already OutputStream or
// InputStream, so virtual calls made through this go to their overrides.
void Stream::FinishConstruction(StreamKind kind) { worker_ = platform_->NewWorker(kind, this); }

void Stream::Hook(EventCallback callback, uintptr_t arg) {
  Held held(this);
  SetEventCallback(callback, arg);
}

void Stream::EndWorker() {
  // The destructors call this after Stop and before ring_.Free.
  if (worker_) worker_->CloseAndJoin();
}

// ---- OutputStream ----

OutputStream::OutputStream(WavePlatform* platform) : Stream(platform, kOutputBuffers) {
  FinishConstruction(StreamKind::Output);
}

OutputStream::~OutputStream() {
  Stop();
  EndWorker();
  ring_.Free();
}

void OutputStream::WorkerStarted(NotifyTarget* target) {
  ownedDevice_ = platform_->NewOutDevice();
  device_ = ownedDevice_.get();
  device_->SetNotifyTarget(target, reinterpret_cast<uintptr_t>(this));
}

void OutputStream::WorkerEnding() {
  if (device_ && device_->GetOpenState()) {
    device_->Reset();
    device_->Close();
  }
  ownedDevice_.reset();
}

int OutputStream::Start(const WaveFormat**) {
  // 0 means not started; 1 is returned when already running, without starting again.
  if (enabled_ == kDisabled) return 0;
  if (running_ != kIdle) return 1;
  Held held(this);
  const WaveFormat* fmt = nullptr;
  int started = 0;
  // Each child receives &fmt and may set the format; started counts the children that report 1.
  for (WaveNode* child : children_) started += child->Start(&fmt) == 1;
  if (started == 0 || !fmt) {
    // Children that did start are stopped again when none supplied a format.
    if (started) WaveNode::Stop();
    return 0;
  }
  // A private copy, so the format outlives whatever the children handed back.
  format_.Set(fmt);
  const uint32_t bytes = BufferBytes(*format_.Get());
  next_ = queued_ = 0;
  // running_ turns started only when ring, format and open all succeed; any failure frees the ring
  // and stops the children.
  if (bytes == 0 || !ring_.Allocate(bufferCount_, bytes) || !device_->SetFormat(format_.Get()) ||
      !device_->Open()) {
    ring_.Free();
    WaveNode::Stop();
    return 0;
  }
  running_ = kStarted;
  return 1;
}

int OutputStream::Process(DataRecord*) {
  // Returns 0 when no slot is free, e.g. with 4 buffers and 4 queued.
  if (!ring_.Allocated() || queued_ >= ring_.Count()) return 0;
  WaveHeader* h = ring_.At(next_);
  h->bufferLength = ring_.DataBytes();
  // used starts at 0; the children mix into the slot's data.
  DataRecord rec{format_.Get(), {h->data, h->bufferLength, 0}, 0};
  bool delivered = false, allFinished = true;
  for (WaveNode* child : children_) {
    delivered |= child->Process(&rec) == 1;
    // With no children allFinished stays true, so the stream turns finished at once.
    allFinished &= child->GetRunningState() == kFinished;
  }
  if (allFinished) {
    running_ = kFinished;
    return 0;
  }
  // Raised before the write, while the filled buffer can still be inspected.
  Raise(WVN_OUT_FILLED, h);
  if (!device_->Prepare(h)) return 0;
  // A header that fails to write is unprepared again, so it is not left prepared while unqueued.
  if (!device_->Write(h)) {
    device_->Unprepare(h);
    return 0;
  }
  ++queued_;
  next_ = (next_ + 1) % ring_.Count();
  // 2 means no child delivered, yet the buffer was still written.
  return delivered ? 1 : 2;
}

void OutputStream::HandleMessage(uint32_t message, uintptr_t, uintptr_t param) {
  switch (message) {
    case kMsgOutOpen:
      // Pre-fill every buffer while paused, so that a restart sounds at once.
      device_->Pause();
      // One call per slot; calls after the ring fills or the children finish return 0.
      for (int i = 0; i < ring_.Count(); ++i) Process(nullptr);
      streamState_ = kStreamRunning;
      Raise(WVN_OUT_OPENED, nullptr);
      // Nothing could be queued: no buffer will come back to end the run, so end it now.
      if (queued_ == 0 && device_->Reset()) device_->Close();
      break;
    case kMsgOutDone: {
      // param carries the returned header.
      auto* h = reinterpret_cast<WaveHeader*>(param);
      device_->Unprepare(h);
      --queued_;
      const int32_t s = streamState_;
      // While running, WVN_OUT_DONE lets the controller refill through Process; the run ends only
      // when the last queued buffer has come back.
      if (s == kStreamRunning) {
        Raise(WVN_OUT_DONE, h);
        if (queued_ > 0) return;
      }
      // While stopping, returns are only unprepared; the last one resets and closes the device.
      if ((s == kStreamRunning || s == kStreamStopping) && queued_ <= 0) {
        queued_ = 0;
        if (device_->Reset()) device_->Close();
      }
      break;
    }
    case kMsgOutClose:
      // Children are stopped and the ring freed before WVN_OUT_CLOSED, the last thing the close
      // does.
      WaveNode::Stop();
      ring_.Free();
      running_ = kIdle;
      streamState_ = kStreamClosed;
      Raise(WVN_OUT_CLOSED, nullptr);
      break;
    default:
      break;
  }
}

void OutputStream::Stop() {
  // An unlocked check first, so an idle stream does not wait for the semaphore.
  if (running_ == kIdle) return;
  Held held(this);
  // It may have closed by itself while this thread waited for the semaphore.
  if (running_ == kIdle) return;
  // Stopping makes returned buffers close the run instead of being refilled.
  streamState_ = kStreamStopping;
  if (device_->Reset()) device_->Close();
}

bool OutputStream::PauseDevice() {
  Held held(this);
  // A closed device is not asked to pause; the result is then false.
  return device_->GetOpenState() && device_->Pause();
}

bool OutputStream::RestartDevice() {
  Held held(this);
  return device_->GetOpenState() && device_->Restart();
}

// ---- InputStream ----

InputStream::InputStream(WavePlatform* platform) : Stream(platform, kInputBuffers) {
  FinishConstruction(StreamKind::Input);
}

InputStream::~InputStream() {
  Stop();
  EndWorker();
  ring_.Free();
}

void InputStream::WorkerStarted(NotifyTarget* target) {
  ownedDevice_ = platform_->NewInDevice();
  device_ = ownedDevice_.get();
  device_->SetNotifyTarget(target, reinterpret_cast<uintptr_t>(this));
}

void InputStream::WorkerEnding() {
  if (device_ && device_->GetOpenState()) {
    device_->Reset();
    device_->Close();
  }
  ownedDevice_.reset();
}

int InputStream::Start(const WaveFormat**) {
  if (enabled_ == kDisabled) return 0;
  if (running_ != kIdle) return 1;
  Held held(this);
  // The recording format comes from the device, not from the children.
  if (!device_->GetFormat()) return 0;
  format_.Set(device_->GetFormat());
  const WaveFormat* fmt = format_.Get();
  int started = 0;
  for (WaveNode* child : children_) started += child->Start(&fmt) == 1;
  // Nothing needs stopping here: no child started.
  if (started == 0) return 0;
  const uint32_t bytes = BufferBytes(*fmt);
  next_ = queued_ = 0;
  if (bytes == 0 || !ring_.Allocate(bufferCount_, bytes) || !device_->Open()) {
    ring_.Free();
    WaveNode::Stop();
    return 0;
  }
  running_ = kStarted;
  return 1;
}

int InputStream::QueueAllButOne() {
  int added = 0;
  // i + 1 < count leaves the last slot spare: with 5 buffers, slots 0 to 3 are queued and next_
  // ends at 4. next_ advances only for slots that queue.
  for (int i = 0; i + 1 < ring_.Count(); ++i) {
    WaveHeader* h = ring_.At(i);
    h->bufferLength = ring_.DataBytes();
    if (device_->Prepare(h) && device_->AddBuffer(h)) {
      ++queued_;
      next_ = (next_ + 1) % ring_.Count();
      ++added;
    }
  }
  return added;
}

int InputStream::Process(DataRecord* rec) {
  int result = 0;
  // The largest child result wins; 0 with no children.
  for (WaveNode* child : children_) result = std::max(result, child->Process(rec));
  return result;
}

void InputStream::HandleMessage(uint32_t message, uintptr_t, uintptr_t param) {
  switch (message) {
    case kMsgInOpen:
      // Input is stopped while the buffers are queued and started only after WVN_IN_OPENED.
      device_->StopInput();
      next_ = queued_ = 0;
      QueueAllButOne();
      streamState_ = kStreamRunning;
      Raise(WVN_IN_OPENED, nullptr);
      device_->StartInput();
      break;
    case kMsgInData: {
      auto* h = reinterpret_cast<WaveHeader*>(param);
      device_->Unprepare(h);
      --queued_;
      const int32_t s = streamState_;
      if (s == kStreamRunning) {
        // Queue the spare first; without it the returned buffer is dropped unseen.
        WaveHeader* spare = ring_.At(next_);
        spare->bufferLength = ring_.DataBytes();
        if (device_->Prepare(spare) && device_->AddBuffer(spare)) {
          ++queued_;
          next_ = (next_ + 1) % ring_.Count();
          // The record describes the returned buffer, with bytesRecorded as its used bytes.
          DataRecord rec{format_.Get(), {h->data, h->bufferLength, h->bytesRecorded}, 0};
          Raise(WVN_IN_DONE, &rec);
        }
      } else if (s == kStreamRestarting && queued_ <= 0) {
        queued_ = 0;
        next_ = 0;
        QueueAllButOne();
        streamState_ = kStreamRunning;
        device_->StartInput();
      } else if (s == kStreamStopping && queued_ <= 0) {
        queued_ = 0;
        if (device_->Reset()) device_->Close();
      }
      break;
    }
    case kMsgInClose:
      WaveNode::Stop();
      ring_.Free();
      running_ = kIdle;
      streamState_ = kStreamClosed;
      Raise(WVN_IN_CLOSED, nullptr);
      break;
    default:
      break;
  }
}

bool InputStream::Restart() {
  if (running_ == kIdle) return false;
  Held held(this);
  if (queued_ <= 0) {
    // Nothing queued would come back to finish the restart: re-queue here.
    queued_ = 0;
    next_ = 0;
    QueueAllButOne();
    // The restart's result is that of StartInput.
    return device_->StartInput();
  }
  streamState_ = kStreamRestarting;
  // The state is set before Reset so the returned buffers take the restarting branch.
  return device_->Reset();
}

void InputStream::Stop() {
  if (running_ == kIdle) return;
  Held held(this);
  if (running_ == kIdle) return;
  streamState_ = kStreamStopping;
  if (device_->Reset()) device_->Close();
}

// ---- StreamController ----

StreamController::StreamController(WavePlatform* platform, EventCallback host, uintptr_t hostArg)
    : platform_(platform), host_(host), hostArg_(hostArg) {}

void StreamController::OnStreamEvent(uint32_t code, WaveNode* from, void* data, uintptr_t arg) {
  // arg is the controller, as StartStream passed it to Hook.
  auto* self = reinterpret_cast<StreamController*>(arg);
  auto* stream = static_cast<Stream*>(from);
  switch (code) {
    case WVN_OUT_OPENED:
    case WVN_IN_OPENED: {
      // A stop asked for while starting stays asked for.
      int32_t starting = kControllerStarting;
      self->state_.compare_exchange_strong(starting, kControllerRunning);
      if (self->host_) self->host_(code, from, data, self->hostArg_);
      break;
    }
    case WVN_OUT_DONE:
    case WVN_IN_DONE:
      if (self->host_) self->host_(code, from, data, self->hostArg_);
      // An input record goes to the stream; output passes nullptr, so OutputStream::Process fills
      // its next free slot.
      stream->Process(static_cast<DataRecord*>(code == WVN_IN_DONE ? data : nullptr));
      break;
    case WVN_OUT_CLOSED:
    case WVN_IN_CLOSED:
      // The host sees the close before the waiting caller is released; this store is the
      // last touch of the controller, which the caller may delete as soon as it sees it.
      if (self->host_) self->host_(code, from, data, self->hostArg_);
      self->state_ = kControllerIdle;
      break;
    default:
      break;
  }
}

void StreamController::WaitWhile(int32_t state) {
  // The controller polls its state and yields, as the stream reports by events. A device
  // that never reports would block the caller forever; give up after ten seconds.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Returns as soon as the state differs from the one given; a timeout is counted in gaveUp_.
  while (state_ == state) {
    if (std::chrono::steady_clock::now() >= limit) {
      ++gaveUp_;
      return;
    }
    platform_->YieldThread();
  }
}

int StreamController::StartStream(Stream* stream) {
  // Any stream held before is stopped and waited for first.
  StopStream();
  stream_ = stream;
  stream->Hook(OnStreamEvent, reinterpret_cast<uintptr_t>(this));
  // A stream still busy on its own is stopped and given up to ten seconds to turn idle.
  if (stream->GetRunningState() != kIdle) {
    stream->Stop();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stream->GetRunningState() != kIdle && std::chrono::steady_clock::now() < limit)
      platform_->YieldThread();
  }
  // Set before Start, so an open event arriving during Start moves it to running.
  state_ = kControllerStarting;
  if (stream->Start(nullptr) != 1) {
    state_ = kControllerIdle;
    return 0;
  }
  WaitWhile(kControllerStarting);
  // Still starting after the timeout, or stopping or idle: the stream is stopped and the start
  // fails.
  if (state_ != kControllerRunning) {
    StopStream();
    return 0;
  }
  return 1;
}

void StreamController::StopStream() {
  Stream* stream = stream_;
  if (!stream) return;
  // Only a starting or running stream is stopped. One that closed by itself meanwhile has
  // set idle and is left alone; one closing right now finds stopping set and releases the
  // wait below when its close has been handled.
  int32_t s = state_;
  // On a failed exchange s is reloaded; the loop ends when the state is no longer running or
  // starting.
  while (s == kControllerRunning || s == kControllerStarting) {
    if (state_.compare_exchange_weak(s, kControllerStopping)) {
      stream->Stop();
      break;
    }
  }
  // Returns at once when the state is idle.
  WaitWhile(kControllerStopping);
}

void StreamController::Detach() {
  // Unhooking takes the stream's semaphore, so no handler is mid-event when the controller lets
  // go.
  if (Stream* s = stream_) s->Hook(nullptr, 0);
  stream_ = nullptr;
}

}  // namespace ostrel
