/*
 * Records everything played into a 16-bit PCM wave file, at the pace a real device would consume
 * it. Open writes a 44-byte header and starts a thread that sleeps until the front queued buffer
 * would have finished sounding, then writes that buffer, marks it done and posts a notification.
 * Timing counts the frames played since runningSince_, which Open, Write, Restart and Reset set
 * anew. Pause and Reset call PlayDue to write only the part of the front buffer that has sounded
 * so far, with frontDone_ keeping the position inside it. mutex_ guards this state, and the
 * header's sizes are rewritten after each write.
 */
#include "ostrel32/capture_output.h"

#include <cstring>
#include <vector>

namespace ostrel {
namespace {
constexpr uint32_t kPrepared = 0x02;  // the system's WHDR_PREPARED
constexpr uint32_t kDone = 0x01;      // WHDR_DONE
// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
constexpr long kHeaderBytes = 44;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
}  // namespace

CaptureWaveOut::CaptureWaveOut(std::string path) : path_(std::move(path)) {}

CaptureWaveOut::~CaptureWaveOut() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    // Queued buffers are dropped here without being completed or notified.
    queue_.clear();
  }
  cv_.notify_all();
  // The thread exists only after a successful Open, hence the check.
  if (thread_.joinable()) thread_.join();
  if (file_) {
    UpdateSizes();
    std::fclose(file_);
  }
}

bool CaptureWaveOut::ReadCaps(int32_t device, WaveOutCaps* caps) {
  if (device != kWaveMapper && device != 0) return false;
  std::memset(caps, 0, sizeof *caps);
  std::strcpy(caps->name, "Wave Capture");
  caps->formats = 0xFFF;
  caps->channels = 2;
  return true;
}

bool CaptureWaveOut::IsFormatSupported(const WaveFormat* f) {
  return f && f->formatTag == kFormatPcm && (f->channels == 1 || f->channels == 2) &&
         (f->bitsPerSample == 8 || f->bitsPerSample == 16) && f->samplesPerSec > 0 &&
         f->blockAlign == f->channels * f->bitsPerSample / 8;
}

bool CaptureWaveOut::Open() {
  std::unique_lock<std::mutex> lock(mutex_);
  const WaveFormat* f = format_.Get();
  // Refused when already open, when there is no target to notify, or when the format is
  // unsupported.
  if (openState_ || !target_ || !IsFormatSupported(f)) return false;
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) return false;
  rate_ = f->samplesPerSec;
  channels_ = f->channels;
  bits_ = f->bitsPerSample;
  align_ = f->blockAlign;
  uint8_t h[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                             'f', 'm', 't', ' ', 16, 0, 0, 0};
  Put16(h + 20, 1);
  Put16(h + 22, channels_);
  Put32(h + 24, rate_);
  // The file always holds 16-bit samples, so the byte rate uses 2 bytes per sample whatever the
  // input size: 44100 stereo gives 176400.
  Put32(h + 28, rate_ * channels_ * 2);
  Put16(h + 32, uint16_t(channels_ * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  captured_ = 0;
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  // Writes sizes for an empty data chunk, so the file is valid from the start.
  UpdateSizes();
  queue_.clear();
  frontDone_ = 0;
  paused_ = false;
  quit_ = false;
  runningSince_ = Clock::now();
  framesSince_ = 0;
  openState_ = 1;
  // The thread starts only after all state is set, since Run reads it under the same lock.
  thread_ = std::thread([this] { Run(); });
  target_->PostNotify(kMsgOutOpen, uintptr_t(this), 0);
  return true;
}

bool CaptureWaveOut::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Close is refused while buffers are still queued.
    if (!openState_ || !queue_.empty()) return false;
    quit_ = true;
  }
  cv_.notify_all();
  // The join happens without the lock, because Run must take mutex_ to see quit_.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  UpdateSizes();
  std::fclose(file_);
  file_ = nullptr;
  openState_ = 0;
  target_->PostNotify(kMsgOutClose, uintptr_t(this), 0);
  return true;
}

bool CaptureWaveOut::Prepare(WaveHeader* h) {
  h->flags |= kPrepared;
  return true;
}

bool CaptureWaveOut::Unprepare(WaveHeader* h) {
  h->flags &= ~kPrepared;
  return true;
}

bool CaptureWaveOut::Write(WaveHeader* h) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openState_ || !(h->flags & kPrepared)) return false;
    h->flags &= ~kDone;
    // Without this, the idle time before the buffer arrived would count as played, and the buffer
    // would be written out at once.
    if (queue_.empty() && !paused_) {
      // A device that ran dry starts again with this buffer.
      runningSince_ = Clock::now();
      framesSince_ = 0;
    }
    queue_.push_back(h);
  }
  cv_.notify_all();
  return true;
}

bool CaptureWaveOut::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_) return false;
  if (!paused_) {
    // Before pausing, writes whatever has sounded; the loop goes on while whole buffers complete.
    while (!queue_.empty() && PlayDue(Clock::now())) {}
    paused_ = true;
  }
  return true;
}

bool CaptureWaveOut::Restart() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openState_) return false;
    if (paused_) {
      paused_ = false;
      // Only the timing restarts; frontDone_ keeps the place inside the front buffer.
      runningSince_ = Clock::now();
      framesSince_ = 0;
    }
  }
  cv_.notify_all();
  return true;
}

bool CaptureWaveOut::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openState_) return false;
  // What has sounded up to now stays in the file; the rest is returned unplayed.
  if (!paused_)
    while (!queue_.empty() && PlayDue(Clock::now())) {}
  paused_ = false;
  while (!queue_.empty()) {
    // Unplayed buffers are still marked done and notified, so the caller gets every buffer back.
    Complete(queue_.front());
    queue_.pop_front();
  }
  frontDone_ = 0;
  runningSince_ = Clock::now();
  framesSince_ = 0;
  return true;
}

uint64_t CaptureWaveOut::CapturedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captured_;
}

bool CaptureWaveOut::PlayDue(Clock::time_point now) {
  WaveHeader* h = queue_.front();
  // E.g. after 0.5 s at 8000 Hz, dueTotal is 4000; with framesSince_ 3000, 1000 frames are
  // playable. For a 1600-frame buffer with 200 done, n is min(1000, 1400) = 1000.
  const uint32_t total = align_ ? h->bufferLength / align_ : 0;
  const uint32_t doneFrames = align_ ? frontDone_ / align_ : 0;
  const double elapsed = std::chrono::duration<double>(now - runningSince_).count();
  const int64_t dueTotal = int64_t(elapsed * rate_);  // frames that have sounded by now
  int64_t playable = dueTotal - int64_t(framesSince_);
  if (playable < 0) playable = 0;
  const uint32_t n = uint32_t(std::min<int64_t>(playable, int64_t(total - doneFrames)));
  if (n > 0) {
    WriteFrames(h->data + frontDone_, n);
    frontDone_ += n * align_;
    framesSince_ += n;
  }
  // True only when the buffer has been written to its end.
  if (doneFrames + n < total) return false;
  Complete(h);
  queue_.pop_front();
  frontDone_ = 0;
  return true;
}

void CaptureWaveOut::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (paused_ || queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    // Sleep until the front buffer has sounded out, then hand it back.
    WaveHeader* h = queue_.front();
    const uint64_t left = (h->bufferLength - frontDone_) / (align_ ? align_ : 1);
    // The end time is runningSince_ plus all frames played and pending over the rate, e.g. 4000 +
    // 4000 frames at 8000 Hz gives 1 s.
    const auto end = runningSince_ + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(
                                             double(framesSince_ + left) / rate_));
    if (Clock::now() < end) {
      cv_.wait_until(lock, end);
      continue;  // woken early: paused, reset or closed meanwhile
    }
    // The whole rest of the front buffer has sounded.
    WriteFrames(h->data + frontDone_, uint32_t(left));
    framesSince_ += left;
    Complete(h);
    queue_.pop_front();
    frontDone_ = 0;
  }
}

void CaptureWaveOut::WriteFrames(const uint8_t* data, uint32_t frames) {
  if (!file_ || frames == 0) return;
  // Samples are counted across channels, and each becomes two bytes in the file.
  const uint32_t samples = frames * channels_;
  std::vector<uint8_t> out(size_t(samples) * 2);
  if (bits_ == 16) {
    // 16-bit data is copied byte for byte.
    std::memcpy(out.data(), data, out.size());
  } else {
    for (uint32_t i = 0; i < samples; ++i) {
      // Unsigned 8-bit is widened: 0 gives -32768, 128 gives 0 and 255 gives 32512.
      const int v = (int(data[i]) - 128) * 256;
      out[2 * i] = uint8_t(v & 0xFF);
      out[2 * i + 1] = uint8_t((v >> 8) & 0xFF);
    }
  }
  // captured_ counts only the frames whose bytes were fully written.
  if (std::fwrite(out.data(), 1, out.size(), file_) == out.size()) captured_ += frames;
  UpdateSizes();
}

void CaptureWaveOut::UpdateSizes() {
  if (!file_) return;
  const uint64_t bytes = captured_ * channels_ * 2;
  // Capped so that data + 36 still fits in 32 bits for the RIFF size.
  const uint32_t data = bytes > 0xFFFFFFF0ull ? 0xFFFFFFF0u : uint32_t(bytes);
  uint8_t v[4];
  std::fflush(file_);
  // Remembers the write position, patches the RIFF size at 4 and the data size at 40, then returns
  // there.
  const long end = std::ftell(file_);
  Put32(v, data + 36);
  std::fseek(file_, 4, SEEK_SET);
  std::fwrite(v, 1, 4, file_);
  Put32(v, data);
  std::fseek(file_, 40, SEEK_SET);
  std::fwrite(v, 1, 4, file_);
  std::fseek(file_, end, SEEK_SET);
  std::fflush(file_);
}

void CaptureWaveOut::Complete(WaveHeader* h) {
  h->flags |= kDone;
  // The header pointer travels with the notification, so the receiver knows which buffer is done.
  target_->PostNotify(kMsgOutDone, uintptr_t(this), uintptr_t(h));
}

}  // namespace ostrel
