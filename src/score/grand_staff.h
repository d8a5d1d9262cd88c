// Staves and voices of a track's notation.
//
// A track whose notes need both clefs (a piano part: chords, and many notes both below and
// above middle C) is written on a grand staff; time correction chooses the split between the
// staves measure by measure. Transcription stores the voice and the staff of every notated
// note and rest in the layer bits of its event's flag byte: the upper voice of the upper staff
// keeps the ordinary layer (-1), so a track of one voice is stored exactly as before.
#pragma once

#include <cstdint>

#include "score/notation_fields.h"

namespace nv {

// The voice and staff of an event: EventVoiceStaff and StaffClef (notation_fields.h).

// Whether the track (voice block) is written on a grand staff: decided from its sounding notes
// alone (never from notation), so every order of transcription agrees. While a track or song
// pass runs the answer is kept per track.
bool TrackOnGrandStaff(uint16_t voiceId);
// A track or song pass begins: the kept answers are forgotten.
void ForgetGrandStaff();
// Whether a track's drawn notation uses a second staff (some measure stores an item on it).
bool TrackDrawsGrandStaff(uint16_t voiceId);

}  // namespace nv
