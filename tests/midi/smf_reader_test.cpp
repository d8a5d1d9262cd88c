// Byte-level reading of Standard MIDI Files: recognition, heads, chunks, variable-length
// numbers, running status, meta and system-exclusive payloads.
#include <gtest/gtest.h>

#include <vector>

#include "files/midi_dump.h"
#include "files/smf_reader.h"

namespace nv {
namespace {

using Bytes = std::vector<uint8_t>;

// Head builds the 14-byte MThd chunk: a length of 6, then format, track count and division as
// big-endian 16-bit fields; format and track count fill only the low byte, so their high byte
// stays 0.
Bytes Head(int format, int tracks, int division) {
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0,
          static_cast<uint8_t>(tracks), static_cast<uint8_t>(division >> 8),
          static_cast<uint8_t>(division)};
}

// AddTrack appends an MTrk chunk whose four length bytes are the big-endian size of data, then the
// data itself; for example, 4 data bytes give the length bytes 00 00 00 04.
void AddTrack(Bytes* f, const Bytes& data) {
  uint32_t n = static_cast<uint32_t>(data.size());
  Bytes h = {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  f->insert(f->end(), h.begin(), h.end());
  f->insert(f->end(), data.begin(), data.end());
}

// Recognition looks at the first four bytes: "MTrk" alone is refused, and three bytes are too few
// even when they begin "MThd".
TEST(SmfReader, RecognisesByContent) {
  const char* yes[] = {"MThd", "RIFF", "RMID"};
  for (const char* s : yes) EXPECT_TRUE(IsMidiFileHead(reinterpret_cast<const uint8_t*>(s), 4)) << s;
  EXPECT_FALSE(IsMidiFileHead(reinterpret_cast<const uint8_t*>("MTrk"), 4));
  EXPECT_FALSE(IsMidiFileHead(reinterpret_cast<const uint8_t*>("MTh"), 3));
}

TEST(SmfReader, HeadResults) {
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
  } cases[] = {
      {"format 0", Head(0, 1, 96), kMidiOk},
      {"format 1", Head(1, 3, 480), kMidiOk},
      {"format 2 refused", Head(2, 1, 96), kMidiErrFormat2},
      {"short", Bytes{'M', 'T', 'h', 'd', 0, 0}, kMidiErrRead},
      {"not MThd", Bytes{'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, kMidiErrNotMThd},
      {"RIFF not RMID", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0}, kMidiErrNotRmid},
      {"RMID without data", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 0, 0, 0, 0}, kMidiErrNoData},
  };
  for (const Case& c : cases) {
    SmfHead h;
    EXPECT_EQ(ReadSmfHead(c.bytes.data(), c.bytes.size(), &h), c.result) << c.what;
  }
  // The RIFF wrapper takes 20 bytes ("RIFF", size, "RMID", "data", size), so the MThd starts at 20
  // and the first chunk after its 14 bytes lies at 20 + 14 = 34, which firstChunk must give.
  Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  Bytes smf = Head(1, 2, 384);
  riff.insert(riff.end(), smf.begin(), smf.end());
  SmfHead h;
  ASSERT_EQ(ReadSmfHead(riff.data(), riff.size(), &h), kMidiOk);
  EXPECT_EQ(h.format, 1);
  EXPECT_EQ(h.trackCount, 2);
  EXPECT_EQ(h.division, 384);
  EXPECT_EQ(h.firstChunk, 34u);
}

TEST(SmfReader, ChunksMustBeTrackChunks) {
  Bytes f = Head(1, 2, 96);
  AddTrack(&f, {0x00, 0xFF, 0x2F, 0x00});
  f.insert(f.end(), {'X', 'Y', 'Z', 'W', 0, 0, 0, 0});
  // Position 14 skips the head; the first call leaves pos at the "XYZW" chunk, so the second call
  // must refuse it as not a track chunk.
  size_t pos = 14;
  const uint8_t* chunk;
  size_t n;
  EXPECT_EQ(NextTrackChunk(f.data(), f.size(), &pos, &chunk, &n), 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(NextTrackChunk(f.data(), f.size(), &pos, &chunk, &n), kMidiErrNotMTrk);
}

// Each byte gives 7 bits, high bit first, and a set top bit means more bytes follow; for example,
// 81 80 80 00 is 1 << 21 = 2097152.
TEST(SmfReader, VarLenUpToFourBytes) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint32_t value;
    size_t used;
  } cases[] = {
      {{0x00}, true, 0, 1},
      {{0x7F}, true, 127, 1},
      {{0x81, 0x00}, true, 128, 2},
      {{0xFF, 0xFF, 0x7F}, true, 2097151, 3},
      {{0x81, 0x80, 0x80, 0x00}, true, 2097152, 4},      // four bytes are valid
      {{0xFF, 0xFF, 0xFF, 0x7F}, true, 0x0FFFFFFF, 4},
      {{0x81, 0x80, 0x80, 0x80, 0x00}, false, 0, 0},     // a fifth byte is malformed
      {{0x81, 0x80}, false, 0, 0},                       // cut off
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    uint32_t v = 0;
    // On failure only the result is checked, not pos or the value.
    EXPECT_EQ(ReadVarLen(c.bytes.data(), c.bytes.size(), &pos, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(pos, c.used);
    }
  }
}

// The tempo meta between note-ons must not cancel running status, so the bare 40 00 is still read
// as a note-on (status 90) with velocity 0.
TEST(SmfReader, TrackEventsWithRunningStatusMetaAndSysex) {
  Bytes t = {
      0x00, 0xFF, 0x03, 0x02, 'P', 'n',       // track name "Pn"
      0x00, 0x90, 0x3C, 0x64,                 // note-on ch1 C4 vel 100
      0x60, 0x3E, 0x50,                       // running status: note-on D4 vel 80
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo between: keeps running status
      0x00, 0x40, 0x00,                       // running status: E4 vel 0 (a note-off)
      0x81, 0x80, 0x80, 0x00, 0xC2, 0x05,     // four-byte delta (2097152), program ch3
      0x00, 0xF0, 0x03, 0x41, 0x10, 0xF7,     // sysex F0 41 10 F7
      0x00, 0xFF, 0x2F, 0x00,                 // end of track
      0x00, 0x90, 0x3C, 0x64,                 // behind the end: not read
  };
  SmfTrackReader r(t.data(), t.size());
  SmfEvent e;
  std::vector<SmfEvent> got;
  while (r.Next(&e)) got.push_back(e);
  EXPECT_EQ(r.End(), SmfTrackEnd::kEndOfTrack);
  // The seven events are the name, three note-ons, the tempo, the program change and the sysex;
  // the end-of-track meta is not returned, and the bytes behind it are never read.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].status, 0xFF);
  EXPECT_EQ(got[0].metaType, 0x03);
  EXPECT_EQ(got[0].payloadSize, 2u);
  EXPECT_EQ(got[2].tick, 0x60u);
  EXPECT_EQ(got[2].status, 0x90);
  EXPECT_EQ(got[2].data1, 0x3E);
  EXPECT_EQ(got[4].status, 0x90);
  EXPECT_EQ(got[4].data2, 0);
  // Ticks add up from delta to delta: 0x60 from the second note-on, 0 for the tempo and the E4
  // note-on, then 2097152 for the program change.
  EXPECT_EQ(got[5].tick, 0x60u + 2097152u);
  EXPECT_EQ(got[5].status, 0xC2);
  EXPECT_EQ(got[5].dataCount, 1);
  EXPECT_EQ(got[6].status, 0xF0);
  EXPECT_EQ(got[6].payloadSize, 3u);
  // The sysex payload leaves out F0 and its length byte but keeps the closing F7.
  EXPECT_EQ(got[6].payload[2], 0xF7);
}

TEST(SmfReader, MalformedEventsEndTheTrackSafely) {
  struct Case {
    const char* what;
    Bytes bytes;
    size_t events;
    SmfTrackEnd end;
  } cases[] = {
      {"five-byte delta", {0x00, 0x90, 0x3C, 0x64, 0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x00}, 1, SmfTrackEnd::kMalformed},
      {"meta length past the end", {0x00, 0xFF, 0x01, 0x10, 'a'}, 0, SmfTrackEnd::kMalformed},
      {"sysex length past the end", {0x00, 0xF0, 0x7F, 0x01}, 0, SmfTrackEnd::kMalformed},
      {"cut channel event", {0x00, 0x90, 0x3C}, 0, SmfTrackEnd::kMalformed},
      {"delta at the very end", {0x00, 0xC0, 0x01, 0x00}, 1, SmfTrackEnd::kMalformed},
      {"no end of track", {0x00, 0xC0, 0x01}, 1, SmfTrackEnd::kEndOfData},
      {"data byte after sysex (no running status)", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x00}, 2, SmfTrackEnd::kMalformed},
  };
  // A delta with no event after it is malformed, while data ending right after a whole event is
  // kEndOfData; a sysex clears running status, so the data byte 3C after it is refused once two
  // events have been read.
  for (const Case& c : cases) {
    SmfTrackReader r(c.bytes.data(), c.bytes.size());
    SmfEvent e;
    size_t n = 0;
    while (r.Next(&e)) ++n;
    EXPECT_EQ(n, c.events) << c.what;
    EXPECT_EQ(r.End(), c.end) << c.what;
  }
}

// Each dump line is "tick track bytes": the note-on comes at delta 0x10 = 16, and the
// running-status 91 line comes 0x20 later, at 48, with its status written out.
TEST(MidiDump, TextForm) {
  Bytes f = Head(1, 2, 96);
  AddTrack(&f, {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
  AddTrack(&f, {0x00, 0xFF, 0x03, 0x01, 'P', 0x10, 0x91, 0x3C, 0x64, 0x20, 0x3C, 0x00,
                0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xB1});  // cut after the status
  MidiDump d = ReadMidiDump(f.data(), f.size());
  // Byte 17 is the offset, within the second track's data, of the 00 delta that starts the event
  // cut after its B1 status; the events before it are still dumped.
  EXPECT_EQ(FormatMidiDump(d),
            "# format 1 tracks 2 division 96\n"
            "0 0 FF 58 06 03 18 08\n"
            "0 1 FF 03 50\n"
            "16 1 91 3C 64\n"
            "48 1 91 3C 00\n"
            "48 1 F0 7E F7\n"
            "# track 1: malformed event at byte 17\n");
}

}  // namespace
}  // namespace nv
