// Legacy song files (versions below 1000) read through LoadSong.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/song_file.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "song_fixture.h"

namespace nv::test {
namespace {

// One event of the legacy file, written out by LegacyFile as a 10-byte record: tick in bytes 0..3,
// duration in 4..5, then status, the two data bytes and a zero byte at 9.
struct LegacyEventSpec {
  uint32_t tick;
  uint16_t duration;
  uint8_t status, data1, data2;
};

// A legacy file: tracks 0 and 3 in use, with the given events on track 0.
Bytes LegacyFile(uint32_t version, const std::vector<LegacyEventSpec>& events) {
  // The 44-byte head holds the version, the tempo at offset 8 and the track count at offset 34;
  // the refusal case that writes 39 there shows that 40 is the only count accepted.
  Bytes f(44, 0);
  PutVersion(f, version);
  Put16(f, 8, 1000);  // 100 BPM
  Put16(f, 34, 40);
  // Head, then 40 track entries of 52 bytes, then 40 settings of 26 bytes, then the events. In an
  // entry the name starts at byte 0, the channel is at 24, the program at 25, the volume at 26,
  // the pan at 27 and the event count at 32.
  Bytes table(40 * 52, 0), settings(40 * 26, 0);
  std::memcpy(&table[0], "Piano", 5);
  table[24] = 1;    // channel 1
  table[25] = 5;    // program
  table[26] = 90;   // volume
  table[27] = 128;  // no pan
  table[28] = table[29] = 0x80;
  table[30] = 0;
  uint32_t n = static_cast<uint32_t>(events.size());
  std::memcpy(&table[32], &n, 4);
  // Track 3 has channel 10 and program 128, and its event count stays 0, so it adds a voice with
  // no notes.
  table[3 * 52 + 24] = 10;  // track 3: drums, no events
  table[3 * 52 + 25] = 128;
  // Byte 4 of a setting marks the track as used, so only tracks 0 and 3 become voices.
  settings[0 * 26 + 4] = 1;
  settings[3 * 26 + 4] = 1;
  settings[0 * 26 + 1] = 100;
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), settings.begin(), settings.end());
  // All events belong to track 0 and follow the settings in the given order. Nothing comes after
  // them, so the file is exactly 44 + 2080 + 1040 + 10 × events bytes long.
  for (const LegacyEventSpec& e : events) {
    uint8_t rec[10] = {};
    std::memcpy(rec, &e.tick, 4);
    std::memcpy(rec + 4, &e.duration, 2);
    rec[6] = e.status;
    rec[7] = e.data1;
    rec[8] = e.data2;
    f.insert(f.end(), rec, rec + 10);
  }
  return f;
}

using LegacyTest = SongFileTest;

// With 384 ticks a bar, the program change at 800 puts the song in bar 3, which gives 3 bars. The
// note at 300 lasts 200 ticks and ends at 500, so 384 − 300 = 84 ticks stay in bar 1 and 500 − 384
// = 116 go to bar 2.
TEST_F(LegacyTest, TracksBecomeVoicesAndNotesAreTiedAcrossBars) {
  WriteBytes(Path("old.sng"), LegacyFile(500, {{0, 96, 0x90, 60, 100},
                                                {300, 200, 0x90, 64, 80},   // crosses bar 1 to 2
                                                {384, 1, 0xB0, 7, 99},
                                                {400, 1, 0xE0, 0, 64},
                                                {800, 1, 0xC0, 12, 0}}));
  ASSERT_EQ(LoadSong(Path("old.sng").c_str()), 0);
  EXPECT_EQ(Voices().voiceCount, 2);
  EXPECT_EQ(+Voices().barCount, 3u);
  EXPECT_EQ(CheckDataIntegrity(), "");
  std::vector<uint16_t> voices;
  ForEachVoice([&](uint16_t id) {
    voices.push_back(id);
    return true;
  });
  const VoiceBlock* v = BLK_As<VoiceBlock>(voices[0]);
  EXPECT_EQ(v->channel, 1);
  EXPECT_EQ(v->program, 5);
  EXPECT_EQ(v->volume, 90);
  EXPECT_STREQ(reinterpret_cast<const char*>(BLK_Ptr(v->nameText)), "Piano");
  // Track 3 sits on channel 10, so bit 0x04 of its voice flags is clear.
  EXPECT_EQ(BLK_As<VoiceBlock>(voices[1])->flags & 0x04, 0);  // channel 10: not melodic
  std::vector<uint16_t> measures;
  ForEachMeasure(voices[0], [&](uint16_t id) {
    measures.push_back(id);
    return true;
  });
  ASSERT_EQ(measures.size(), 3u);
  // Bar 1: the note at 300 is cut at the bar line and ties out.
  uint16_t off = FindEvent(measures[0], kFirstEventOffset, kEvNote, 64, -1);
  ASSERT_NE(off, 0);
  const NoteEvent* n = reinterpret_cast<const NoteEvent*>(BLK_Ptr(measures[0]) + off);
  EXPECT_EQ(n->h.time, 300);
  EXPECT_EQ(+n->duration, 84);
  EXPECT_TRUE(NoteHasAttr(n, kAttrTiesOut));
  off = FindEvent(measures[1], kFirstEventOffset, kEvNote, 64, -1);
  ASSERT_NE(off, 0);
  n = reinterpret_cast<const NoteEvent*>(BLK_Ptr(measures[1]) + off);
  EXPECT_EQ(n->h.time, 0);
  EXPECT_EQ(+n->duration, 116);
  EXPECT_TRUE(NoteHasAttr(n, kAttrTiedIn));
  EXPECT_FALSE(NoteHasAttr(n, kAttrTiesOut));
  // The controller at 384 and the pitch bend at 400 both fall on or after 384, so they land in bar
  // 2. The program change at 800 lands in bar 3.
  EXPECT_NE(FindEvent(measures[1], kFirstEventOffset, kEvController, -1, -1), 0);
  EXPECT_NE(FindEvent(measures[1], kFirstEventOffset, kEvPitchBend, -1, -1), 0);
  EXPECT_NE(FindEvent(measures[2], kFirstEventOffset, kEvProgram, -1, -1), 0);
  // The head's tempo of 1000 ends up in the first rulermark of the first voice's ruler.
  const RulermarkHeader* r = BLK_As<RulermarkHeader>(BLK_As<RulerHeader>(v->rulerHeader)->firstRulermark);
  EXPECT_EQ(r->tempo, 1000);
}

// Every tick is k % 384, so all 1,100 notes fall in bar 1, and the keys cycle through 36..83.
TEST_F(LegacyTest, ABarOfMoreThan32KBytesIsRead) {
  // 1,100 notes in the first bar: the measure grows past 32,767 bytes, where a byte offset
  // read as a signed 16-bit value turns negative.
  std::vector<LegacyEventSpec> events;
  for (int k = 0; k < 1100; ++k)
    events.push_back({static_cast<uint32_t>(k % 384), 1, 0x90, static_cast<uint8_t>(36 + k % 48), 90});
  WriteBytes(Path("dense.sng"), LegacyFile(500, events));
  ASSERT_EQ(LoadSong(Path("dense.sng").c_str()), 0);
  EXPECT_EQ(CheckDataIntegrity(), "");
  uint16_t first = 0;
  ASSERT_NE(MeasureByVoiceBar(0, 0, &first), nullptr);
  int notes = 0;
  // The walk starts at the first event and follows NextEventOffset until it returns 0, which is
  // past the 32,767-byte mark here.
  for (uint16_t off = kFirstEventOffset; off; off = NextEventOffset(first, off))
    notes += reinterpret_cast<EventHead*>(BLK_Ptr(first) + off)->type == kEvNote;
  EXPECT_EQ(notes, 1100);
  EXPECT_GT(+BLK_As<MeasureHeader>(first)->bytesUsed, 32768);
}

// The open song is left unmodified and taken as a snapshot, so each refused load must leave the
// store byte for byte as it was.
TEST_F(LegacyTest, AnythingElseIsRefusedAndTheOpenSongKept) {
  BuildSong(1, 2, false);
  HeaderA().modified = 0;
  auto before = Blocks();
  Bytes good = LegacyFile(300, {{0, 96, 0x90, 60, 100}});
  // "cut short" drops the last byte, so the tenth byte of the only event record is missing. "far
  // too long" puts an event near the top of the 32-bit tick range.
  struct Case { const char* what; Bytes file; } cases[] = {
      {"version not a multiple of 100", LegacyFile(350, {})},
      {"version below 300", LegacyFile(200, {})},
      {"track count", [] { Bytes f = LegacyFile(300, {}); Put16(f, 34, 39); return f; }()},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"bytes behind the events", [&] { Bytes f = good; f.push_back(0); return f; }()},
      {"status", LegacyFile(300, {{0, 1, 0xF0, 0, 0}})},
      {"data byte", LegacyFile(300, {{0, 1, 0xB0, 200, 0}})},
      {"note without duration", LegacyFile(300, {{0, 0, 0x90, 60, 100}})},
      {"far too long", LegacyFile(300, {{0xFFFFFFF0u, 1, 0xB0, 7, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("bad.sng"), c.file);
    // The messages are cleared for each case, so that Shown lists only the one refusal of this
    // load.
    platform.messages.entries.clear();
    EXPECT_EQ(LoadSong(Path("bad.sng").c_str()), kFileNotSong);
    EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kFileNotSong});
    EXPECT_EQ(Blocks(), before);
  }
}

}  // namespace
}  // namespace nv::test
