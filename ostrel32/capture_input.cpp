/*
 * Turns a wave file into the samples of an input device. CaptureSource checks the file's format
 * and reads its bytes in read-ahead blocks of whole frames. For each output frame it holds the
 * latest source frame that the output position has reached, so rate conversion repeats or drops
 * frames, and on the way it duplicates or averages channels and widens or narrows samples.
 * CaptureWaveIn's clock thread turns the time the device has run into a count of due frames. It
 * fills and returns the front queued buffer once all of that buffer's frames are due, or skips the
 * source forward while nothing is queued.
 */
#include "ostrel32/capture_input.h"

#include <algorithm>
#include <cstring>

namespace ostrel {
namespace {
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMaxRate = 1000000;
// 65536 bytes; NextFrame rounds it down to whole frames, which for the 1-, 2- and 4-byte frames
// allowed here leaves it at 65536.
constexpr uint32_t kReadAhead = 1 << 16;
// The clock looks at the queue at least this often while the input runs.
constexpr auto kTick = std::chrono::milliseconds(5);

// blockAlign must match the other fields, e.g. 2 channels of 16 bits need 4.
bool UsableShape(uint16_t channels, uint16_t bits, uint32_t rate, uint16_t blockAlign) {
  return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate > 0 &&
         rate <= kMaxRate && blockAlign == channels * bits / 8;
}

// A source format: PCM, or the extensible format whose sub-format is PCM.
bool UsableSource(const WaveFormat* f, uint32_t size) {
  if (!f || !UsableShape(f->channels, f->bitsPerSample, f->samplesPerSec, f->blockAlign))
    return false;
  if (f->formatTag == kFormatPcm) return true;
  // An extensible format needs at least 22 extra bytes, both by cbSize and by the size the file
  // reports, so the read at offset 24 stays inside the format.
  if (f->formatTag != kFormatExtensible || f->cbSize < 22 || size < 18u + 22u) return false;
  uint16_t sub;
  std::memcpy(&sub, reinterpret_cast<const uint8_t*>(f) + 24, 2);
  return sub == kFormatPcm;
}

int32_t Sample(const uint8_t* p, uint16_t bits) {
  // Unsigned 8-bit is centred on 128: byte 0 gives -32768, 128 gives 0 and 255 gives 32512.
  if (bits == 8) return (int32_t(p[0]) - 128) * 256;
  // Assembled low byte first, so the result does not depend on the host's byte order.
  return int16_t(uint16_t(p[0] | p[1] << 8));
}

void Put(uint8_t* p, uint16_t bits, int32_t v) {
  if (bits == 8) {
    // Inverse of Sample for 8 bits: 0 gives 128, -32768 gives 0 and 32767 gives 255.
    p[0] = uint8_t((v >> 8) + 128);
  } else {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t((v >> 8) & 0xFF);
  }
}
}  // namespace

// The device's own format must carry the plain PCM tag; only source files may use the extensible
// one.
bool CaptureAcceptsFormat(const WaveFormat* f) {
  return f && f->formatTag == kFormatPcm &&
         UsableShape(f->channels, f->bitsPerSample, f->samplesPerSec, f->blockAlign);
}

// ---- CaptureSource ----

bool CaptureSource::Open(const std::string& path, MemoryFiles* memory) {
  // Drops any earlier file first, so a failed Open leaves the source closed.
  Close();
  auto file = std::make_unique<WaveFile>(std::make_unique<RiffChunkIo>(memory), kModeRead);
  if (path.empty() || !file->SetFileName(path.c_str()) || !file->Open()) return false;
  uint32_t size = 0;
  const WaveFormat* f = file->GetFormat(&size);
  if (!UsableSource(f, size)) return false;
  // Only the base format is kept, rewritten as plain PCM without extra bytes, since samples are
  // decoded from the shape fields alone.
  in_ = *f;
  in_.formatTag = kFormatPcm;
  in_.cbSize = 0;
  file_ = std::move(file);
  return Rewind();
}

void CaptureSource::Close() {
  if (file_) file_->Close();
  file_.reset();
  chunk_.clear();
  chunkPos_ = 0;
}

// Clearing haveCur_ and the counters makes the next Step read the first frame again.
bool CaptureSource::Rewind() {
  chunk_.clear();
  chunkPos_ = 0;
  ended_ = false;
  haveCur_ = false;
  curL_ = curR_ = 0;
  outFrames_ = srcFrames_ = 0;
  if (!file_) return false;
  const SeekOffset start{kSeekBytes, 0};
  file_->Seek(&start, 0);
  return true;
}

bool CaptureSource::NextFrame(int32_t* left, int32_t* right) {
  const size_t frame = in_.blockAlign;
  if (ended_ || !file_ || frame == 0) return false;
  // Refills once less than a frame remains; e.g. with 2 bytes left of a 4-byte frame, those 2
  // bytes move to the front and up to 65534 bytes are read behind them.
  if (chunk_.size() - chunkPos_ < frame) {
    // Keep a partial frame, then read whole frames behind it.
    std::vector<uint8_t> rest(chunk_.begin() + long(chunkPos_), chunk_.end());
    chunk_.assign(kReadAhead - kReadAhead % frame, 0);
    std::copy(rest.begin(), rest.end(), chunk_.begin());
    const uint32_t got =
        file_->Read(chunk_.data() + rest.size(), uint32_t(chunk_.size() - rest.size()));
    chunk_.resize(rest.size() + got);
    chunkPos_ = 0;
    // Fewer bytes than one frame means the file is exhausted; ended_ stays set until Rewind.
    if (chunk_.size() < frame) {
      ended_ = true;
      return false;
    }
  }
  const uint8_t* p = chunk_.data() + chunkPos_;
  chunkPos_ += frame;
  const uint16_t bits = in_.bitsPerSample;
  *left = Sample(p, bits);
  *right = in_.channels == 2 ? Sample(p + bits / 8, bits) : *left;
  return true;
}

// Moves on to the source frame that output frame outFrames_ shows.
void CaptureSource::Step(uint32_t outRate) {
  // The index of the source frame this output frame shows: output frame 100 at 44100 from a 22050
  // source gives 50. The loop stops once srcFrames_ is want + 1, so curL_ and curR_ hold frame 50,
  // repeated or skipped as the rates differ.
  const uint64_t want = outRate ? outFrames_ * in_.samplesPerSec / outRate : outFrames_;
  while (!haveCur_ || srcFrames_ <= want) {
    int32_t l, r;
    if (!NextFrame(&l, &r)) {
      curL_ = curR_ = 0;  // silence once the file has ended
      haveCur_ = true;
      return;
    }
    curL_ = l;
    curR_ = r;
    haveCur_ = true;
    ++srcFrames_;
  }
}

void CaptureSource::Produce(const WaveFormat& out, uint8_t* dst, uint32_t frames) {
  const uint16_t bits = out.bitsPerSample;
  for (uint32_t i = 0; i < frames; ++i) {
    Step(out.samplesPerSec);
    uint8_t* p = dst + size_t(i) * out.blockAlign;
    if (out.channels == 2) {
      Put(p, bits, curL_);
      Put(p + bits / 8, bits, curR_);
    } else {
      // Mono output averages the two channels.
      Put(p, bits, (curL_ + curR_) >> 1);
    }
    ++outFrames_;
  }
}

void CaptureSource::Skip(uint32_t outRate, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    Step(outRate);
    ++outFrames_;
  }
}

// ---- CaptureWaveIn ----

CaptureWaveIn::CaptureWaveIn(std::string path, MemoryFiles* memory)
    : path_(std::move(path)), memory_(memory) {
  clock_ = std::thread([this] { Run(); });
}

CaptureWaveIn::~CaptureWaveIn() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that Run cannot check quit_ and then miss the notification.
    quit_ = true;
  }
  wake_.notify_all();
  clock_.join();
}

bool CaptureWaveIn::ReadCaps(int32_t device, WaveInCaps* caps) {
  if (device != kWaveMapper && device != 0) return false;
  std::memset(caps, 0, sizeof *caps);
  std::strcpy(caps->name, "Capture");
  caps->formats = 0xFFF;  // every standard rate, size and channel count
  caps->channels = 2;
  return true;
}

bool CaptureWaveIn::OnOpen() {
  // The format is checked before the file is opened.
  if (!CaptureAcceptsFormat(format_.Get()) || !source_.Open(path_, memory_)) return false;
  runBefore_ = {};
  consumed_ = 0;
  return true;
}

void CaptureWaveIn::OnReset() {
  runBefore_ = {};
  consumed_ = 0;
  source_.Rewind();
}

uint64_t CaptureWaveIn::FramesDue(Clock::time_point now) const {
  Clock::duration ran = runBefore_;
  // Run time is the total of earlier started spans plus the current one, e.g. 1.5 s at 44100 gives
  // 66150 frames.
  if (started_) ran += now - startedAt_;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(ran).count();
  const WaveFormat* f = format_.Get();
  return f ? uint64_t(us) * f->samplesPerSec / 1000000u : 0;
}

void CaptureWaveIn::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    // The format is read only while the device is open, when it cannot change.
    const WaveFormat* f = started_ && openState_ ? format_.Get() : nullptr;
    if (!f || f->blockAlign == 0) {
      wake_.wait(lock);
      continue;
    }
    const WaveFormat format = *f;
    const uint64_t due = FramesDue(Clock::now());
    if (queue_.empty()) {
      // Nothing to record into: that input is lost, as with a real device.
      if (due > consumed_) {
        // At most 2^30 source frames are skipped per pass, yet consumed_ still becomes due.
        source_.Skip(format.samplesPerSec, uint32_t(std::min<uint64_t>(due - consumed_, 1u << 30)));
        consumed_ = due;
      }
    } else {
      WaveHeader* h = queue_.front();
      const uint32_t frames = h->bufferLength / format.blockAlign;
      // A buffer is handed back only when all of its frames are due, never partly filled.
      if (due >= consumed_ + frames) {
        queue_.pop_front();
        source_.Produce(format, h->data, frames);
        // Bytes behind the last whole frame (none in the stream's buffers) stay silent.
        const uint32_t used = frames * format.blockAlign;
        std::memset(h->data + used, format.bitsPerSample == 8 ? 128 : 0, h->bufferLength - used);
        h->bytesRecorded = h->bufferLength;
        consumed_ += frames;
        Return(h);
        // Loops without waiting, so a backlog of due buffers is returned at once.
        continue;
      }
    }
    // Rechecks after kTick at the latest; Wake can end the wait sooner.
    wake_.wait_for(lock, kTick);
  }
}

}  // namespace ostrel
