/*
 * Decodes the packed playback records that DM_MidiDataRequest delivers into PlayEvents. A
 * bounds-checked Reader walks the buffer, and each record adds its delta to a running absolute
 * tick. The record's status then chooses channel-message, system-exclusive or meta handling. Sysex
 * records have their named copy read and freed by TakeSysexCopy, and noodle meta records have
 * their handle freed, when memory is given.
 */
#include "corbit/feed_buffer.h"

namespace corbit {
namespace {

// Bounds-checked reader over one buffer; ok turns false for good on the first overrun.
struct Reader {
  const uint8_t* p;
  uint32_t size;
  uint32_t pos = 0;
  bool ok = true;

  // The pos <= size test keeps size - pos from wrapping. The check fails for good once ok is
  // false.
  bool Has(uint32_t n) const { return ok && pos <= size && n <= size - pos; }
  uint8_t U8() {
    if (!Has(1)) { ok = false; return 0; }
    return p[pos++];
  }
  uint16_t U16() {
    // Little-endian, low byte first. An overrun yields zeros and clears ok.
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    uint32_t v = U16();
    return v | (static_cast<uint32_t>(U16()) << 16);
  }
  // Variable-length quantity, at most four bytes (28 bits).
  uint32_t Vlq() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = U8();
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    // A fifth continuation byte would pass 28 bits, so the record counts as damaged. For example,
    // 0x81 0x00 reads as 128.
    ok = false;
    return 0;
  }
};

void TakeSysexCopy(SqHandle handle, uint32_t length, HandleMemory* memory, PlayEvent* ev) {
  // With no memory or a zero handle there is nothing to read or free, and the event's sysex stays
  // empty.
  if (!memory || handle == 0) return;
  uint32_t size = 0;
  const uint8_t* data = memory->Lock(handle, &size);
  if (data) {
    // Copies at most the locked block's size, even when the record claims a longer length.
    uint32_t n = length < size ? length : size;
    if (n > 0) {
      // Sent as a whole message even when the copy lacks its framing bytes.
      if (data[0] != 0xF0) ev->sysex.push_back(0xF0);
      ev->sysex.insert(ev->sysex.end(), data, data + n);
      if (ev->sysex.back() != 0xF7) ev->sysex.push_back(0xF7);
    }
    memory->Unlock(handle);
  }
  // Freed whether or not Lock returned data.
  memory->Free(handle);
}

}  // namespace

bool DecodeFeedBuffer(const uint8_t* buffer, uint32_t bytes, int32_t requestTick,
                      HandleMemory* memory, std::vector<PlayEvent>* out) {
  Reader r{buffer, bytes};
  // Kept in 64 bits so that deltas summing past INT32_MAX are caught below instead of wrapping.
  int64_t tick = requestTick;
  while (r.ok && r.pos < r.size) {
    PlayEvent ev;
    ev.track = r.U16();
    tick += r.Vlq();
    if (r.U8() != 0) return false;  // the separator byte
    uint8_t status = r.U8();
    if (!r.ok) return false;
    if (tick > INT32_MAX) return false;
    ev.tick = static_cast<int32_t>(tick);
    if (status >= 0x80 && status < 0xF0) {
      uint8_t hi = status & 0xF0;
      // Program change and channel pressure carry one data byte, the other channel messages two,
      // each masked to 7 bits.
      int data = (hi == 0xC0 || hi == 0xD0) ? 1 : 2;
      ev.msg[0] = status;
      for (int i = 0; i < data; ++i) ev.msg[1 + i] = r.U8() & 0x7F;
      ev.count = static_cast<uint8_t>(1 + data);
      // Only note-off and note-on carry the u32 NoteReference.
      if (hi == 0x80 || hi == 0x90) {
        ev.hasReference = true;
        ev.reference = r.U32();
      }
    } else if (status == 0xF0) {
      uint32_t length = r.U16();
      SqHandle handle = r.U32();
      if (!r.ok) return false;
      ev.kind = PlayEvent::kSysex;
      TakeSysexCopy(handle, length, memory, &ev);
    } else if (status == 0xFF) {
      uint8_t type = r.U8();
      uint8_t length = r.U8();
      // Checks that the meta payload fits before pointing into it.
      if (!r.Has(length)) return false;
      const uint8_t* d = buffer + r.pos;
      r.pos += length;
      ev.kind = PlayEvent::kOther;
      if (type == 0x51 && length == 3) {
        ev.kind = PlayEvent::kTempo;
        ev.usPerBeat = (uint32_t(d[0]) << 16) | (uint32_t(d[1]) << 8) | d[2];
        // Keeps usPerBeat non-zero.
        if (ev.usPerBeat == 0) ev.usPerBeat = 1;
      } else if (type == 0x58 && length >= 1) {
        ev.kind = PlayEvent::kMeter;
        // A zero numerator becomes 1.
        ev.numerator = d[0] ? d[0] : 1;
      } else if (type == 12 && length == 4 && memory) {
        // A noodle's six data bytes travel as a copy the engine owns; nothing is sent.
        SqHandle h = uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16) |
                     (uint32_t(d[3]) << 24);
        if (h) memory->Free(h);
      }
    } else {
      return false;
    }
    // A data byte or reference read past the end drops the whole record. The records decoded
    // before it stay in out.
    if (!r.ok) return false;
    out->push_back(std::move(ev));
  }
  return r.ok;
}

}  // namespace corbit
