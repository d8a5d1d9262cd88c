// Portable RIFF chunk access. Offsets are kept in 64 bits so that damaged sizes near 4 GiB
// cannot wrap; every header read is checked against the bytes actually present.
#include "ostrel32/riff_io.h"

#include <cstring>

namespace ostrel {
namespace {

// Offsets above 0x7FFFFFFF are refused so the cast to long cannot go negative. A refused or failed
// seek reads or writes 0 bytes.
class StdioFile : public ByteFile {
 public:
  explicit StdioFile(std::FILE* f) : f_(f) {}
  ~StdioFile() override { Close(); }
  size_t ReadAt(uint64_t offset, void* dst, size_t bytes) override {
    if (!f_ || offset > 0x7FFFFFFF || std::fseek(f_, long(offset), SEEK_SET) != 0) return 0;
    return std::fread(dst, 1, bytes, f_);
  }
  size_t WriteAt(uint64_t offset, const void* src, size_t bytes) override {
    if (!f_ || offset > 0x7FFFFFFF || std::fseek(f_, long(offset), SEEK_SET) != 0) return 0;
    return std::fwrite(src, 1, bytes, f_);
  }
  // Size moves the stream position, which is harmless because every ReadAt and WriteAt seeks
  // first.
  uint64_t Size() override {
    if (!f_ || std::fseek(f_, 0, SEEK_END) != 0) return 0;
    const long n = std::ftell(f_);
    return n < 0 ? 0 : uint64_t(n);
  }
  bool Close() override {
    if (!f_) return true;
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_;
};

class MemoryFile : public ByteFile {
 public:
  // The vector is shared with MemoryFiles, so writes land in the stored bytes.
  MemoryFile(std::shared_ptr<std::vector<uint8_t>> bytes, bool writable)
      : bytes_(std::move(bytes)), writable_(writable) {}
  size_t ReadAt(uint64_t offset, void* dst, size_t bytes) override {
    if (offset >= bytes_->size()) return 0;
    const size_t n = std::min<uint64_t>(bytes, bytes_->size() - offset);
    std::memcpy(dst, bytes_->data() + offset, n);
    return n;
  }
  size_t WriteAt(uint64_t offset, const void* src, size_t bytes) override {
    // Writes at offsets past 1 GiB are refused. Writing beyond the end zero-fills the gap, e.g. 4
    // bytes at offset 20 of a 10-byte file give size 24 with zeros at 10 to 19.
    if (!writable_ || offset > (1u << 30)) return 0;
    if (bytes_->size() < offset + bytes) bytes_->resize(offset + bytes);
    std::memcpy(bytes_->data() + offset, src, bytes);
    return bytes;
  }
  uint64_t Size() override { return bytes_->size(); }
  bool Close() override { return true; }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  bool writable_;
};

class ViewFile : public ByteFile {
 public:
  // The caller must keep the data alive while the view is open. Writes always return 0.
  ViewFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t ReadAt(uint64_t offset, void* dst, size_t bytes) override {
    if (offset >= size_) return 0;
    const size_t n = std::min<uint64_t>(bytes, size_ - offset);
    std::memcpy(dst, data_ + offset, n);
    return n;
  }
  size_t WriteAt(uint64_t, const void*, size_t) override { return 0; }
  uint64_t Size() override { return size_; }
  bool Close() override { return true; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

void MemoryFiles::Put(const std::string& name, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any entry of that name. A file already open keeps the vector it shares.
  files_[name] = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

bool MemoryFiles::Get(const std::string& name, std::vector<uint8_t>* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  *out = *it->second;
  return true;
}

bool MemoryFiles::Has(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.count(name) != 0;
}

void MemoryFiles::Remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.erase(name);
}

std::shared_ptr<std::vector<uint8_t>> MemoryFiles::Share(const std::string& name, bool create) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(name);
  // Creating always installs a fresh empty vector, which truncates an existing entry. Without
  // create, a missing name yields nullptr.
  if (create) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    files_[name] = bytes;
    return bytes;
  }
  return it == files_.end() ? nullptr : it->second;
}

bool RiffChunkIo::Exists(const std::string& name) {
  if (memory_ && memory_->Has(name)) return true;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool RiffChunkIo::Open(const std::string& name, bool create) {
  Close();
  // With memory files given, every created file lives in memory, and a name already stored there
  // opens from memory. Anything else goes to disk, where "w+b" truncates.
  if (memory_ && (create || memory_->Has(name))) {
    auto bytes = memory_->Share(name, create);
    if (!bytes) return false;
    file_ = std::make_unique<MemoryFile>(std::move(bytes), create);
  } else {
    std::FILE* f = std::fopen(name.c_str(), create ? "w+b" : "rb");
    if (!f) return false;
    file_ = std::make_unique<StdioFile>(f);
  }
  writable_ = create;
  pos_ = 0;
  return true;
}

bool RiffChunkIo::OpenBytes(const uint8_t* data, size_t size) {
  Close();
  file_ = std::make_unique<ViewFile>(data, size);
  writable_ = false;
  pos_ = 0;
  return true;
}

bool RiffChunkIo::Close() {
  if (!file_) return true;
  const bool ok = file_->Close();
  file_.reset();
  pos_ = 0;
  return ok;
}

int32_t RiffChunkIo::Read(void* dst, int32_t bytes) {
  if (!file_ || bytes < 0) return -1;
  const size_t n = file_->ReadAt(pos_, dst, size_t(bytes));
  // The position advances by the bytes actually read. A short read near the end returns fewer
  // bytes, not -1.
  pos_ += n;
  return int32_t(n);
}

int32_t RiffChunkIo::Write(const void* src, int32_t bytes) {
  if (!file_ || !writable_ || bytes < 0) return -1;
  const size_t n = file_->WriteAt(pos_, src, size_t(bytes));
  pos_ += n;
  // A partial write still moves the position but reports -1.
  return n == size_t(bytes) ? bytes : -1;
}

int64_t RiffChunkIo::Seek(int64_t offset, SeekFrom from) {
  if (!file_) return -1;
  int64_t base = 0;
  if (from == SeekFrom::Current) base = int64_t(pos_);
  if (from == SeekFrom::End) base = int64_t(file_->Size());
  const int64_t target = base + offset;
  // The target must lie in 0 to 0xFFFFFFFF, and seeking past the end is allowed. For example,
  // Seek(-200, Current) at 100 gives -1 and leaves pos_ unchanged.
  if (target < 0 || target > 0xFFFFFFFFll) return -1;
  pos_ = uint64_t(target);
  return target;
}

bool RiffChunkIo::ReadU32(uint32_t* v) {
  uint8_t b[4];
  if (Read(b, 4) != 4) return false;
  *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool RiffChunkIo::WriteU32At(uint64_t offset, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  // Writes at an absolute offset without moving pos_.
  return file_->WriteAt(offset, b, 4) == 4;
}

bool RiffChunkIo::DescendInto(ChunkInfo* ck, const ChunkInfo* parent, Descend how) {
  if (!file_) return false;
  // A RIFF or LIST parent's data begins at its form type, and its size counts that field, so this
  // bound is the end of its data.
  const uint64_t end = parent ? uint64_t(parent->dataOffset) + parent->size : UINT64_MAX;
  const uint64_t fileSize = file_->Size();
  // A header needs 8 bytes inside both the parent and the file.
  while (pos_ + 8 <= end && pos_ + 8 <= fileSize) {
    uint32_t id, size;
    if (!ReadU32(&id) || !ReadU32(&size)) return false;
    const uint64_t dataOffset = pos_;
    const bool isList = id == kIdRiff || id == FourCC('L', 'I', 'S', 'T');
    uint32_t form = 0;
    if (isList && !ReadU32(&form)) return false;
    const bool match = how == Descend::FindRiff ? (id == kIdRiff && form == ck->formType)
                                                : id == ck->id;
    if (match) {
      ck->id = id;
      ck->size = size;
      ck->formType = form;
      // For a RIFF or LIST chunk this is the offset of its form type, while pos_ already stands
      // behind that field.
      ck->dataOffset = uint32_t(dataOffset);
      ck->flags = 0;
      return true;
    }
    // Not this one: step over its data and the pad byte of an odd size.
    pos_ = dataOffset + size + (size & 1);
  }
  return false;
}

bool RiffChunkIo::Ascend(ChunkInfo* ck) {
  if (!file_) return false;
  if (ck->flags & kChunkDirty) {
    if (!writable_ || pos_ < ck->dataOffset) return false;
    // The size is how far writing got past the data start. For example, data at 44 and pos_ 51
    // give size 7, a pad byte at 51, and pos_ 52.
    const uint64_t size = pos_ - ck->dataOffset;
    if (size > 0xFFFFFFFFull) return false;
    ck->size = uint32_t(size);
    // The size field sits in the 4 bytes before the data.
    if (!WriteU32At(uint64_t(ck->dataOffset) - 4, ck->size)) return false;
    if (ck->size & 1) {
      const uint8_t pad = 0;
      if (file_->WriteAt(uint64_t(ck->dataOffset) + ck->size, &pad, 1) != 1) return false;
    }
    ck->flags &= ~kChunkDirty;
  }
  pos_ = uint64_t(ck->dataOffset) + ck->size + (ck->size & 1);
  return true;
}

bool RiffChunkIo::CreateChunk(ChunkInfo* ck, bool riff) {
  if (!file_ || !writable_) return false;
  const uint32_t id = riff ? kIdRiff : ck->id;
  const uint64_t start = pos_;
  // ck->size is a placeholder that Ascend overwrites.
  if (!WriteU32At(start, id) || !WriteU32At(start + 4, ck->size)) return false;
  pos_ = start + 8;
  if (riff) {
    if (!WriteU32At(pos_, ck->formType)) return false;
    pos_ += 4;
  }
  ck->id = id;
  // For RIFF the data starts at the form type, so Ascend's size includes those 4 bytes.
  ck->dataOffset = uint32_t(start + 8);
  ck->flags = kChunkDirty;
  return true;
}

}  // namespace ostrel
