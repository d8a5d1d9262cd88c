/*
 * Implements the fake devices behind the device interface. The output side returns each written
 * buffer by posting kMsgOutDone to the notify target: at once, or, while paused, when Restart or
 * Reset drains the queue. It keeps the bytes of every buffer that was played. The input side
 * leaves queueing to QueuedWaveIn and decides only whether Open succeeds; the test drives it with
 * Capture and then ReturnFilled. One Accepts check governs both format support and opening. Open,
 * Close, Write, Pause, Restart and Reset take mutex_, and Complete runs under it.
 */
#include "ostrel32/fake_devices.h"

#include <cstring>

namespace ostrel {
namespace {
constexpr uint32_t kPrepared = 0x02;  // the system's WHDR_PREPARED
constexpr uint32_t kDone = 0x01;      // WHDR_DONE

// A device count above zero, a non-null format and the PCM tag are all required. acceptChannels 0
// lets any channel count through, while acceptChannels 2 refuses a mono format.
bool Accepts(const FakeDeviceConfig& c, const WaveFormat* f) {
  return c.count > 0 && f && f->formatTag == kFormatPcm &&
         (c.acceptChannels == 0 || f->channels == c.acceptChannels);
}
}  // namespace

bool FakeWaveOut::ReadCaps(int32_t device, WaveOutCaps* caps) {
  if (config_.count == 0 || !config_.capsReadable) return false;
  // The mapper (-1) is judged by its own flag alone, so it can be readable while numbered devices
  // are not, and the reverse.
  if (device == kWaveMapper && !config_.mapperCapsReadable) return false;
  // Numbered devices must lie in 0 ... count-1: with count 2, device 2 fails.
  if (device != kWaveMapper && (device < 0 || uint32_t(device) >= config_.count)) return false;
  std::memset(caps, 0, sizeof *caps);
  std::strcpy(caps->name, "Fake Wave Out");
  caps->formats = config_.formats;
  caps->channels = 2;
  return true;
}

bool FakeWaveOut::IsFormatSupported(const WaveFormat* f) { return Accepts(config_, f); }

bool FakeWaveOut::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Fails when already open, when forced to fail, when there is no notify target to post to, or
  // when the stored format would not pass IsFormatSupported.
  if (openState_ || config_.failOpen || !target_ || !Accepts(config_, format_.Get())) return false;
  openState_ = 1;
  paused_ = false;
  target_->PostNotify(kMsgOutOpen, uintptr_t(this), 0);
  return true;
}

bool FakeWaveOut::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Buffers held back by a pause keep the device open until Reset or Restart empties the queue.
  if (!openState_ || !queue_.empty()) return false;
  openState_ = 0;
  target_->PostNotify(kMsgOutClose, uintptr_t(this), 0);
  return true;
}

bool FakeWaveOut::Prepare(WaveHeader* h) {
  h->flags |= kPrepared;
  return true;
}

bool FakeWaveOut::Unprepare(WaveHeader* h) {
  h->flags &= ~kPrepared;
  return true;
}

void FakeWaveOut::Complete(WaveHeader* h, bool played) {
  // Only played buffers add their bufferLength bytes to played_. Reset ones are marked done and
  // posted without being kept.
  if (played) played_.insert(played_.end(), h->data, h->data + h->bufferLength);
  h->flags |= kDone;
  target_->PostNotify(kMsgOutDone, uintptr_t(this), uintptr_t(h));
}

bool FakeWaveOut::Write(WaveHeader* h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_ || !(h->flags & kPrepared)) return false;
  ++written_;
  // Done is cleared so that a header reused from an earlier write reads as in flight until
  // Complete sets the flag again.
  h->flags &= ~kDone;
  if (paused_) {
    queue_.push_back(h);
  } else {
    Complete(h, true);
  }
  return true;
}

bool FakeWaveOut::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_) return false;
  paused_ = true;
  return true;
}

bool FakeWaveOut::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_) return false;
  paused_ = false;
  // Queued buffers complete in write order, and each posts its own kMsgOutDone.
  while (!queue_.empty()) {
    Complete(queue_.front(), true);
    queue_.pop_front();
  }
  return true;
}

bool FakeWaveOut::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_) return false;
  paused_ = false;
  while (!queue_.empty()) {
    Complete(queue_.front(), false);
    queue_.pop_front();
  }
  return true;
}

std::vector<uint8_t> FakeWaveOut::Played() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}
int FakeWaveOut::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}
bool FakeWaveOut::Paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

bool FakeWaveIn::ReadCaps(int32_t device, WaveInCaps* caps) {
  if (config_.count == 0 || !config_.capsReadable) return false;
  if (device == kWaveMapper && !config_.mapperCapsReadable) return false;
  if (device != kWaveMapper && (device < 0 || uint32_t(device) >= config_.count)) return false;
  std::memset(caps, 0, sizeof *caps);
  std::strcpy(caps->name, "Fake Wave In");
  caps->formats = config_.formats;
  caps->channels = 2;
  return true;
}

bool FakeWaveIn::IsFormatSupported(const WaveFormat* f) { return Accepts(config_, f); }

bool FakeWaveIn::OnOpen() { return !config_.failOpen && Accepts(config_, format_.Get()); }

int FakeWaveIn::Capture(uint8_t fill, int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  int done = 0;
  // Stops at n, at the end of the queue, or at once when input is not started. filled_ marks where
  // the next fill begins.
  while (started_ && done < n && filled_ < queue_.size()) {
    WaveHeader* h = queue_[filled_++];
    std::memset(h->data, fill, h->bufferLength);
    h->bytesRecorded = h->bufferLength;
    ++done;
  }
  return done;
}

int FakeWaveIn::ReturnFilled() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  // Only the leading filled buffers go back, in queue order; unfilled ones stay queued for a later
  // Capture.
  while (filled_ > 0) {
    WaveHeader* h = queue_.front();
    queue_.pop_front();
    --filled_;
    Return(h);
    ++n;
  }
  return n;
}

int FakeWaveIn::Queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(queue_.size());
}
bool FakeWaveIn::Started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

}  // namespace ostrel
