// Block layouts of the song structure (all packed, little-endian, alignment 1):
//
//   VoiceBlock        49 bytes, one per track, circular list by next/prev
//   RulerHeader       shared by the voices on one ruler: reference count, first rulermark
//   MeasureHeader     32-byte head of a measure (kind 0) or loop measure (kind 2);
//                     event records follow at offset 32
//   RulermarkHeader   the same 32 bytes read as a rulermark (kind 1), plus the tempo-change
//                     count at 32; division entries and tempo changes follow at 33
//   TimeSigRecord     5-byte time-signature record named by a rulermark
//   LayoutElement     146-byte element of the layout list
//   LayoutRecord      22-byte layout record named by a voice
//
// Time: 96 ticks per beat of the denominator; a bar of n/d lasts n * 96 ticks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

constexpr int kTicksPerBeat = 96;
constexpr uint8_t kKindMeasure = 0, kKindRulermark = 1, kKindLoopMeasure = 2;
constexpr uint8_t kNotSetU8 = 128;   // program, channel, pan, port
constexpr int8_t kNotSetI8 = -128;   // volume, reverb, chorus, octave transposition
constexpr uint8_t kVelocityScaleNotSet = 255;
constexpr uint8_t kNoLoop = 128;
constexpr int kMeasureHeaderSize = 32;
constexpr int kRulermarkFixedSize = 33;
constexpr int kTempoChangeSize = 5;
constexpr int kDivisionEntrySize = 4;
constexpr int16_t kDefaultTempo = 1200;  // 120 BPM x 10

// Measure flag bits (MeasureHeader::flags).
constexpr uint8_t kMeasTranscribed = 0x01, kMeasRetranscribe2 = 0x04, kMeasHasNote = 0x08,
                  kMeasKeyChange = 0x10, kMeasFirstOpt5 = 0x20, kMeasFirstOpt6 = 0x40,
                  kMeasRetranscribe7 = 0x80;
// Rulermark byte 30.
constexpr uint8_t kMarkSigChange = 0x01, kMarkTempoAtStart = 0x02;

#pragma pack(push, 1)
struct VoiceBlock {
  uint16_t next;            // 0: circular
  uint16_t prev;            // 2
  uint16_t nameText;        // 4: zero-terminated text block, 0 = none
  uint16_t field6;          // 6: 0 in a new voice
  uint16_t rulerHeader;     // 8
  uint32_t measureCount;    // 10
  uint16_t firstMeasure;    // 14: 0 = none
  uint16_t layoutRecord;    // 16
  int8_t chorus;            // 18: -128 not set
  int8_t reverb;            // 19
  uint8_t playState;        // 20: 0 normal, 1 record, 2 solo, 3 muted, 4 empty, 7 muted
  uint8_t port;             // 21: 128 not set
  uint8_t channel;          // 22: 1..16, 128 not set
  uint8_t pan;              // 23
  uint8_t program;          // 24
  int8_t octave;            // 25
  uint8_t importFlags;      // 26: bit 0 lyric not attached on import
  int8_t volume;            // 27
  uint8_t velocityScale;    // 28: 255 not set
  uint8_t flags;            // 29: bit 3 bank MSB only, bit 2 melodic
  uint8_t loopByte;         // 30: 128 = no loop
  uint8_t r31[2];
  uint16_t loopField;       // 33
  uint32_t field35;         // 35
  uint32_t field39;         // 39
  uint32_t field43;         // 43: -1 in a new voice
  uint16_t bank;            // 47: low 7 bits controller 32, next 7 controller 0
};

struct RulerHeader {
  uint16_t refCount;        // 0: voices sharing this ruler
  uint8_t r2[4];
  uint16_t firstRulermark;  // 6
};

struct MeasureHeader {
  uint8_t kind;             // 0: 0 measure, 1 rulermark, 2 loop measure
  uint8_t numerator;        // 1
  uint16_t up;              // 2: previous member of the bar's vertical ring
  uint16_t down;            // 4: next member of the ring
  uint16_t prev;            // 6: previous measure in the voice
  uint16_t next;            // 8: next measure (circular)
  uint16_t bytesUsed;       // 10: 32 + sizes of the events
  uint32_t leftEdge;        // 12: thousandths of an inch
  uint32_t header92;        // 16: song header offset 92 at creation
  uint32_t rightEdge;       // 20
  uint8_t byte24;           // 24: 4 at creation (loop measure: u16 template id at 24..25)
  uint8_t byte25;
  uint8_t widthUnits;       // 26
  uint8_t flags;            // 27
  uint8_t key;              // 28: 13 - sharps (major), 31 - sharps (minor)
  uint8_t clef;             // 29: 0 treble, 1 bass, 6 treble 8va, 7 bass 8vb
  uint16_t eventCount;      // 30
};

struct RulermarkHeader {
  uint8_t kind;             // 0: 1
  uint8_t numerator;        // 1
  uint16_t up;              // 2
  uint16_t down;            // 4
  uint16_t prev;            // 6
  uint16_t next;            // 8: circular
  uint16_t timeSig;         // 10: time-signature record, freed with the mark
  uint32_t leftEdge;        // 12
  uint32_t field16;         // 16
  uint32_t rightEdge;       // 20
  uint32_t startTick;       // 24: bar start from the song start
  int16_t tempo;            // 28: BPM x 10 at the bar start
  uint8_t sigBits;          // 30: bits 4..7 denominator - 1, bit 0 sig change, bit 1 tempo
  uint8_t divisionsPerBeat; // 31
  uint8_t tempoChanges;     // 32
};

struct TempoChange {
  int16_t tick;             // from the bar start
  uint16_t tempo;           // BPM x 10
  uint8_t extra;
};

struct TimeSigRecord {
  uint8_t one;              // 0: 1
  uint16_t flags;           // 1: bits 0, 1 display options
  uint8_t numerator;        // 3
  uint8_t denominator;      // 4
};

struct LayoutElement {
  uint8_t r0[2];
  uint16_t next;            // 2: circular
  uint8_t r4[4];
  uint16_t recordCount;     // 8
  uint16_t recordList;      // 10: block of recordCount u16 layout-record ids
  uint8_t r12[6];
  uint16_t further;         // 18
  uint8_t r20[126];
};

struct LayoutRecord {
  uint16_t value0;          // 0: given at creation
  uint16_t value2;          // 2: given at creation
  uint8_t r4[4];
  uint32_t value8;          // 8: -1
  uint16_t setting169;      // 12: header A offset 169
  uint16_t setting171;      // 14: header A offset 171
  uint16_t rulerHeader;     // 16: owning ruler header
  uint16_t one;             // 18: 1
  uint8_t r20[2];
};
#pragma pack(pop)

static_assert(sizeof(VoiceBlock) == 49);
static_assert(offsetof(VoiceBlock, nameText) == 4 && offsetof(VoiceBlock, field6) == 6);
static_assert(offsetof(VoiceBlock, rulerHeader) == 8 && offsetof(VoiceBlock, measureCount) == 10);
static_assert(offsetof(VoiceBlock, firstMeasure) == 14 && offsetof(VoiceBlock, layoutRecord) == 16);
static_assert(offsetof(VoiceBlock, chorus) == 18 && offsetof(VoiceBlock, reverb) == 19);
static_assert(offsetof(VoiceBlock, playState) == 20 && offsetof(VoiceBlock, port) == 21);
static_assert(offsetof(VoiceBlock, channel) == 22 && offsetof(VoiceBlock, pan) == 23);
static_assert(offsetof(VoiceBlock, program) == 24 && offsetof(VoiceBlock, octave) == 25);
static_assert(offsetof(VoiceBlock, importFlags) == 26 && offsetof(VoiceBlock, volume) == 27);
static_assert(offsetof(VoiceBlock, velocityScale) == 28 && offsetof(VoiceBlock, flags) == 29);
static_assert(offsetof(VoiceBlock, loopByte) == 30 && offsetof(VoiceBlock, loopField) == 33);
static_assert(offsetof(VoiceBlock, field35) == 35 && offsetof(VoiceBlock, field39) == 39);
static_assert(offsetof(VoiceBlock, field43) == 43 && offsetof(VoiceBlock, bank) == 47);
static_assert(sizeof(RulerHeader) == 8 && offsetof(RulerHeader, firstRulermark) == 6);
static_assert(sizeof(MeasureHeader) == kMeasureHeaderSize);
static_assert(offsetof(MeasureHeader, up) == 2 && offsetof(MeasureHeader, down) == 4);
static_assert(offsetof(MeasureHeader, prev) == 6 && offsetof(MeasureHeader, next) == 8);
static_assert(offsetof(MeasureHeader, bytesUsed) == 10 && offsetof(MeasureHeader, leftEdge) == 12);
static_assert(offsetof(MeasureHeader, header92) == 16 && offsetof(MeasureHeader, rightEdge) == 20);
static_assert(offsetof(MeasureHeader, byte24) == 24 && offsetof(MeasureHeader, widthUnits) == 26);
static_assert(offsetof(MeasureHeader, flags) == 27 && offsetof(MeasureHeader, key) == 28);
static_assert(offsetof(MeasureHeader, clef) == 29 && offsetof(MeasureHeader, eventCount) == 30);
static_assert(sizeof(RulermarkHeader) == kRulermarkFixedSize);
static_assert(offsetof(RulermarkHeader, timeSig) == 10 && offsetof(RulermarkHeader, startTick) == 24);
static_assert(offsetof(RulermarkHeader, tempo) == 28 && offsetof(RulermarkHeader, sigBits) == 30);
static_assert(offsetof(RulermarkHeader, divisionsPerBeat) == 31);
static_assert(offsetof(RulermarkHeader, tempoChanges) == 32);
static_assert(sizeof(TempoChange) == kTempoChangeSize);
static_assert(sizeof(TimeSigRecord) == 5 && offsetof(TimeSigRecord, numerator) == 3);
static_assert(offsetof(TimeSigRecord, denominator) == 4);
static_assert(sizeof(LayoutElement) == 146 && offsetof(LayoutElement, next) == 2);
static_assert(offsetof(LayoutElement, recordCount) == 8 && offsetof(LayoutElement, recordList) == 10);
static_assert(offsetof(LayoutElement, further) == 18);
static_assert(sizeof(LayoutRecord) == 22 && offsetof(LayoutRecord, value8) == 8);
static_assert(offsetof(LayoutRecord, setting169) == 12 && offsetof(LayoutRecord, rulerHeader) == 16);
static_assert(offsetof(LayoutRecord, one) == 18);

// Loop measure: u16 id of the template measure at offset 24.
inline uint16_t LoopTemplateId(const MeasureHeader* m) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m) + 24;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Rulermark denominator from bits 4..7 of byte 30.
inline int RulermarkDenominator(const RulermarkHeader* r) { return (r->sigBits >> 4) + 1; }
// Bar length in ticks for numerator n (whatever the denominator).
inline uint32_t BarTicks(int numerator) { return static_cast<uint32_t>(numerator) * kTicksPerBeat; }
// Ticks at 384 per quarter of a bar of n/den.
inline uint32_t BarTicks384(int numerator, int den) { return static_cast<uint32_t>(numerator) * 1536 / den; }
// Size of a rulermark block for its numerator, divisions per beat and tempo changes.
inline int RulermarkSize(int numerator, int divisionsPerBeat, int tempoChanges) {
  return kRulermarkFixedSize + numerator * divisionsPerBeat * kDivisionEntrySize +
         tempoChanges * kTempoChangeSize;
}
// The first tempo change record behind a rulermark's division entries.
inline TempoChange* RulermarkTempoChanges(RulermarkHeader* r) {
  return reinterpret_cast<TempoChange*>(reinterpret_cast<uint8_t*>(r) + kRulermarkFixedSize +
                                        r->numerator * r->divisionsPerBeat * kDivisionEntrySize);
}

}  // namespace nv
