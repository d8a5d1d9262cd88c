// hobrin: the notation engine (NT_ functions).
//
// Takes the time-corrected notes of one measure (prenta's TcNoteRecord list) and notates them:
// chords, rests filling every gap, notes and rests split into written values that show the
// metre with ties between the pieces, triplet groups, stems, flags and beams, the staff
// position of every head and the accidentals of the key.
//
//   NT_InitPageMetrics            page metrics (fifteen 16-bit values), start-up
//   NT_StartMeasure               begin a measure (NtMeasureParams)
//   NT_PutNoteList                the time-corrected notes and the ruler division in ticks
//   NT_NotateMeasure              run the stages
//   NT_QueryChordNoteAndTieCount  sizes of the answer
//   NT_GetNotatedChordList        copy chords and notes out, in chord order
//
// Every function returns a 16-bit result, 0 for success. Calls come from one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prenta/prenta.h"

extern "C" {

struct NtPageMetrics {
  uint16_t values[15];
};
static_assert(sizeof(NtPageMetrics) == 30);

// 89 bytes, packed, little-endian.
#pragma pack(push, 1)
struct NtMeasureParams {
  uint8_t keyCode;          // 0: 13 = no sharps or flats, 13 - sharps (+18 minor)
  uint16_t staffCount;      // 1: 32
  uint16_t perStaff[32];    // 3: all 1
  uint32_t one1;            // 67
  uint32_t one2;            // 71
  uint16_t numerator;       // 75
  uint16_t denominator;     // 77
  uint16_t five;            // 79
  uint16_t one3;            // 81
  uint8_t clefCode;         // 83: 0 treble, 1 bass, 6 treble 8va, 7 bass 8vb, 9 treble
  uint8_t keyChange;        // 84: measure flag bit 4
  uint32_t songFlag;        // 85
};
#pragma pack(pop)
static_assert(sizeof(NtMeasureParams) == 89);
static_assert(offsetof(NtMeasureParams, staffCount) == 1);
static_assert(offsetof(NtMeasureParams, perStaff) == 3);
static_assert(offsetof(NtMeasureParams, one1) == 67);
static_assert(offsetof(NtMeasureParams, one2) == 71);
static_assert(offsetof(NtMeasureParams, numerator) == 75);
static_assert(offsetof(NtMeasureParams, denominator) == 77);
static_assert(offsetof(NtMeasureParams, five) == 79);
static_assert(offsetof(NtMeasureParams, one3) == 81);
static_assert(offsetof(NtMeasureParams, clefCode) == 83);
static_assert(offsetof(NtMeasureParams, keyChange) == 84);
static_assert(offsetof(NtMeasureParams, songFlag) == 85);

// One notated note or rest, 48 bytes; fields at the offsets of NtOffset below.
struct NtNoteRecord {
  uint8_t bytes[48];
};
static_assert(sizeof(NtNoteRecord) == 48);

// One chord, 14 bytes: 0 u16 notated start (1/256 beat), 2 u16 notated duration, 4 u8 number
// of records, 5 u8 1 for a rest, 6 u16 index of its first note record, 8 i8 stem direction,
// 10 low nibble beams/flags to the left (a), 11 low nibble beams to the right (b).
struct NtChordRecord {
  uint8_t bytes[14];
};
static_assert(sizeof(NtChordRecord) == 14);

int16_t NT_InitPageMetrics(const NtPageMetrics* metrics);
int16_t NT_StartMeasure(const NtMeasureParams* params, uint32_t);
int16_t NT_PutNoteList(const TcNoteRecord* notes, uint32_t count, uint32_t ticksPerDivision);
int16_t NT_NotateMeasure(void);
int16_t NT_QueryChordNoteAndTieCount(uint16_t* chordCount, uint16_t* noteCount,
                                     uint16_t* tieCount);
int16_t NT_GetNotatedChordList(NtChordRecord* chords, NtNoteRecord* notes, uint32_t noteCapacity,
                               uint32_t chordCapacity, uint16_t* chordCount, uint16_t* noteCount);

}  // extern "C"

namespace hobrin {

// Offsets in NtNoteRecord.
enum NtOffset {
  kNtStemDirection = 0,   // i16: negative stem down, positive up, 0 none
  kNtVertical = 2,        // i16: staff position, 0 top line, 5 per step, up positive
  kNtWrittenValue = 4,    // u8: 0 whole, 1 half, 2 quarter, 3 eighth, 4 16th, 5 32nd, 6 64th
  kNtChordStart = 5,      // u32: nonzero opens the next chord
  kNtDots = 9,            // u8: 0, 1 or 2 dots
  kNtPacked03 = 10,       // u8 low nibble: packed bits 0-3 (the written value code)
  kNtAccidental = 13,     // u16 low nibble: packed bits 8-11: 0 bb, 1 b, 2 natural, 3 #, 4 x, 15 none
  kNtIsRest = 15,         // bit 0
  kNtAccidentalShift = 16,  // i8: accidental offset, tenths of a horizontal unit
  kNtStemBits = 19,       // bit 1 stem up, bit 2 stem down
  kNtStartTick = 24,      // u16: start tick of a new item
  kNtRestTicks = 26,      // u16: duration of a rest, ticks
  kNtNotatedStart = 28,   // u16: 1/256 beat, 65535 none
  kNtNotatedLength = 30,  // u16: 1/256 beat, 65535 none
  kNtPitch = 32,          // u8
  kNtTuplet = 33,         // u8 low nibble: packed bits 4-7: 3 in a triplet, 2 in a duplet
  kNtTupletPlace = 34,    // u8: packed bits 12-15: the item's index in its tuplet group
  kNtEventBits = 35,      // bit 0 flag bit 6, bit 1 attribute 21, bit 3 flag 0x800, bit 4 flag bit 2,
                          // bit 5 a grace note
  kNtSource = 36,         // u32: low 16 bits source event offset, 0 for a created item
  kNtTies = 40,           // bits 1-2 tie from previous, bits 3-4 tie to next
  kNtStemKind = 41,       // bit 0 no stem, 1 keep default length, 2 stem left, 3 flags, 4 beamed
  kNtSharedStem = 43,     // bit 0: the stem continues to the following notes of the chord
  kNtVoiceStaff = 44,     // u8: bit 0 the lower voice of its staff, bit 1 the lower staff,
                          // bit 2 the measure is written on a grand staff
  kNtHeadKind = 47,       // bit 0: hollow head (half and longer)
};

inline uint16_t NtU16(const NtNoteRecord& r, int off) {
  return static_cast<uint16_t>(r.bytes[off] | (r.bytes[off + 1] << 8));
}
inline int16_t NtI16(const NtNoteRecord& r, int off) { return static_cast<int16_t>(NtU16(r, off)); }

enum : uint8_t { kNtTieFromBits = 0x06, kNtTieToBits = 0x18 };

// NtMeasureParams with the fixed values filled in (32, all 1, 1, 1, 5, 1).
inline NtMeasureParams MakeMeasureParams(int keyCode, int numerator, int denominator, int clef,
                                         bool keyChange, uint32_t songFlag) {
  NtMeasureParams p{};
  p.keyCode = static_cast<uint8_t>(keyCode);
  p.staffCount = 32;
  for (int i = 0; i < 32; ++i) p.perStaff[i] = 1;  // packed: assigned, never referenced
  p.one1 = 1;
  p.one2 = 1;
  p.numerator = static_cast<uint16_t>(numerator);
  p.denominator = static_cast<uint16_t>(denominator);
  p.five = 5;
  p.one3 = 1;
  p.clefCode = static_cast<uint8_t>(clef);
  p.keyChange = keyChange ? 1 : 0;
  p.songFlag = songFlag;
  return p;
}

}  // namespace hobrin
