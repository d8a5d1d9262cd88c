// Event records: the packed records inside a measure, behind its 32-byte header.
//
//   EventHead and one struct per record kind (packed, little-endian, static_asserts below)
//   EventRecordSize / EventShortName / EventSizeValid    the type table
//   MakeNote, MakeRest                                   fill a record, caller inserts it
//   InsertEvent, EnsureRoom                              the placing rule every editor uses
//   MakeProgramChange ... MakePhraseMark                 fill and insert, 0 / 1
//   NumberPhraseMarks                                    renumber a voice's phrase marks
//   FirstNoteOrRest, NextNoteOrRest, FindEvent,
//   MeasureHasOnlyRests, MeasureHasWave                  walk helpers
//   SetEventHooks                                        note and wave bookkeeping hooks
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

enum EventType : int16_t {
  kEvClef = 0, kEvKey = 1, kEvProgram = 2, kEvController = 3, kEvRest = 4, kEvNote = 5,
  kEvText = 6, kEvMark7 = 7, kEvMark8 = 8, kEvChanAftertouch = 9, kEvKeyAftertouch = 10,
  kEvPitchBend = 11, kEvMark12 = 12, kEvMark25 = 25, kEvSysex = 26, kEvWave = 27,
  kEvNoodle = 28, kEvPhraseMark = 29
};
constexpr int kEventTypeCount = 30;

// Flag bits of the common head.
constexpr uint8_t kEvfNew = 0x01, kEvfBit1 = 0x02, kEvfBit2 = 0x04, kEvfNoteOrWave = 0x08,
                  kEvfLayerMask = 0x70, kEvfBit7 = 0x80;
constexpr int kEvfLayerShift = 4;

// Insertion modes (the layer argument of InsertEvent).
constexpr int kLayerOrdinary = -1, kInsertOverwrite = -2, kInsertAfter = -3;
constexpr int kBulkSlack = 200;
constexpr uint16_t kInsertOk = 0;           // InsertEvent success (0 as i16)
constexpr uint16_t kInsertFailed = 0xFFFF;  // InsertEvent failure (-1 as i16)
constexpr uint16_t kMsgLoopMeasure = 65462;  // "A virtual loop measure may not be edited."

// Note attribute codes with a meaning for the store.
constexpr uint8_t kAttrTiesOut = 0, kAttrTiedIn = 1, kAttrLate = 21;

#pragma pack(push, 1)
struct EventHead {
  uint8_t cb;      // 0: record size
  uint8_t flags;   // 1
  int16_t type;    // 2
  uint16_t time;   // 4: ticks from the measure start
};

struct NotationMark {  // types 0, 1, 7, 8, 12..25: 11 bytes, carried unchanged
  EventHead h;
  uint8_t data[5];
};

struct ChannelEvent {  // types 2, 9 (12 bytes) and 3, 10, 11 (13 bytes)
  EventHead h;
  uint8_t r6[4];
  uint8_t channel;     // 10: 1..16
  uint8_t data1;       // 11
  uint8_t data2;       // 12: 13-byte kinds only
};

struct RestEvent {
  EventHead h;
  uint16_t five6;      // 6: 5
  uint16_t five8;      // 8: 5
  uint16_t duration10; // 10
  uint16_t duration12; // 12
  uint16_t duration;   // 14
  uint8_t flags16;     // 16
  uint8_t flags17;     // 17
};

struct NoteEvent {
  EventHead h;          // time = performed start
  uint8_t r6[4];
  uint16_t notatedStart;    // 10
  uint16_t notatedDuration; // 12
  uint16_t duration;        // 14: performed
  uint8_t pitch;            // 16
  uint8_t notationFlags;    // 17
  uint8_t velocity;         // 18
  uint8_t offVelocity;      // 19: 64 when not known
  uint8_t channel;          // 20: 1..16
  uint8_t flags21;          // 21
  uint8_t r22;
  uint16_t notation;        // 23: four 4-bit groups
  uint8_t r25;
  uint16_t attrBits;        // 26: bits 13..15 attribute-code count
  uint8_t attrs[2];         // 28..: attribute codes (a made note has room for two)
};

struct TextEvent {
  EventHead h;
  uint16_t zero6;      // 6
  uint16_t zero8;      // 8
  uint8_t kind;        // 10: 1 = lyric syllable
  uint8_t textFlags;   // 11
  int16_t minus12;     // 12: -1
  int16_t minus14;     // 14: -1
  uint16_t textBlock;  // 16: zero-terminated string
  uint16_t length;     // 18
  uint16_t zero20;     // 20
};

struct SysexEvent {
  EventHead h;
  uint8_t r6[4];
  uint16_t dataBlock;  // 10: see SysexBlockHeader
};

struct SysexBlockHeader {
  uint16_t length;     // 0: bytes after 0xF0, plus 1
  uint16_t one;        // 2
  uint16_t zero;       // 4
  uint8_t status;      // 6: 0xF0, then length - 1 bytes
};

struct WaveEvent {
  EventHead h;
  uint16_t zero6;      // 6
  uint16_t zero8;      // 8
  uint16_t nameBlock;  // 10: text block with the file name
  uint16_t nameLength; // 12
  uint16_t zero14;     // 14
  uint8_t r16[2];
};

struct NoodleEvent {
  EventHead h;
  uint8_t r6[4];
  uint8_t twelve;      // 10: 12
  uint8_t subType;     // 11
  uint16_t dataBlock;  // 12
  uint16_t length;     // 14
};

struct PhraseMarkEvent {
  EventHead h;
  uint8_t r6[4];
  uint8_t markKind;    // 10: 0 start, 1 end
  uint8_t byte11;      // 11: given at creation
  uint16_t sequence;   // 12
  uint8_t r14[4];
};
#pragma pack(pop)

static_assert(sizeof(EventHead) == 6 && offsetof(EventHead, type) == 2 && offsetof(EventHead, time) == 4);
static_assert(sizeof(NotationMark) == 11);
static_assert(sizeof(ChannelEvent) == 13 && offsetof(ChannelEvent, channel) == 10);
static_assert(offsetof(ChannelEvent, data1) == 11 && offsetof(ChannelEvent, data2) == 12);
static_assert(sizeof(RestEvent) == 18 && offsetof(RestEvent, five6) == 6);
static_assert(offsetof(RestEvent, duration10) == 10 && offsetof(RestEvent, duration) == 14);
static_assert(offsetof(RestEvent, flags16) == 16 && offsetof(RestEvent, flags17) == 17);
static_assert(sizeof(NoteEvent) == 30 && offsetof(NoteEvent, notatedStart) == 10);
static_assert(offsetof(NoteEvent, notatedDuration) == 12 && offsetof(NoteEvent, duration) == 14);
static_assert(offsetof(NoteEvent, pitch) == 16 && offsetof(NoteEvent, notationFlags) == 17);
static_assert(offsetof(NoteEvent, velocity) == 18 && offsetof(NoteEvent, offVelocity) == 19);
static_assert(offsetof(NoteEvent, channel) == 20 && offsetof(NoteEvent, flags21) == 21);
static_assert(offsetof(NoteEvent, notation) == 23 && offsetof(NoteEvent, attrBits) == 26);
static_assert(offsetof(NoteEvent, attrs) == 28);
static_assert(sizeof(TextEvent) == 22 && offsetof(TextEvent, kind) == 10);
static_assert(offsetof(TextEvent, minus12) == 12 && offsetof(TextEvent, textBlock) == 16);
static_assert(offsetof(TextEvent, length) == 18 && offsetof(TextEvent, zero20) == 20);
static_assert(sizeof(SysexEvent) == 12 && offsetof(SysexEvent, dataBlock) == 10);
static_assert(sizeof(SysexBlockHeader) == 7 && offsetof(SysexBlockHeader, status) == 6);
static_assert(sizeof(WaveEvent) == 18 && offsetof(WaveEvent, nameBlock) == 10);
static_assert(offsetof(WaveEvent, nameLength) == 12 && offsetof(WaveEvent, zero14) == 14);
static_assert(sizeof(NoodleEvent) == 16 && offsetof(NoodleEvent, subType) == 11);
static_assert(offsetof(NoodleEvent, dataBlock) == 12 && offsetof(NoodleEvent, length) == 14);
static_assert(sizeof(PhraseMarkEvent) == 18 && offsetof(PhraseMarkEvent, markKind) == 10);
static_assert(offsetof(PhraseMarkEvent, sequence) == 12);

// The type table. EventRecordSize: the size of a type (a note's minimum, 28), 0 when invalid.
int EventRecordSize(int type);
const char* EventShortName(int type);  // "n", "r", ...; "?" when invalid
// Whether a record of this type may have this size (a note: at least 28 + attribute count).
bool EventSizeValid(const uint8_t* record);

// Layer (-4..3) of a record; attribute-code count of a note.
inline int EventLayer(const EventHead* e) {
  int v = (e->flags & kEvfLayerMask) >> kEvfLayerShift;
  return v >= 4 ? v - 8 : v;
}
inline int NoteAttrCount(const NoteEvent* n) { return n->attrBits >> 13; }
// Whether a note (of at least 28 bytes) carries an attribute code.
bool NoteHasAttr(const NoteEvent* n, uint8_t code);

// Events of a measure start here; a measure's records end at bytesUsed.
constexpr int kFirstEventOffset = 32;

// Fills a 30-byte note (channel 0..15 stored plus 1); the caller inserts it.
void MakeNote(NoteEvent* out, int pitch, int channel, uint16_t start, uint16_t duration,
              int onVelocity, int offVelocity);
// Fills an 18-byte rest of beats x 96 ticks at time 0.
void MakeRest(RestEvent* out, int beats);

// Places a record in a measure. layerOrMode: L >= 0 a layer, kLayerOrdinary (-1),
// kInsertOverwrite (-2, over the record at byte offset timeOrOffset), kInsertAfter (-3,
// behind the record at byte offset timeOrOffset). Bulk grows with kBulkSlack of slack.
// Returns kInsertOk (0) on success and kInsertFailed (65535, -1 as a signed 16-bit value) on
// failure, so that callers may read the result as signed whatever the size of the measure;
// placedAt, when given, receives the byte offset of the new record (it may pass 32767).
// The record's flags are updated in place (layer bits, bit 7).
uint16_t InsertEvent(uint16_t measureId, uint16_t timeOrOffset, uint8_t* record, bool bulk,
                     int layerOrMode, uint16_t* placedAt = nullptr);

// Grows block id to needed + slack bytes when it is smaller than needed. 0 ok, 1 failure.
int EnsureRoom(uint16_t id, int needed, int slack);

// Fill-and-insert makers; channel is 0..15; 0 on success, 1 on failure.
int MakeProgramChange(uint16_t measureId, uint16_t time, int channel, int program);
int MakeController(uint16_t measureId, uint16_t time, int channel, int controller, int value);
int MakePitchBend(uint16_t measureId, uint16_t time, int channel, int value14);
int MakeKeyAftertouch(uint16_t measureId, uint16_t time, int channel, int key, int pressure);
int MakeChannelAftertouch(uint16_t measureId, uint16_t time, int channel, int pressure);
// bytes: the message after 0xF0 (normally ending in 0xF7), n of them.
int MakeSysex(uint16_t measureId, uint16_t time, const uint8_t* bytes, int n);
int MakeText(uint16_t measureId, uint16_t time, const char* text, int kind);
int MakeWave(uint16_t measureId, uint16_t time, const char* fileName);
int MakeNoodle(uint16_t measureId, uint16_t time, int subType, const uint8_t* data, int n);
// Inserts a phrase mark and renumbers the phrase marks of voiceId (0: no renumbering).
int MakePhraseMark(uint16_t measureId, uint16_t time, int markKind, int byte11,
                   uint16_t voiceId);
// Numbers phrase starts and ends of a voice separately 1, 2, 3 ... in song order and sets
// flag bit 2 of every measure visited. 0, or 1 on a broken walk.
int NumberPhraseMarks(uint16_t voiceId);

// Walk helpers. Offsets are byte offsets in the measure; 0 means none.
uint16_t FirstNoteOrRest(uint16_t measureId);
uint16_t NextNoteOrRest(uint16_t measureId, uint16_t offset);
// First record of type at or after offset; notes also by pitch and start, rests by start
// (pitch/start -1 = any).
uint16_t FindEvent(uint16_t measureId, uint16_t offset, int type, int pitch, int start);
bool MeasureHasOnlyRests(uint16_t measureId);
bool MeasureHasWave(uint16_t measureId);
// Offset of the record after the one at offset (0 at the end or on a bad record).
uint16_t NextEventOffset(uint16_t measureId, uint16_t offset);
// Whether the records that the measure's event count names end where its bytes used do:
// records behind the count are not examined by the song check, and a record inserted in front
// of them would bring them into the count unexamined. Such a measure takes no new record
// (InsertEvent fails) and transcription leaves it as it is.
bool RecordsAddUp(uint16_t measureId);

// Releases the blocks a measure's events own (texts, sysex, wave names, noodle data).
void FreeEventBlocks(uint16_t measureId);

// Bookkeeping hooks: after a note is inserted (tie/notation work of transcription), after a
// wave-file start is inserted (register with the wave library). nullptr = none.
struct EventHooks {
  void (*noteInserted)(uint16_t measureId, uint16_t offset) = nullptr;
  void (*waveInserted)(uint16_t measureId, uint16_t offset) = nullptr;
};
void SetEventHooks(const EventHooks& hooks);
// The hooks set now (a part that sets one hook keeps the others).
const EventHooks& CurrentEventHooks();

}  // namespace nv
