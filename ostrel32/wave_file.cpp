/*
 * Open wave endpoints refuse changes to mode, buffer size and format. WaveFile works through
 * ChunkIo: reading descends into the RIFF WAVE form, loads the fmt chunk, finds the data chunk,
 * limits its size to what the file holds and seeks to its start. Writing creates the RIFF form,
 * writes the fmt chunk and opens the data chunk; Close ascends out of data and RIFF to patch their
 * sizes. position_ is an absolute file offset that Read, Write and Seek keep inside the data
 * chunk.
 */
#include "ostrel32/wave_file.h"

#include <algorithm>
#include <vector>

namespace ostrel {

bool WaveEndpoint::SetMode(int32_t mode) {
  if (openState_ != 0) return false;
  mode_ = mode;
  return true;
}

bool WaveEndpoint::SetIoBufferSize(uint32_t bytes) {
  if (openState_ != 0) return false;
  ioBufferSize_ = bytes;
  // A size of 0 selects a buffer derived from the format when the file opens.
  autoBuffer_ = bytes == 0;
  return true;
}

const WaveFormat* WaveEndpoint::GetFormat(uint32_t* size) const {
  if (size) *size = uint32_t(format_.Size());
  return format_.Get();
}

bool WaveEndpoint::SetFormat(const WaveFormat* format) {
  if (openState_ != 0) return false;
  // nullptr passes and clears the format.
  if (format && !IsFormatSupported(format)) return false;
  format_.Set(format);
  return true;
}

WaveFile::WaveFile(std::unique_ptr<ChunkIo> io, int32_t mode) : io_(std::move(io)) {
  mode_ = mode;
}

WaveFile::~WaveFile() { Close(); }

bool WaveFile::SetFormat(const WaveFormat* format) { return WaveEndpoint::SetFormat(format); }

bool WaveFile::SetFileName(const char* name) {
  name_ = name ? name : "";
  // Read-mode validation runs only while closed; the file is closed again in every case.
  if (mode_ == kModeRead && !name_.empty() && openState_ == 0) {
    const bool ok = OpenForReading();
    Close();
    return ok;
  }
  return true;
}

bool WaveFile::CanOpen() { return !name_.empty() && io_->Exists(name_); }

bool WaveFile::Open() {
  if (openState_ != 0) return false;
  switch (mode_) {
    case kModeRead: return OpenForReading();
    case kModeWrite: return CreateForWriting();
    default: return OpenThirdMode();
  }
}

// Resets to closed; callers use it as return Fail(), false.
void WaveFile::Fail() {
  io_->Close();
  openState_ = 0;
  position_ = 0;
}

bool WaveFile::ApplyAutoBuffer() {
  const WaveFormat* f = format_.Get();
  // A quarter second of data: an average of 176400 bytes per second gives 44100 bytes; with no
  // format, 0.
  if (autoBuffer_) ioBufferSize_ = f ? uint32_t(f->avgBytesPerSec / 4.0) : 0;
  return io_->SetBuffer(ioBufferSize_);
}

bool WaveFile::OpenForReading() {
  if (openState_ != 0 || !CanOpen() || !io_->Open(name_, false)) return false;
  if (io_->Seek(0, SeekFrom::Begin) != 0) return Fail(), false;
  riff_ = ChunkInfo{};
  riff_.formType = kIdWave;
  if (!io_->DescendInto(&riff_, nullptr, Descend::FindRiff)) return Fail(), false;
  // Four bytes past the RIFF data start, past the form type, so the search begins at the first
  // subchunk.
  if (io_->Seek(int64_t(riff_.dataOffset) + 4, SeekFrom::Begin) < 0) return Fail(), false;
  fmt_ = ChunkInfo{};
  fmt_.id = kIdFmt;
  if (!io_->DescendInto(&fmt_, &riff_, Descend::FindChunk)) return Fail(), false;
  // Shorter than 16 bytes the format has no bits per sample: a short format chunk.
  if (fmt_.size < kMinFormatChunk || fmt_.size > kMaxFormatChunk) return Fail(), false;
  // A 16-byte PCM format reads as 18 bytes with cbSize 0.
  std::vector<uint8_t> bytes(std::max<uint32_t>(fmt_.size, sizeof(WaveFormat)), 0);
  if (io_->Read(bytes.data(), int32_t(fmt_.size)) != int32_t(fmt_.size)) return Fail(), false;
  auto* f = reinterpret_cast<WaveFormat*>(bytes.data());
  // cbSize may not claim more bytes than the chunk holds.
  f->cbSize = uint16_t(std::min<size_t>(f->cbSize, bytes.size() - sizeof(WaveFormat)));
  format_.Set(f);
  if (!io_->Ascend(&fmt_)) return Fail(), false;
  // The search restarts at the first subchunk, so the data chunk is found whether it lies before
  // or after fmt.
  if (io_->Seek(int64_t(riff_.dataOffset) + 4, SeekFrom::Begin) < 0) return Fail(), false;
  data_ = ChunkInfo{};
  data_.id = kIdData;
  if (!io_->DescendInto(&data_, &riff_, Descend::FindChunk)) return Fail(), false;
  // A damaged or cut file may declare more data than it holds: only what is there plays.
  // (A file too large for the system's seek to report its end keeps the declared size;
  // reads past its end still return nothing.)
  dataSize_ = data_.size;
  const int64_t fileEnd = io_->Seek(0, SeekFrom::End);
  if (fileEnd >= 0) {
    // A 1000-byte file with data at 44 holds 956 bytes, so a declared 2000 becomes 956; data
    // beyond the end gives 0.
    const int64_t present = std::max<int64_t>(0, fileEnd - int64_t(data_.dataOffset));
    dataSize_ = uint32_t(std::min<int64_t>(data_.size, present));
  }
  if (!ApplyAutoBuffer()) return Fail(), false;
  openState_ = kModeRead;
  // openState_ is set before the seek, and Fail undoes it if the seek fails.
  const int64_t at = io_->Seek(data_.dataOffset, SeekFrom::Begin);
  if (at < 0) return Fail(), false;
  position_ = uint32_t(at);
  return true;
}

bool WaveFile::CreateForWriting() {
  const WaveFormat* f = format_.Get();
  if (openState_ != 0 || !f || name_.empty() || !io_->Open(name_, true)) return false;
  riff_ = ChunkInfo{};
  riff_.formType = kIdWave;
  if (!io_->CreateChunk(&riff_, true)) return Fail(), false;
  fmt_ = ChunkInfo{};
  fmt_.id = kIdFmt;
  // The chunk size includes the format's cbSize extra bytes.
  fmt_.size = uint32_t(format_.Size());
  if (!io_->CreateChunk(&fmt_, false) ||
      io_->Write(f, int32_t(format_.Size())) != int32_t(format_.Size()) || !io_->Ascend(&fmt_))
    return Fail(), false;
  data_ = ChunkInfo{};
  data_.id = kIdData;
  if (!io_->CreateChunk(&data_, false)) return Fail(), false;
  if (!ApplyAutoBuffer()) return Fail(), false;
  openState_ = kModeWrite;
  // dataSize_ grows with each successful Write.
  position_ = data_.dataOffset;
  dataSize_ = 0;
  return true;
}

bool WaveFile::Close() {
  if (openState_ == 0) return true;
  bool ok = true;
  if (openState_ == kModeWrite) {
    // Patch the sizes: out of data, then out of RIFF.
    ok = io_->Ascend(&data_) && io_->Ascend(&riff_);
  }
  // The file is closed even when patching failed; ok is false if either step failed.
  ok = io_->Close() && ok;
  openState_ = 0;
  position_ = 0;
  return ok;
}

uint32_t WaveFile::Read(void* dst, uint32_t bytes) {
  if (openState_ == 0 || !dst) return 0;
  const uint64_t end = uint64_t(data_.dataOffset) + dataSize_;
  if (position_ >= end) return 0;
  // With data ending at 1044 and position_ at 1000, a request for 4096 bytes reads 44.
  const uint32_t want = uint32_t(std::min<uint64_t>(bytes, end - position_));
  const int32_t n = io_->Read(dst, int32_t(std::min<uint32_t>(want, 0x7FFFFFFF)));
  if (n <= 0) return 0;
  position_ += uint32_t(n);
  return uint32_t(n);
}

uint32_t WaveFile::Write(const void* src, uint32_t bytes) {
  if (openState_ != kModeWrite || !src || bytes > 0x7FFFFFFF) return 0;
  const int32_t n = io_->Write(src, int32_t(bytes));
  if (n <= 0) return 0;
  dataSize_ += uint32_t(n);
  position_ += uint32_t(n);
  return uint32_t(n);
}

uint32_t WaveFile::Seek(const SeekOffset* offset, int origin) {
  if (openState_ == 0) return 0;
  // Write mode reports the current position and never moves.
  if (openState_ == kModeWrite) return position_;
  const WaveFormat* f = format_.Get();
  const int64_t start = data_.dataOffset, end = start + dataSize_;
  int64_t base;
  switch (origin) {
    // Origin 0 is the data start, 1 the current position, 2 the data end; any other fails with 0.
    case 0: base = start; break;
    case 1: base = position_; break;
    case 2: base = end; break;
    default: return 0;
  }
  int64_t bytes = 0;
  if (offset) {
    const int64_t align = f ? f->blockAlign : 0;
    // Frames beyond 2^40 lie past any data either way; held there, frames times the block
    // align cannot overflow.
    const auto held = [](int64_t frames) {
      return std::clamp<int64_t>(frames, -(int64_t(1) << 40), int64_t(1) << 40);
    };
    switch (offset->unit) {
      case kSeekMs:
        // At 44100 Hz, 500 ms gives 22050 frames, times a block align of 4, 88200 bytes.
        bytes = held(int64_t(offset->value) * (f ? f->samplesPerSec : 0) / 1000) * align;
        break;
      // A 32-bit frame count times a 16-bit block align always fits in 64 bits.
      case kSeekFrames: bytes = int64_t(offset->value) * align; break;
      case kSeekBytes: bytes = offset->value; break;
      default: return 0;
    }
  }
  // Positions stay inside the sample data.
  const int64_t target = std::clamp(base + bytes, start, end);
  const int64_t at = io_->Seek(target, SeekFrom::Begin);
  if (at < 0) return 0;
  position_ = uint32_t(at);
  return position_;
}

}  // namespace ostrel
