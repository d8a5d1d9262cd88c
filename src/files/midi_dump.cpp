// A Standard MIDI File as a flat list of timed events, and its text form.
#include "files/midi_dump.h"

#include <cstdio>

namespace nv {

MidiDump ReadMidiDump(const uint8_t* data, size_t size) {
  MidiDump dump;
  dump.result = ReadSmfHead(data, size, &dump.head);
  if (dump.result != kMidiOk) return dump;
  size_t pos = dump.head.firstChunk;
  // Bytes behind the head's number of tracks are not part of the song.
  while (dump.chunks < dump.head.trackCount) {
    const uint8_t* chunk;
    size_t chunkSize;
    // Result 1 ends the loop with no error and keeps what was read. Any other nonzero result is
    // stored and also stops reading, so a dump can hold events and an error together.
    int r = NextTrackChunk(data, dump.head.end, &pos, &chunk, &chunkSize);
    if (r == 1) break;
    if (r != 0) {
      dump.result = r;
      break;
    }
    // Track indexes count only the chunks NextTrackChunk delivered.
    int track = dump.chunks++;
    SmfTrackReader reader(chunk, chunkSize);
    SmfEvent e;
    while (reader.Next(&e)) {
      MidiDumpEvent d;
      d.tick = e.tick;
      d.track = track;
      d.status = e.status;
      if (e.status == 0xFF) {
        // For meta events the meta type comes first, then the payload without its length.
        d.data.push_back(e.metaType);
        d.data.insert(d.data.end(), e.payload, e.payload + e.payloadSize);
      } else if (e.status == 0xF0 || e.status == 0xF7) {
        d.data.assign(e.payload, e.payload + e.payloadSize);
      } else {
        if (e.dataCount > 0) d.data.push_back(e.data1);
        if (e.dataCount > 1) d.data.push_back(e.data2);
      }
      dump.events.push_back(std::move(d));
    }
    // A track ending in anything but end-of-track keeps its events and is listed with the reader's
    // stop position.
    if (reader.End() != SmfTrackEnd::kEndOfTrack)
      dump.badEnds.push_back({track, reader.End(), reader.Position()});
  }
  return dump;
}

std::string FormatMidiDump(const MidiDump& dump) {
  std::string out;
  char line[64];
  // When no chunk was read, only the error line is printed; otherwise the error line comes after
  // everything that was read.
  if (dump.result != kMidiOk && dump.chunks == 0) {
    std::snprintf(line, sizeof line, "# error %d\n", dump.result);
    return line;
  }
  std::snprintf(line, sizeof line, "# format %d tracks %d division %d\n", dump.head.format,
                dump.head.trackCount, dump.head.division);
  out += line;
  for (const MidiDumpEvent& e : dump.events) {
    std::snprintf(line, sizeof line, "%u %d %02X", e.tick, e.track, e.status);
    out += line;
    for (uint8_t b : e.data) {
      std::snprintf(line, sizeof line, " %02X", b);
      out += line;
    }
    out += '\n';
  }
  for (const MidiDumpTrackEnd& t : dump.badEnds) {
    std::snprintf(line, sizeof line, "# track %d: %s at byte %zu\n", t.track,
                  t.end == SmfTrackEnd::kMalformed ? "malformed event" : "no end of track",
                  t.position);
    out += line;
  }
  if (dump.result != kMidiOk) {
    std::snprintf(line, sizeof line, "# error %d\n", dump.result);
    out += line;
  }
  return out;
}

void RescaleDump(MidiDump* dump, int newDivision) {
  // A division of zero or below is treated as 1. Rounding adds half the old division: from 480 to
  // 96, tick 3 gives (288 + 240) / 480 = 1, and tick 100 gives exactly 20.
  uint64_t from = dump->head.division > 0 ? dump->head.division : 1;
  for (MidiDumpEvent& e : dump->events)
    e.tick = static_cast<uint32_t>((uint64_t{e.tick} * newDivision + from / 2) / from);
  dump->head.division = newDivision;
}

}  // namespace nv
