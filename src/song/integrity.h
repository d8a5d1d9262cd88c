// Integrity of the song in the selected context: the song check, the measure check, the
// repair after a partly read song file, and the event type table they judge records by.
//
//   CheckDataIntegrity     walks voices, measures and bar rings; "" when sound, else the
//                          first fault's text (corrects a too-large measure count on the way)
//   CheckMeasureIntegrity  walks the event records of one measure; 0 sound, 1 faulty
//   RepairSong             rebuilds lost rulermarks, cuts unreachable voices and measures,
//                          re-closes the bar rings; 0 consistent, 1 not (a voice list that
//                          does not close). Voices linked beyond the voice count are kept,
//                          and the ruler is walked for as many bars as the voices hold.
//   LookupEventType        expected size and short name of an event type
//
// Every walk is bounded and every block is size-checked before it is read, so the checks
// are safe on any bytes a song file brought in.
#pragma once

#include <cstdint>
#include <string>

namespace nv {

// Fault texts of the song check.
extern const char kFaultVoiceLock[];        // "Failed Lock of blkVOICEcurrent"
extern const char kFaultPrevVoice[];        // "Invalid Previous Voice"
extern const char kFaultNoRulermark[];      // "No rulermark in measure check"
extern const char kFaultVertical[];         // "Vertical Measure Connection Error"
extern const char kFaultMeasureLock[];      // "Failed Lock of blkMEASUREcurrent"
extern const char kFaultInvalidMeasure[];   // "Invalid Measure"
extern const char kFaultPrevMeasure[];      // "Invalid Previous Measure"
extern const char kFaultRulermarkGone[];    // "Failed because rulermark not there"
extern const char kFaultVoiceLoop[];        // "Measure didn't loop to beginning"

// Caption of the measure check's message boxes, and the line the song check passes.
extern const char kMeasureCheckCaption[];   // "CheckMeasureIntegrity"
constexpr int kSongCheckLine = 586;

std::string CheckDataIntegrity();

// Measure given by block id (its block size bounds the walk). With show set, each fault is
// shown through ShowText as "<caller> : line <line> -- <fault>". A loop measure is judged by
// its template's records. A record of size 0 inside the event count is a fault.
int CheckMeasureIntegrity(uint16_t measureId, bool show, const char* caller, int line);

int RepairSong();

struct EventTypeInfo {
  int size;          // expected record size; a note's is its minimum, 28 + attribute codes
  const char* name;  // short name for diagnostics; nullptr outside 0..29
};
EventTypeInfo LookupEventType(int type);

// Smallest block sizes the walks accept for each object (the links they follow lie inside).
constexpr int kVoiceLinkBytes = 18;      // next, prev, ruler header, measure count, first measure
constexpr int kRulerHeaderBytes = 8;
constexpr int kMeasureBytes = 32;
constexpr int kRulermarkBytes = 33;

}  // namespace nv
