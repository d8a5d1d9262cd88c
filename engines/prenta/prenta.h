// prenta: the time-correction engine (TC_ functions).
//
// Turns the performed notes of one measure (start and duration in measure ticks, 96 per beat)
// into notes with an exact notated onset and length on the ruler grid. The notation engine
// (hobrin) takes the resulting TcNoteRecord list unchanged.
//
//   TC_InitHeap                 reset the engine (start-up)
//   TC_InitRulerResolution      grid: 384 / ruler resolution, and the triplet-grid flag
//   TC_InitTuningVariables      Note Position, Rest Removal, Note Duration, fourth byte, song flag
//   TC_StartMeasure             begin a measure (TcMeterParams)
//   TC_PutNote                  feed one note event (14 values)
//   TC_PutNextOnset             optional: where the first note after the bar line was played
//   TC_InitVoiceOptions         optional: two voices per staff, grand staff (both on by default)
//   TC_PutStaffLayout           optional, per measure: the track is written on a grand staff
//   TC_PutTempo                 optional, per measure: the tempo, for limits in milliseconds
//   TC_PutPedal                 optional, per measure: where the sustain pedal is held
//   TC_PutArticulation          optional, per measure: how short the player holds notes there
//   TC_PutContextOnset          optional: onsets of the neighbouring measures (how loosely the
//                               player keeps time)
//   TC_ComputeTimeCorrections   snap onsets, decide notated lengths
//   TC_QueryNoteAndTieCount     how many records the measure gives, how many tie over the bar
//   TC_GetTimeCorrectedNotes    copy the records out; result = number written, negative = failure
//
// Every function returns a 16-bit result, 0 for success (TC_GetTimeCorrectedNotes: the count).
// Calls come from one thread. Apart from the settings, a measure's result depends only on what
// is handed in between its TC_StartMeasure and TC_ComputeTimeCorrections: nothing is carried
// from one measure to the next, so a measure gives the same answer whatever was computed
// before it. What the program tells of the measures around it (TC_PutNextOnset,
// TC_PutContextOnset) comes from the performance, never from notation. A tie piece brings the
// written length of its note before the bar line with it (TC_PutNote's fourth value).
#pragma once

#include <cstdint>
#include <cstring>

extern "C" {

// Numerator, denominator, 5, 1.
struct TcMeterParams {
  uint16_t numerator;
  uint16_t denominator;
  uint16_t reserved5;
  uint16_t reserved1;
};
static_assert(sizeof(TcMeterParams) == 8);

// One time-corrected note, 25 bytes. Times are in "units" of 1/1536 whole note from the
// start of the measure (exact for every grid down to 1/96 whole in every metre).
//   0  u16  notated onset
//   2  u16  notated length inside the measure (0 for a hidden note)
//   4  u8   pitch
//   5  u16  byte offset of the source event in the measure block
//   7  u8   flags: TcFlag*
//   8  u8   pass-through: low nibble packed bits 4-7, high nibble packed bits 12-15
//   9  u8   pass-through: low nibble packed bits 0-3, high nibble packed bits 8-11
//  10  u16  performed start, measure ticks
//  12  u16  performed duration, measure ticks
//  14  u8   pass-through event flags: bit 0 flag bit 6, bit 1 flag bit 2, bit 2 flag bit 1
//  15  u8   bit 0: the lower voice of its staff; bit 1: the lower staff of a grand staff;
//           bit 2: the measure is written on a grand staff
//  16..24   zero
struct TcNoteRecord {
  uint8_t bytes[25];
};
static_assert(sizeof(TcNoteRecord) == 25);

// TC_InitVoiceOptions bits.
enum : uint32_t { TcVoicesPerStaff = 1, TcGrandStaff = 2 };

enum : uint8_t {
  TcFlagTieFrom = 0x01,        // continues a note of the previous measure (no new head onset)
  TcFlagTieTo = 0x02,          // sounds on past the bar line
  TcFlagHidden = 0x04,         // played just before the bar line: belongs to the next measure
  TcFlagPartnerHidden = 0x08,  // fed as a tie piece whose partner was hidden
  TcFlagGrace = 0x10,          // a grace note: written before the note at its onset, length 0
};

int16_t TC_InitHeap(void);
int16_t TC_InitRulerResolution(uint32_t ticksPerDivision, uint32_t tripletGrid);
int16_t TC_InitTuningVariables(uint32_t notePosition, uint32_t restRemoval, uint32_t noteDuration,
                               uint32_t fourth, uint32_t songFlag);
int16_t TC_StartMeasure(const TcMeterParams* meter, uint32_t, uint32_t, uint32_t);
// writtenBefore: for a piece at tick 0 that continues a note (hasTieFrom), the written length
// of that note before the bar line in units (1/1536 whole note), 0 when not known; ignored
// for every other note.
int16_t TC_PutNote(uint32_t startTick, uint32_t duration, uint32_t pitch, uint32_t writtenBefore,
                   uint32_t hasTieFrom, uint32_t eventOffset, uint32_t flagBit6, uint32_t flagBit2,
                   uint32_t packed4to7, uint32_t packed12to15, uint32_t partnerHidden,
                   uint32_t flagBit1, uint32_t packed0to3, uint32_t packed8to11);
// Optional, between TC_StartMeasure and TC_ComputeTimeCorrections: the performed onset of
// the first note after this measure's bar line, in ticks after the bar line at this measure's
// 96 per beat (0 when a note sounds on over the bar line). Without it, or with 0xFFFFFFFF,
// the last note of the measure is read as leading into a note on the next downbeat. With it,
// a measure followed by silence may end in a rest.
int16_t TC_PutNextOnset(uint32_t ticksAfterBarLine);
// Which separations the engine makes (TcVoicesPerStaff, TcGrandStaff); both by default.
int16_t TC_InitVoiceOptions(uint32_t options);
// Optional, between TC_StartMeasure and TC_ComputeTimeCorrections: nonzero when the measure's
// track is written on a grand staff (its notes need both clefs); the split between the staves
// is then chosen for the measure. Ignored unless TcGrandStaff is on.
int16_t TC_PutStaffLayout(uint32_t grandStaff);
// Optional, between TC_StartMeasure and TC_ComputeTimeCorrections: the measure's tempo in beats
// (of its denominator) per minute x 10; 120 beats a minute when not told.
int16_t TC_PutTempo(uint32_t tempo10);
// Optional, between TC_StartMeasure and TC_ComputeTimeCorrections: the shortest share of a
// note's written value (percent, 10 to 100) that the player holds it in the passage around the
// measure, as the program reads it from the performance; 0 = not known (Note Duration alone
// decides). Note Duration scales it: its default 65 takes it as told, "Shorten" (100) raises
// it, "Lengthen" (33) lowers it.
int16_t TC_PutArticulation(uint32_t shortestPercent);
// Optional, any number of times between TC_StartMeasure and TC_ComputeTimeCorrections: the
// sustain pedal (controller 64) is held from downTick to upTick (measure ticks; upTick past the
// bar line when it is still held there, 0 downTick when it was held at the bar line). A note
// released while it is held is notated as sounding until it lifts (never past the bar line).
int16_t TC_PutPedal(uint32_t downTick, uint32_t upTick);
// Optional, between TC_StartMeasure and TC_ComputeTimeCorrections, once per performed onset
// of the measures around this one (the program hands those of the two before and the two
// after): barStart is where that measure's bar line lies from this one's in units (1/1536
// whole note; negative before), startTick the onset in that measure's ticks (96 per beat of its
// denominator). They are never notated; they show how far the player's onsets stray from the
// beat, which one measure of a few notes cannot tell, and so how far snapping may reach in a
// measure of one voice; how often this player's beats are triplets; and which beats repeat a
// rhythm of this measure, so that it is read the same way each time. At most 512 are kept,
// those more than eight whole notes away are ignored; a bad denominator or tick is refused.
int16_t TC_PutContextOnset(int32_t barStart, uint32_t startTick, uint32_t denominator);
int16_t TC_ComputeTimeCorrections(void);
int16_t TC_QueryNoteAndTieCount(uint16_t* noteCount, uint16_t* tieCount);
int16_t TC_GetTimeCorrectedNotes(uint32_t count, TcNoteRecord* notes);

}  // extern "C"

namespace prenta {

// Field access of TcNoteRecord (little-endian).
inline uint16_t RecU16(const TcNoteRecord& r, int off) {
  return static_cast<uint16_t>(r.bytes[off] | (r.bytes[off + 1] << 8));
}
inline void SetRecU16(TcNoteRecord& r, int off, uint16_t v) {
  r.bytes[off] = static_cast<uint8_t>(v);
  r.bytes[off + 1] = static_cast<uint8_t>(v >> 8);
}

enum TcOffset {
  kTcOnset = 0, kTcLength = 2, kTcPitch = 4, kTcSource = 5, kTcFlags = 7, kTcPacked47 = 8,
  kTcPacked03 = 9, kTcPlayedStart = 10, kTcPlayedLength = 12, kTcEventBits = 14, kTcVoiceStaff = 15,
};

// Units per whole note; one measure tick is 16 / denominator units.
constexpr int kUnitsPerWhole = 1536;
constexpr int kUnitsPerQuarter = 384;

}  // namespace prenta
