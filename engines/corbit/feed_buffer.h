// Reading the packed playback buffers that DM_MidiDataRequest hands to the engine.
//
//   PlayEvent        one decoded record: absolute tick, track, message bytes, note reference,
//                    and for meta records the tempo or meter it carries
//   DecodeFeedBuffer turns one buffer into PlayEvents; safe on any bytes (a damaged record
//                    ends the decoding, what came before it is kept)
//
// System-exclusive and noodle copies named by a record are read (sysex) and freed here, so
// no handle outlives the call.
#pragma once

#include <cstdint>
#include <vector>

#include "corbit/backend.h"

namespace corbit {

struct PlayEvent {
  enum Kind : uint8_t { kMessage, kSysex, kTempo, kMeter, kOther };
  int32_t tick = 0;
  uint16_t track = 0;
  Kind kind = kMessage;
  uint8_t count = 0;          // message bytes in msg (status included)
  uint8_t msg[3] = {0, 0, 0};
  bool hasReference = false;
  uint32_t reference = 0;     // NoteReference
  uint32_t usPerBeat = 0;     // kTempo
  uint8_t numerator = 0;      // kMeter
  std::vector<uint8_t> sysex; // kSysex: F0 ... F7
};

// Appends the records of buffer (bytes long, first record relative to requestTick) to out.
// Returns false when a record was damaged (decoding stopped there).
bool DecodeFeedBuffer(const uint8_t* buffer, uint32_t bytes, int32_t requestTick,
                      HandleMemory* memory, std::vector<PlayEvent>* out);

}  // namespace corbit
