// The records the playback feed works with while it builds one reply.
//
//   FeedEntry        16 bytes, one per outgoing message (working array)
//   NoteReference    measure block id (high 16 bits) and the note's ordinal (low 16 bits,
//                    negated for the note-off); MakeNoteReference / NoteRefMeasure / NoteRefOrdinal
//   Message forms    kFeedSysex, kFeedMeta and the meta types the feed emits
//
// Entries that will carry a handle of a copy (system exclusive, noodle) hold, while they
// sit in the working array, only the song block they were made from: the copy is made when the
// entry is packed, so an entry that is dropped (full array, cancellation) owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

using NoteReference = uint32_t;

inline NoteReference MakeNoteReference(uint16_t measureId, int ordinal) {
  return static_cast<uint32_t>(measureId) << 16 | (static_cast<uint32_t>(ordinal) & 0xFFFFu);
}
inline uint16_t NoteRefMeasure(NoteReference r) {
  return static_cast<uint16_t>(r >> 16);
}
inline int NoteRefOrdinal(NoteReference r) {
  return static_cast<int16_t>(r & 0xFFFFu);
}

// Status bytes of the private forms.
constexpr uint8_t kFeedSysex = 0xF0;
constexpr uint8_t kFeedMeta = 0xFF;
// Meta types (first data byte behind 0xFF).
constexpr uint8_t kMetaText = 0x05, kMetaNoodle = 12, kMetaWave = 13, kMetaWaveTrack = 0x0E,
                  kMetaTempo = 0x51, kMetaTimeSig = 0x58, kMetaSequencer = 0x7F;

#pragma pack(push, 1)
struct FeedEntry {
  int32_t time;          // 0: absolute tick
  uint32_t value;        // 4: bytes 3.. of the message (low byte first), or the NoteReference
  uint16_t track;        // 8: index of the track the message comes from
  uint8_t status;        // 10: MIDI status, or kFeedSysex / kFeedMeta
  uint8_t count;         // 11: data bytes behind the status
  uint8_t data1, data2;  // 12, 13
  uint8_t hasReference;  // 14: 1 for note-on and note-off
  uint8_t source;        // 15: how value is to be turned into bytes at packing (FeedSource)
};
#pragma pack(pop)
static_assert(sizeof(FeedEntry) == 16);
static_assert(offsetof(FeedEntry, value) == 4 && offsetof(FeedEntry, track) == 8);
static_assert(offsetof(FeedEntry, status) == 10 && offsetof(FeedEntry, count) == 11);
static_assert(offsetof(FeedEntry, data1) == 12 && offsetof(FeedEntry, data2) == 13);
static_assert(offsetof(FeedEntry, hasReference) == 14);

// What value holds until packing. kSourceBytes: the message's own bytes. The others name a
// song block from which the packer makes a copy whose handle replaces value.
enum FeedSource : uint8_t {
  kSourceBytes = 0,
  kSourceSysexBlock = 1,   // value: id of the system-exclusive block
  kSourceNoodleEvent = 2,  // value: measure id << 16 | byte offset of the noodle record
};

inline bool IsMetaOf(const FeedEntry& e, uint8_t type) {
  return e.status == kFeedMeta && e.data1 == type;
}
// Tempo and time-signature entries: the song-wide map, not the music of a track.
inline bool IsMapEntry(const FeedEntry& e) {
  return IsMetaOf(e, kMetaTempo) || IsMetaOf(e, kMetaTimeSig);
}
inline bool IsNoteOff(const FeedEntry& e) {
  uint8_t kind = e.status & 0xF0;
  return kind == 0x80 || (kind == 0x90 && e.data2 == 0);
}
inline bool IsNoteMessage(const FeedEntry& e) {
  uint8_t kind = e.status & 0xF0;
  return e.status < 0xF0 && (kind == 0x80 || kind == 0x90);
}

}  // namespace nv
