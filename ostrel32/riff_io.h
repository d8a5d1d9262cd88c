// Chunked RIFF file access, in the shape of the system's buffered multimedia file calls.
//
//   FourCC, ChunkInfo        chunk identifiers and descriptors (id, size, form type, offset)
//   ChunkIo                  open, read, write, seek, descend, ascend, create chunk, buffer;
//                            the Windows build implements it with mmio, everything else with
//                            RiffChunkIo below
//   RiffChunkIo              portable implementation over a ByteFile (disk or memory)
//   ByteFile, StdioFile, MemoryFile    random-access byte stores
//   MemoryFiles              named in-memory files (tests, benchmarks, fuzzing)
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kIdRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kIdWave = FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kIdFmt = FourCC('f', 'm', 't', ' ');
constexpr uint32_t kIdData = FourCC('d', 'a', 't', 'a');

struct ChunkInfo {
  uint32_t id = 0;
  uint32_t size = 0;
  uint32_t formType = 0;
  uint32_t dataOffset = 0;  // file offset of the chunk's data (of the form type for RIFF)
  uint32_t flags = 0;       // kChunkDirty: sizes are written at ascend
};
constexpr uint32_t kChunkDirty = 0x10000000;  // the system's MMIO_DIRTY

enum class SeekFrom { Begin = 0, Current = 1, End = 2 };
enum class Descend { FindChunk, FindRiff };

class ChunkIo {
 public:
  virtual ~ChunkIo() = default;
  // True when the named file exists and can be opened for reading.
  virtual bool Exists(const std::string& name) = 0;
  // Opens for reading, or creates (truncating) for reading and writing.
  virtual bool Open(const std::string& name, bool create) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // Bytes read or written, -1 on error.
  virtual int32_t Read(void* dst, int32_t bytes) = 0;
  virtual int32_t Write(const void* src, int32_t bytes) = 0;
  // New absolute position, -1 on error.
  virtual int64_t Seek(int64_t offset, SeekFrom from) = 0;
  // Searches forward from the current position for a chunk (id in ck->id) or a RIFF chunk
  // (form type in ck->formType), within parent when given; leaves the position at its data.
  virtual bool DescendInto(ChunkInfo* ck, const ChunkInfo* parent, Descend how) = 0;
  // Leaves the chunk: patches its size when dirty, pads to even, moves behind it.
  virtual bool Ascend(ChunkInfo* ck) = 0;
  // Writes a chunk header at the current position (riff: "RIFF" + size + form type).
  virtual bool CreateChunk(ChunkInfo* ck, bool riff) = 0;
  // Sets the I/O buffer size (the portable version keeps its own buffering).
  virtual bool SetBuffer(uint32_t bytes) = 0;
};

class ByteFile {
 public:
  virtual ~ByteFile() = default;
  virtual size_t ReadAt(uint64_t offset, void* dst, size_t bytes) = 0;
  virtual size_t WriteAt(uint64_t offset, const void* src, size_t bytes) = 0;
  virtual uint64_t Size() = 0;
  virtual bool Close() = 0;
};

// In-memory files by name. A file written through it replaces the stored bytes at close.
class MemoryFiles {
 public:
  void Put(const std::string& name, std::vector<uint8_t> bytes);
  bool Get(const std::string& name, std::vector<uint8_t>* out) const;
  bool Has(const std::string& name) const;
  void Remove(const std::string& name);
  std::shared_ptr<std::vector<uint8_t>> Share(const std::string& name, bool create);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
};

class RiffChunkIo : public ChunkIo {
 public:
  // With memory files, names found there (or created while it is given) live in memory.
  explicit RiffChunkIo(MemoryFiles* memory = nullptr) : memory_(memory) {}
  ~RiffChunkIo() override { Close(); }
  bool Exists(const std::string& name) override;
  bool Open(const std::string& name, bool create) override;
  bool Close() override;
  bool IsOpen() const override { return file_ != nullptr; }
  int32_t Read(void* dst, int32_t bytes) override;
  int32_t Write(const void* src, int32_t bytes) override;
  int64_t Seek(int64_t offset, SeekFrom from) override;
  bool DescendInto(ChunkInfo* ck, const ChunkInfo* parent, Descend how) override;
  bool Ascend(ChunkInfo* ck) override;
  bool CreateChunk(ChunkInfo* ck, bool riff) override;
  bool SetBuffer(uint32_t) override { return file_ != nullptr; }

  // Opens a read-only view of bytes the caller keeps alive (fuzzing).
  bool OpenBytes(const uint8_t* data, size_t size);

 private:
  bool ReadU32(uint32_t* v);
  bool WriteU32At(uint64_t offset, uint32_t v);

  MemoryFiles* memory_;
  std::unique_ptr<ByteFile> file_;
  uint64_t pos_ = 0;
  bool writable_ = false;
};

}  // namespace ostrel
