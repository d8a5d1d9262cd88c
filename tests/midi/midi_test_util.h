// Helpers of the MIDI file tests: a small Standard MIDI File builder and readers of the song
// the import builds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv::miditest {

using Bytes = std::vector<uint8_t>;

// Writes v as a MIDI variable-length number: seven-bit groups, most significant first, with bit 7
// set on every byte but the last. For example, 200 splits into groups 0x48 and 0x01 and is written
// 0x81 0x48; 0 gives the single byte 0x00.
inline void PutVlq(Bytes* b, uint32_t v) {
  uint8_t g[5];
  int n = 0;
  do {
    g[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) b->push_back(static_cast<uint8_t>(g[--n] | 0x80));
  b->push_back(g[0]);
}

// A track chunk's events, added in time order with absolute ticks.
struct Track {
  // Delta-timed event bytes of the chunk; `last` is the absolute tick of the event added last.
  Bytes data;
  uint32_t last = 0;
  Track& At(uint32_t tick, std::initializer_list<uint8_t> bytes) { return Raw(tick, Bytes(bytes)); }
  Track& Raw(uint32_t tick, const Bytes& bytes) {
    // The delta is taken from the previous event, so ticks must be added in non-decreasing order;
    // a tick before `last` would wrap the unsigned subtraction.
    PutVlq(&data, tick - last);
    last = tick;
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Track& Meta(uint32_t tick, uint8_t type, const Bytes& body) {
    // A meta event is FF, its type, the body length as a variable-length number, then the body.
    Bytes b = {0xFF, type};
    PutVlq(&b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return Raw(tick, b);
  }
  Track& Text(uint32_t tick, uint8_t type, const std::string& s) { return Meta(tick, type, Bytes(s.begin(), s.end())); }
  Track& Tempo(uint32_t tick, uint32_t us) {
    // Microseconds per quarter as three big-endian bytes; only the low 24 bits of `us` are kept.
    return Meta(tick, 0x51, {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
  }
  Track& TimeSig(uint32_t tick, int num, int log2den) {
    // Numerator and log2 of the denominator, then the fixed clock fields 24 and 8.
    return Meta(tick, 0x58, {static_cast<uint8_t>(num), static_cast<uint8_t>(log2den), 24, 8});
  }
  Track& Sysex(uint32_t tick, const Bytes& afterF0) {
    // F0, then the length of the bytes that follow it; the caller includes any closing F7 in
    // `afterF0`.
    Bytes b = {0xF0};
    PutVlq(&b, static_cast<uint32_t>(afterF0.size()));
    b.insert(b.end(), afterF0.begin(), afterF0.end());
    return Raw(tick, b);
  }
  // The end of track is never placed before the last event, so its delta cannot wrap.
  Track& End(uint32_t tick) { return Raw(tick < last ? last : tick, {0xFF, 0x2F, 0x00}); }
};

inline Bytes Smf(int format, int division, std::vector<Track> tracks, bool endTracks = true) {
  // Format and track count go in as one byte each behind a zero high byte, so values above 255 do
  // not fit; division is written big-endian.
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0,
             static_cast<uint8_t>(tracks.size()), static_cast<uint8_t>(division >> 8),
             static_cast<uint8_t>(division)};
  for (Track& t : tracks) {
    // The tracks are a by-value copy, so the end of track added here does not change the caller's
    // tracks; the chunk length counts only the event bytes.
    if (endTracks) t.End(t.last);
    uint32_t n = static_cast<uint32_t>(t.data.size());
    Bytes h = {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), t.data.begin(), t.data.end());
  }
  return f;
}

// The event records of a measure, as pointers into the block (valid until the next allocation).
inline std::vector<const EventHead*> Events(uint16_t measureId) {
  std::vector<const EventHead*> out;
  const uint8_t* base = BLK_Ptr(measureId);
  // An empty list when the block pointer is null.
  if (!base) return out;
  auto* m = reinterpret_cast<const MeasureHeader*>(base);
  // Walks the records from kFirstEventOffset while a whole head still fits in `bytesUsed`; each
  // record's `cb` is its full size.
  for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= m->bytesUsed;) {
    auto* h = reinterpret_cast<const EventHead*>(base + off);
    // A size smaller than a head would not move the walk forward, so the walk stops there.
    if (h->cb < sizeof(EventHead)) break;
    out.push_back(h);
    off += h->cb;
  }
  return out;
}

inline uint16_t Measure(int voice, int bar) {
  uint16_t id = 0;
  // Returns 0 unless MeasureByVoiceBar sets the id.
  MeasureByVoiceBar(voice, bar, &id);
  return id;
}

inline std::vector<const NoteEvent*> Notes(uint16_t measureId) {
  std::vector<const NoteEvent*> out;
  for (const EventHead* h : Events(measureId))
    if (h->type == kEvNote) out.push_back(reinterpret_cast<const NoteEvent*>(h));
  return out;
}

inline std::vector<uint8_t> Attrs(const NoteEvent* n) {
  // Copies the note's NoteAttrCount(n) attribute bytes.
  return std::vector<uint8_t>(n->attrs, n->attrs + NoteAttrCount(n));
}

}  // namespace nv::miditest
