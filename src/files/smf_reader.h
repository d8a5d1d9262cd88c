// Standard MIDI File reading at the byte level: no song, no store, safe on any bytes.
//
//   IsMidiFileHead            recognition by content ("MThd", "RIFF", "RMID")
//   ReadSmfHead               the optional RIFF wrapper and the 14-byte SMF head
//   NextTrackChunk            walks the chunks behind the head ("MTrk" only); callers stop
//                             at the head's track count and at SmfHead::end
//   ReadVarLen                variable-length number, at most four bytes
//   SmfTrackReader            one track chunk as a stream of SmfEvent (absolute ticks,
//                             running status resolved, meta and sysex payloads located)
//   kMidiErr...               the import's error results
//
// Every reader checks bounds before it reads and stops cleanly at the first malformed
// byte; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

// Results of the MIDI file import (and of the head and chunk readers here).
constexpr int kMidiOk = 0;
constexpr int kMidiErrRead = -1;      // head unreadable, or the final transcription failed
constexpr int kMidiErrMemory = -2;
constexpr int kMidiErrNotMThd = -3;
constexpr int kMidiErrFormat2 = -4;
constexpr int kMidiErrNoData = -5;    // "data" does not follow "RMID"
constexpr int kMidiErrNotMTrk = -6;
constexpr int kMidiErrNotRmid = -7;   // a RIFF file of another form
constexpr int kMidiErrOpen = -48;

// Whether the first bytes (at least 4) are "RMID", "RIFF" or "MThd".
bool IsMidiFileHead(const uint8_t* data, size_t size);

struct SmfHead {
  int format = 0;        // 0 or 1 (2 is refused)
  int trackCount = 0;    // as the head says; the chunks actually present may be fewer
  int division = 0;      // ticks per quarter note (0 is read as 1 by the importer)
  size_t firstChunk = 0; // offset of the first chunk behind the head
  size_t end = 0;        // end of the MIDI data: the file's end, or a RIFF data chunk's end
};

// Reads the optional RIFF wrapper and the SMF head. 0, or kMidiErrRead (too short),
// kMidiErrNotMThd, kMidiErrFormat2, kMidiErrNoData, kMidiErrNotRmid.
int ReadSmfHead(const uint8_t* data, size_t size, SmfHead* head);

// Reads the chunk at *pos: 0 and the chunk's data (clipped to the bytes present) with *pos
// moved behind it; 1 when no complete 8-byte chunk head remains (the end); kMidiErrNotMTrk
// for a chunk that is not a track chunk.
int NextTrackChunk(const uint8_t* data, size_t size, size_t* pos, const uint8_t** chunk,
                   size_t* chunkSize);

// Variable-length number at *pos (7 bits a byte, most significant first, bit 7 set on all
// but the last). At most four bytes (values up to 0x0FFFFFFF); a longer one or one cut off
// by the end fails. On success *pos moves behind it.
bool ReadVarLen(const uint8_t* data, size_t size, size_t* pos, uint32_t* value);

// One event of a track chunk.
struct SmfEvent {
  uint32_t tick = 0;          // absolute, file ticks
  uint8_t status = 0;         // channel status, 0xF0 / 0xF7 (sysex), 0xFF (meta), other 0xF1..0xFE
  uint8_t metaType = 0;       // meta events only
  uint8_t data1 = 0, data2 = 0;  // channel events (raw bytes as stored)
  uint8_t dataCount = 0;      // channel events: 1 or 2
  const uint8_t* payload = nullptr;  // meta and sysex: the bytes behind the length
  uint32_t payloadSize = 0;
  size_t offset = 0;          // offset of the event's delta time in the chunk
};

// Why a track stopped.
enum class SmfTrackEnd { kRunning, kEndOfTrack, kEndOfData, kMalformed };

class SmfTrackReader {
 public:
  SmfTrackReader(const uint8_t* chunk, size_t size) : p_(chunk), n_(size) {}
  // The next event; false at the end of the track (FF 2F, end of data, or a malformed
  // event: see End()). The end-of-track meta event itself is not returned.
  bool Next(SmfEvent* e);
  SmfTrackEnd End() const { return end_; }
  // Absolute tick reached: after the end-of-track meta event, the track's end.
  uint32_t Tick() const { return tick_; }
  // Bytes read; after a malformed event, the offset where that event begins.
  size_t Position() const { return pos_; }

 private:
  bool Stop(SmfTrackEnd why) {
    end_ = why;
    if (why == SmfTrackEnd::kMalformed) pos_ = start_;  // where the bad event begins
    return false;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  size_t start_ = 0;
  uint32_t tick_ = 0;
  uint8_t running_ = 0;
  SmfTrackEnd end_ = SmfTrackEnd::kRunning;
};

// Data bytes that follow a channel status (2 for 0x80, 0x90, 0xA0, 0xB0, 0xE0; 1 for 0xC0,
// 0xD0) or a system common status (0xF1 1, 0xF2 2, 0xF3 1, others 0).
int SmfDataBytes(uint8_t status);

}  // namespace nv
