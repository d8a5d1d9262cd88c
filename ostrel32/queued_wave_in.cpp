/*
 * A base input device that keeps a queue of caller-owned headers. Open and Close are gated by the
 * open state, and Close also requires an empty queue. AddBuffer accepts only headers with the
 * prepared flag set. A device returns buffers through Return, which marks them done and posts
 * kMsgInData. Reset returns every queued header that way. Device hooks run under mutex_, while
 * Wake runs after mutex_ is released.
 */
#include "ostrel32/queued_wave_in.h"

namespace ostrel {
namespace {
constexpr uint32_t kPrepared = 0x02;  // the system's WHDR_PREPARED
constexpr uint32_t kDone = 0x01;      // WHDR_DONE
}  // namespace

bool QueuedWaveIn::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refuses a second open, a missing notify target and a hook refusal.
  if (openState_ || !target_ || !OnOpen()) return false;
  openState_ = 1;
  started_ = false;
  target_->PostNotify(kMsgInOpen, uintptr_t(this), 0);
  return true;
}

bool QueuedWaveIn::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A caller must Reset (or let every buffer come back) before Close succeeds.
  if (!openState_ || !queue_.empty()) return false;
  openState_ = 0;
  started_ = false;
  OnClose();
  target_->PostNotify(kMsgInClose, uintptr_t(this), 0);
  return true;
}

bool QueuedWaveIn::Prepare(WaveHeader* h) {
  h->flags |= kPrepared;
  return true;
}

bool QueuedWaveIn::Unprepare(WaveHeader* h) {
  h->flags &= ~kPrepared;
  return true;
}

bool QueuedWaveIn::AddBuffer(WaveHeader* h) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openState_ || !(h->flags & kPrepared)) return false;
    // Clearing the count and the done flag makes the header read as pending again.
    h->bytesRecorded = 0;
    h->flags &= ~kDone;
    queue_.push_back(h);
  }
  // Called after the lock is released, so the device may take mutex_ inside Wake.
  Wake();
  return true;
}

bool QueuedWaveIn::StartInput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openState_) return false;
    // A second start does not call OnStart again.
    if (!started_) {
      started_ = true;
      OnStart();
    }
  }
  Wake();
  return true;
}

bool QueuedWaveIn::StopInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_) return false;
  if (started_) OnStop();
  started_ = false;
  return true;
}

bool QueuedWaveIn::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_) return false;
  started_ = false;
  while (!queue_.empty()) {
    WaveHeader* h = queue_.front();
    queue_.pop_front();
    Return(h);
  }
  OnReset();
  return true;
}

void QueuedWaveIn::Return(WaveHeader* h) {
  h->flags |= kDone;
  target_->PostNotify(kMsgInData, uintptr_t(this), uintptr_t(h));
}

}  // namespace ostrel
