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
constexpr int kFldFlags = 21;         // bit 0, 2, 6, 7 engine; 3 stem down; 4 stem up; 5 chord head
constexpr int kFldStem = 22;          // i8 stem length, sign = direction
constexpr int kFldPacked = 23;        // u16: four 4-bit fields (8-11 accidental code)
constexpr int kFldAccidentalShift = 25;  // i8 from the engine
constexpr int kFldDisplay = 26;       // u16 display word, bits 13-15 attribute count
// Rest only.
constexpr int kFldRestSymbol = 16;    // bits 6-7 head kind, 0-2 flag count; bit 5 old mark
constexpr int kFldRestNibbles = 17;

// Note flag byte bits.
constexpr uint8_t kNfStemDown = 0x08, kNfStemUp = 0x10, kNfChordHead = 0x20, kNfStemLeft = 0x80;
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

}  // namespace nv
