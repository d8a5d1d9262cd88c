// RIFF access through the system's buffered multimedia file I/O.
#include <algorithm>
#include <vector>

#include "ostrel32/win/win_platform.h"

namespace ostrel {
namespace {

MMCKINFO ToMm(const ChunkInfo& c) {
  MMCKINFO m{};
  m.ckid = c.id;
  m.cksize = c.size;
  m.fccType = c.formType;
  m.dwDataOffset = c.dataOffset;
  m.dwFlags = c.flags;
  return m;
}

void FromMm(const MMCKINFO& m, ChunkInfo* c) {
  c->id = m.ckid;
  c->size = m.cksize;
  c->formType = m.fccType;
  c->dataOffset = m.dwDataOffset;
  c->flags = m.dwFlags;
}

// mmioOpen takes a writable name: the existence check writes the fully qualified path back
// into it, which for a relative or non-normalised name is longer than the name. The buffer
// leaves room for the longest directory in front of the name.
HMMIO OpenName(const std::string& name, DWORD flags) {
  std::vector<char> buf(name.size() + 2 * MAX_PATH + 2, '\0');
  std::copy(name.begin(), name.end(), buf.begin());
  return mmioOpenA(buf.data(), nullptr, flags);
}

}  // namespace

static_assert(MMIO_DIRTY == kChunkDirty);

bool MmioChunkIo::Exists(const std::string& name) {
  // With the existence flag mmioOpen opens nothing: its result is only true or false.
  return !name.empty() && OpenName(name, MMIO_EXIST) != nullptr;
}

bool MmioChunkIo::Open(const std::string& name, bool create) {
  Close();
  handle_ = OpenName(name, create ? (MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF)
                                  : (MMIO_READ | MMIO_ALLOCBUF));
  return handle_ != nullptr;
}

bool MmioChunkIo::Close() {
  if (!handle_) return true;
  const bool ok = mmioClose(handle_, 0) == 0;
  handle_ = nullptr;
  return ok;
}

int32_t MmioChunkIo::Read(void* dst, int32_t bytes) {
  return handle_ ? mmioRead(handle_, static_cast<HPSTR>(dst), bytes) : -1;
}

int32_t MmioChunkIo::Write(const void* src, int32_t bytes) {
  return handle_ ? mmioWrite(handle_, static_cast<const char*>(src), bytes) : -1;
}

int64_t MmioChunkIo::Seek(int64_t offset, SeekFrom from) {
  if (!handle_ || offset < INT32_MIN || offset > INT32_MAX) return -1;
  const int origin = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  return mmioSeek(handle_, LONG(offset), origin);
}

bool MmioChunkIo::DescendInto(ChunkInfo* ck, const ChunkInfo* parent, Descend how) {
  if (!handle_) return false;
  MMCKINFO m = ToMm(*ck), p{};
  if (parent) p = ToMm(*parent);
  const UINT flags = how == Descend::FindRiff ? MMIO_FINDRIFF : MMIO_FINDCHUNK;
  if (mmioDescend(handle_, &m, parent ? &p : nullptr, flags) != 0) return false;
  FromMm(m, ck);
  return true;
}

bool MmioChunkIo::Ascend(ChunkInfo* ck) {
  if (!handle_) return false;
  MMCKINFO m = ToMm(*ck);
  if (mmioAscend(handle_, &m, 0) != 0) return false;
  FromMm(m, ck);
  return true;
}

bool MmioChunkIo::CreateChunk(ChunkInfo* ck, bool riff) {
  if (!handle_) return false;
  MMCKINFO m = ToMm(*ck);
  if (mmioCreateChunk(handle_, &m, riff ? MMIO_CREATERIFF : 0) != 0) return false;
  FromMm(m, ck);
  return true;
}

bool MmioChunkIo::SetBuffer(uint32_t bytes) {
  return handle_ && mmioSetBuffer(handle_, nullptr, LONG(bytes), 0) == 0;
}

}  // namespace ostrel
