// Helpers shared by the transcription files (not part of the interface).
#pragma once

#include <cstdint>

namespace nv {

// Removes the event at off from the measure (bytes used and count go down). 0 ok.
int DeleteEventAt(uint16_t measureId, uint16_t off);
// Adds an attribute code to the note at off, using a spare byte or growing the event (and the
// block) by one; *grew = 1 when it grew. 0 ok, 1 when the block cannot grow.
int AddNoteAttr(uint16_t measureId, uint16_t off, uint8_t code, int* grew);
// Removes an attribute code; the event keeps its size.
void RemoveNoteAttr(uint16_t measureId, uint16_t off, uint8_t code);
void ResetPassState();

// The bar's rulermark: the kind-1 member of a measure's vertical ring (0 when none).
uint16_t BarMarkOf(uint16_t measureId);
// Whether measure `after` stands in a later bar than `before`: false where a voice's chain
// wraps round from its last measure to its first, or a bar cannot be found.
bool BarFollows(uint16_t before, uint16_t after);
// The measure before / after in the voice, 0 at the voice's first / last measure.
uint16_t PreviousMeasure(uint16_t measureId);
uint16_t NextMeasure(uint16_t measureId);

// Signed 16-bit fields of an event (little-endian).
inline int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
inline void Set16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace nv
