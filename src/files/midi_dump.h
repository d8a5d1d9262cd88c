// A Standard MIDI File as a flat list of timed events, and its text form (norvane-cli
// midi-dump, round-trip checks).
//
//   ReadMidiDump     every event of every track chunk, with absolute tick and track index
//   FormatMidiDump   the text form below
//   RescaleDump      the same events on another time base (ticks x to / from, rounded)
//
// Text form: a head line, then one line per event, then one line per track that did not
// end with FF 2F:
//   # format F tracks N division D
//   TICK TRACK STATUS DATA...        all numbers of the event in hex, two digits a byte
//   # track T: STATE at byte B       STATE is "no end of track" or "malformed event"
// TICK is the absolute time in file ticks (decimal), TRACK the chunk index from 0
// (decimal). STATUS is the full status byte (running status resolved). DATA is: for a
// channel event its data bytes; for a meta event (FF) the meta type and then its data
// (the length is not shown); for a system-exclusive event (F0, F7) the bytes behind the
// length. Example: "0 1 FF 03 50 69 61 6E 6F" is a track name "Piano" in track 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/smf_reader.h"

namespace nv {

struct MidiDumpEvent {
  uint32_t tick = 0;
  int track = 0;
  uint8_t status = 0;
  std::vector<uint8_t> data;  // see the text form
  bool operator==(const MidiDumpEvent& o) const {
    return tick == o.tick && track == o.track && status == o.status && data == o.data;
  }
};

struct MidiDumpTrackEnd {
  int track = 0;
  SmfTrackEnd end = SmfTrackEnd::kEndOfTrack;
  size_t position = 0;
};

struct MidiDump {
  int result = kMidiOk;  // ReadSmfHead / NextTrackChunk result
  SmfHead head;
  int chunks = 0;        // track chunks read
  std::vector<MidiDumpEvent> events;  // in track order, then file order
  std::vector<MidiDumpTrackEnd> badEnds;
};

MidiDump ReadMidiDump(const uint8_t* data, size_t size);
std::string FormatMidiDump(const MidiDump& dump);
// Converts every tick from the dump's division to newDivision (rounded to nearest).
void RescaleDump(MidiDump* dump, int newDivision);

}  // namespace nv
