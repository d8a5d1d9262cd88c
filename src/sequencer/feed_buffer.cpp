// Reply blocks of the feed: transfer memory, record reader, release of copies.
#include "sequencer/feed_buffer.h"

#include <cstring>

#include "song/movable_memory.h"

namespace nv {

namespace {
uint32_t MovableAlloc(uint32_t size) {
  return MovAlloc(size);
}
// Whole blocks, also past 64 KB: index from the block's first byte.
uint8_t* MovablePtr(uint32_t handle) {
  return handle ? MovPtr(MovAddress(handle)) : nullptr;
}
void MovableFree(uint32_t handle) {
  MovFree(handle);
}
uint32_t MovableSize(uint32_t handle) {
  return MovSize(handle);
}

const TransferMemory kMovable = {MovableAlloc, MovablePtr, MovableFree, MovableSize};
const TransferMemory* g_memory = &kMovable;
}  // namespace

void SetTransferMemory(const TransferMemory* memory) {
  g_memory = memory ? memory : &kMovable;
}
uint32_t TransferAlloc(uint32_t size) {
  return g_memory->alloc(size);
}
uint8_t* TransferPtr(uint32_t handle) {
  return g_memory->ptr(handle);
}
void TransferFree(uint32_t handle) {
  if (handle) g_memory->release(handle);
}
uint32_t TransferSize(uint32_t handle) {
  return handle ? g_memory->size(handle) : 0;
}

// Once a record fails to parse, ok_ stays false and each later call returns false at once. Engine
// form reads a little-endian u16 track first, and after the delta a byte that must be zero.
bool FeedReader::Next(FeedRecord* out) {
  if (!ok_ || off_ >= n_) return false;
  auto fail = [&] {
    ok_ = false;
    return false;
  };
  FeedRecord r{};
  if (engine_) {
    if (n_ - off_ < 2) return fail();
    r.track = static_cast<uint16_t>(p_[off_] | p_[off_ + 1] << 8);
    off_ += 2;
  }
  uint32_t delta = 0;
  // The delta is a big-endian variable-length number of at most four bytes, seven bits each, with
  // the top bit set on every byte but the last. For example, 0x81 0x00 gives 128.
  for (int i = 0;; ++i) {
    if (off_ >= n_ || i == 4) return fail();
    uint8_t b = p_[off_++];
    delta = delta << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  if (engine_) {
    if (off_ >= n_ || p_[off_] != 0) return fail();
    ++off_;
  }
  if (off_ >= n_) return fail();
  r.status = p_[off_++];
  size_t count;
  if (r.status == kFeedMeta) {
    if (n_ - off_ < 2) return fail();
    // A meta record's data is its type, its length byte and that many bytes. For example, FF 51 03
    // gives 5.
    count = 2u + p_[off_ + 1];
  } else if (r.status == kFeedSysex) {
    count = 6;
  } else if (r.status >= 0x80 && r.status < 0xF0) {
    uint8_t kind = r.status & 0xF0;
    count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
  } else {
    return fail();
  }
  if (n_ - off_ < count) return fail();
  r.count = static_cast<uint8_t>(count);
  // At most 8 data bytes are kept in the record, but off_ still moves past all of them.
  std::memcpy(r.data, p_ + off_, count < sizeof(r.data) ? count : sizeof(r.data));
  off_ += count;
  uint8_t kind = r.status & 0xF0;
  // In engine form, only note-on and note-off carry the 4-byte NoteReference behind their data.
  if (engine_ && r.status < 0xF0 && (kind == 0x80 || kind == 0x90)) {
    if (n_ - off_ < 4) return fail();
    std::memcpy(&r.ref, p_ + off_, 4);
    r.hasReference = true;
    off_ += 4;
  }
  // Times add up from the start time given to the reader.
  time_ += static_cast<int32_t>(delta);
  r.time = time_;
  *out = r;
  return true;
}

uint32_t CopyHandleOf(const FeedRecord& r) {
  uint32_t h = 0;
  // Both kinds of copy-carrying record keep their handle in data bytes 2 to 5.
  if (r.status == kFeedSysex && r.count == 6) {
    std::memcpy(&h, r.data + 2, 4);
  } else if (r.status == kFeedMeta && r.count == 6 && r.data[1] == 4 && r.data[0] == kMetaNoodle) {
    std::memcpy(&h, r.data + 2, 4);
  }
  return h;
}

void ReleaseFeedReply(uint32_t buffer, uint16_t bytes, bool engineForm) {
  if (!buffer) return;
  if (const uint8_t* p = TransferPtr(buffer)) {
    FeedReader reader(p, bytes, engineForm, 0);
    FeedRecord r;
    while (reader.Next(&r)) TransferFree(CopyHandleOf(r));
  }
  // The block itself is freed last, because the reader reads the copy handles out of it.
  TransferFree(buffer);
}

}  // namespace nv
