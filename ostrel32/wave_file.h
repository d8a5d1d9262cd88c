// WaveFile: one RIFF WAVE file, read a buffer at a time or written as the record file.
//
//   SetFileName       stores the name; in read mode validates the file and loads its format
//   Open / Close      by mode: 1 reads, 2 creates for writing, 3 always fails; Close patches
//                     the chunk sizes of a written file
//   Read / Write      sample data only, never past the end of the data chunk
//   Seek              milliseconds, frames or bytes from the start, end or current position
//   GetDataSize, GetPosition, DataStart
#pragma once

#include <memory>
#include <string>

#include "ostrel32/endpoint.h"
#include "ostrel32/riff_io.h"

namespace ostrel {

enum : int32_t { kSeekMs = 1, kSeekFrames = 2, kSeekBytes = 4 };
struct SeekOffset {
  int32_t unit;
  int32_t value;
};

// Format chunks longer than this are refused: no real format needs more.
constexpr uint32_t kMaxFormatChunk = 0x10000;

class WaveFile : public WaveEndpoint {
 public:
  explicit WaveFile(std::unique_ptr<ChunkIo> io, int32_t mode = kModeRead);
  ~WaveFile() override;

  bool IsFormatSupported(const WaveFormat*) override { return true; }
  bool SetFormat(const WaveFormat* format) override;
  bool Open() override;
  bool Close() override;

  // Bytes read (0 on error or at the end of the data).
  virtual uint32_t Read(void* dst, uint32_t bytes);
  // Bytes written (0 on error).
  virtual uint32_t Write(const void* src, uint32_t bytes);
  virtual const char* GetFileName() const { return name_.empty() ? nullptr : name_.c_str(); }
  // Empty or nullptr stores none. In read mode a named file is opened and closed at once;
  // returns whether that succeeded (always true otherwise).
  virtual bool SetFileName(const char* name);
  virtual bool CanOpen();
  // New absolute position, or 0 on failure. Not open: fails; write mode: succeeds, no move.
  virtual uint32_t Seek(const SeekOffset* offset, int origin);
  // Read mode: the data chunk's size, but never more than the file holds behind its start.
  virtual uint32_t GetDataSize() const { return dataSize_; }
  virtual uint32_t GetPosition() const { return position_; }
  virtual bool OpenForReading();
  virtual bool CreateForWriting();
  virtual bool OpenThirdMode() { return false; }

  uint32_t DataStart() const { return data_.dataOffset; }
  ChunkIo* Io() { return io_.get(); }

 private:
  void Fail();
  bool ApplyAutoBuffer();

  std::unique_ptr<ChunkIo> io_;
  std::string name_;
  uint32_t position_ = 0;
  ChunkInfo riff_, fmt_, data_;
  uint32_t dataSize_ = 0;
};

}  // namespace ostrel
