// Where transcription writes its results inside note (type 5) and rest (type 4) events, and
// the bits of those fields. Drawing reads the same places.
#pragma once

#include <cstdint>

namespace nv {

// Note and rest: staff position (i16, 0 top line, 5 per step, up positive) and horizontal
// position (i16, tenths of the horizontal unit, set by layout).
constexpr int kFldVertical = 6;
constexpr int kFldHorizontal = 8;
// Note only.
constexpr int kFldFlags = 21;         // bit 0, 2, 6, 7 engine; 1 grace note; 3 stem down; 4 stem up;
                                      // 5 chord head
constexpr int kFldStem = 22;          // i8 stem length, sign = direction
constexpr int kFldPacked = 23;        // u16: four 4-bit fields (8-11 accidental code)
constexpr int kFldAccidentalShift = 25;  // i8 from the engine
constexpr int kFldDisplay = 26;       // u16 display word, bits 13-15 attribute count
// Rest only.
constexpr int kFldRestSymbol = 16;    // bits 6-7 head kind, 0-2 flag count; bit 5 old mark
constexpr int kFldRestNibbles = 17;

// Note flag byte bits.
constexpr uint8_t kNfStemDown = 0x08, kNfStemUp = 0x10, kNfChordHead = 0x20, kNfStemLeft = 0x80;
// A grace note: written before the note at its notated start, it takes no time (length 0) and
// draws its own small stem and flag.
constexpr uint8_t kNfGrace = 0x02;
// Display word bits.
constexpr uint16_t kDwOwnFlags = 0x100, kDwDot = 0x200, kDwDoubleDot = 0x400, kDwDotKind = 0x800,
                   kDwOldMark = 0x1000;
constexpr uint8_t kRestOldMark = 0x20;

// Symbol code of a rest from its length in quarter-note ticks (96 per quarter).
inline uint8_t RestSymbol(int quarterTicks) {
  switch (quarterTicks) {
    case 12: return 0x80 | 3;
    case 24: return 0x80 | 2;
    case 48: return 0x80 | 1;
    case 96: return 0x80;
    case 192: return 0x40;
    case 384: return 0x00;
    default: return 0x80 | 4;
  }
}

// Voice (1 upper, 2 lower) and staff (1 upper, 2 lower of a grand staff) of a note or rest, and
// whether its measure is written on a grand staff, kept in the layer bits of the event's flag
// byte. Layers: 7 (the ordinary layer) upper voice, 1 lower voice of a single staff; on a grand
// staff 4 and 5 the upper and lower voice of the upper staff, 2 and 3 those of the lower staff.
// A track of one voice on one staff is thus stored exactly as the event store makes it.
struct VoiceStaff {
  int voice = 1;
  int staff = 1;
  bool grand = false;
};

inline VoiceStaff EventVoiceStaff(const uint8_t* event) {
  // Layer -> code (bit 0 lower voice, bit 1 lower staff, bit 2 grand staff).
  static const int kCode[8] = {0, 1, 6, 7, 4, 5, 0, 0};
  int code = kCode[(event[1] >> 4) & 7];
  VoiceStaff vs;
  vs.voice = (code & 1) ? 2 : 1;
  vs.staff = (code & 2) ? 2 : 1;
  vs.grand = (code & 4) != 0;
  return vs;
}

// Stores the notation engine's code (bit 0 lower voice, bit 1 lower staff, bit 2 grand staff).
inline void SetEventVoiceStaff(uint8_t* event, int code) {
  static const int kLayer[8] = {7, 1, 2, 3, 4, 5, 2, 3};  // a lower staff is a grand staff's
  event[1] = static_cast<uint8_t>((event[1] & 0x8F) | kLayer[code & 7] << 4);
}

// The clef a staff is read in: the measure's own on a single staff; on a grand staff the upper
// staff in the measure's clef when that is a treble clef, else in the treble clef, the lower
// one in the bass clef (or the measure's own bass clef).
inline int StaffClef(int measureClef, const VoiceStaff& vs) {
  if (!vs.grand && vs.staff == 1) return measureClef;
  bool bass = measureClef == 1 || measureClef == 7 || measureClef == 12;
  if (vs.staff == 2) return bass ? measureClef : 1;
  return bass ? 0 : measureClef;
}

}  // namespace nv
