// The replies of the playback feed as their receivers see them.
//
//   TransferAlloc / TransferPtr / TransferFree   the movable blocks handed over (reply buffers
//                    and the copies named inside them); SetTransferMemory replaces them
//   FeedRecord, FeedReader    walk a packed reply record by record (engine or file form)
//   CopyHandleOf              the handle of a copy a record carries (0 when none)
//   ReleaseFeedReply          what a receiver does when done: free every copy, then the block
//   OwnedFeedReply            the same, tied to a scope (tests, tools, the file writer)
//
// Engine form of a record: u16 track, delta (variable-length), 0, status, data bytes, and for
// note-on/note-off a u32 NoteReference. File form: delta (in the file's time base), status,
// data bytes. Data byte counts: 1 for 0xC0/0xD0, 2 for other channel messages, 6 for 0xF0,
// 2 + length for 0xFF (type, length, data).
//
// Records that carry a copy the receiver frees (4-byte handle behind type and length):
//   F0 lenLo lenHi h h h h   a copy of the whole message, 0xF0 first, len bytes
//   FF 0C 04 h h h h         noodle: a copy of the event's 6 data bytes (12, sub-type,
//                            u16 data block id, u16 data length)
// Records that name things without owning them:
//   FF 0D 04 w w w w         wave start, engine form: the wave library's handle of the wave
//   FF 0D 04 b b l l         wave start, file form: u16 name text block id, u16 name length
//   FF 05 04 b b l l         text (file form only): u16 text block id, u16 text length
#pragma once

#include <cstddef>
#include <cstdint>

#include "sequencer/feed_entry.h"

namespace nv {

struct TransferMemory {
  uint32_t (*alloc)(uint32_t size);   // zero-filled; 0 on failure
  uint8_t* (*ptr)(uint32_t handle);   // nullptr for 0 or a dead handle
  void (*release)(uint32_t handle);   // 0 ignored
  uint32_t (*size)(uint32_t handle);  // bytes of a live block, 0 otherwise
};
// nullptr: the movable memory table of the song store.
void SetTransferMemory(const TransferMemory* memory);
uint32_t TransferAlloc(uint32_t size);
uint8_t* TransferPtr(uint32_t handle);
void TransferFree(uint32_t handle);
uint32_t TransferSize(uint32_t handle);

struct FeedRecord {
  int32_t time;    // request time + the deltas so far (file form: in file ticks)
  uint16_t track;  // engine form only
  uint8_t status;
  uint8_t count;
  uint8_t data[8];  // data bytes (at most 8 are kept; meta data beyond is skipped)
  bool hasReference;
  NoteReference ref;
};

class FeedReader {
 public:
  FeedReader(const uint8_t* bytes, size_t length, bool engineForm, int32_t startTime)
      : p_(bytes), n_(length), engine_(engineForm), time_(startTime) {}
  // The next record; false at the end or on malformed bytes (then ok() is false).
  bool Next(FeedRecord* out);
  bool ok() const { return ok_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t off_ = 0;
  bool engine_;
  bool ok_ = true;
  int32_t time_;
};

// Handle of the copy a record carries, 0 when it carries none.
uint32_t CopyHandleOf(const FeedRecord& r);

// Frees every copy named in a reply, then the reply block itself.
void ReleaseFeedReply(uint32_t buffer, uint16_t bytes, bool engineForm);

class OwnedFeedReply {
 public:
  OwnedFeedReply() = default;
  OwnedFeedReply(uint32_t buffer, uint16_t bytes, bool engineForm)
      : buffer_(buffer), bytes_(bytes), engine_(engineForm) {}
  ~OwnedFeedReply() { Reset(); }
  OwnedFeedReply(const OwnedFeedReply&) = delete;
  OwnedFeedReply& operator=(const OwnedFeedReply&) = delete;
  OwnedFeedReply(OwnedFeedReply&& o) noexcept { *this = static_cast<OwnedFeedReply&&>(o); }
  OwnedFeedReply& operator=(OwnedFeedReply&& o) noexcept {
    if (this != &o) {
      Reset();
      buffer_ = o.buffer_, bytes_ = o.bytes_, engine_ = o.engine_;
      o.buffer_ = 0, o.bytes_ = 0;
    }
    return *this;
  }
  void Reset() {
    if (buffer_) ReleaseFeedReply(buffer_, bytes_, engine_);
    buffer_ = 0, bytes_ = 0;
  }
  uint32_t buffer() const { return buffer_; }
  uint16_t bytes() const { return bytes_; }
  const uint8_t* data() const { return buffer_ ? TransferPtr(buffer_) : nullptr; }
  FeedReader Reader(int32_t startTime) const {
    return FeedReader(data(), bytes_, engine_, startTime);
  }

 private:
  uint32_t buffer_ = 0;
  uint16_t bytes_ = 0;
  bool engine_ = true;
};

}  // namespace nv
