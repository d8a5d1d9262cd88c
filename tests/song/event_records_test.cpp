#include "song/event_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "song/integrity.h"
#include "song/movable_memory.h"
#include "song/song_structure.h"

namespace nv {
namespace {

class EventRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ASSERT_EQ(NewSong(4), 0);
    measure = HeaderA().measure;
  }
  void TearDown() override {
    SetEventHooks(EventHooks{});
    ResetSongGlobals();
    EXPECT_EQ(MovLiveCount(), 0u);
  }
  ScopedFakePlatform platform;
  uint16_t measure = 0;

  MeasureHeader* M() { return BLK_As<MeasureHeader>(measure); }
  // "type@time" for every record of the measure, in order.
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (uint16_t off = 32; off && off < M()->bytesUsed; off = NextEventOffset(measure, off)) {
      auto* e = reinterpret_cast<EventHead*>(BLK_Ptr(measure) + off);
      std::string s = std::string(EventShortName(e->type)) + "@" + std::to_string(e->time);
      if (e->type == kEvController || e->type == kEvPitchBend)
        s += ":" + std::to_string(reinterpret_cast<ChannelEvent*>(e)->data1);
      if (e->type == kEvNote) s += ":" + std::to_string(reinterpret_cast<NoteEvent*>(e)->pitch);
      out.push_back(s);
    }
    return out;
  }
  uint16_t Note(int pitch, uint16_t start, int layer = kLayerOrdinary) {
    NoteEvent n;
    MakeNote(&n, pitch, 0, start, 96, 100, 64);
    return Placed(start, reinterpret_cast<uint8_t*>(&n), layer);
  }
  // Inserts a record and answers where it went (kInsertFailed when it did not).
  uint16_t Placed(uint16_t timeOrOffset, uint8_t* record, int layer) {
    uint16_t at = 0;
    uint16_t r = InsertEvent(measure, timeOrOffset, record, false, layer, &at);
    if (r == kInsertFailed) return kInsertFailed;
    EXPECT_EQ(r, kInsertOk);
    return at;
  }
};

TEST_F(EventRecords, TypeTable) {
  const int sizes[kEventTypeCount] = {11, 11, 12, 13, 18, 28, 22, 11, 11, 12, 13, 13, 11, 11, 11,
                                      11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 12, 18, 16, 18};
  for (int t = 0; t < kEventTypeCount; ++t) EXPECT_EQ(EventRecordSize(t), sizes[t]) << t;
  EXPECT_EQ(EventRecordSize(30), 0);
  EXPECT_EQ(EventRecordSize(-1), 0);
  EXPECT_STREQ(EventShortName(28), "noo");
  EXPECT_STREQ(EventShortName(17), "onm");

  // A note with three attribute codes needs at least 31 bytes.
  uint8_t note[40] = {};
  auto* n = reinterpret_cast<NoteEvent*>(note);
  n->h.type = kEvNote;
  n->attrBits = 3 << 13;
  n->h.cb = 30;
  EXPECT_FALSE(EventSizeValid(note));
  n->h.cb = 31;
  EXPECT_TRUE(EventSizeValid(note));
  n->h.cb = 40;
  EXPECT_TRUE(EventSizeValid(note));
  ChannelEvent c{};
  c.h.type = kEvController;
  c.h.cb = 12;
  EXPECT_FALSE(EventSizeValid(reinterpret_cast<uint8_t*>(&c)));
  c.h.cb = 13;
  EXPECT_TRUE(EventSizeValid(reinterpret_cast<uint8_t*>(&c)));
  c.h.type = 31;
  EXPECT_FALSE(EventSizeValid(reinterpret_cast<uint8_t*>(&c)));
}

TEST_F(EventRecords, MadeNoteAndRestFields) {
  NoteEvent n;
  MakeNote(&n, 60, 9, 48, 96, 100, 64);
  const uint8_t expected[30] = {
      30, 0x7B, 5, 0,  // size, flags (new, bit 1, note, layer 7), type 5
      48, 0,           // start
      0, 0, 0, 0,
      48, 0,           // notated start
      96, 0,           // notated duration
      96, 0,           // duration
      60, 0,           // pitch, notation flags
      100, 64, 10, 0,  // velocities, channel 10 (9 + 1), flags
      0, 0, 0, 0,
      0, 0,            // no attribute codes
      0, 0};
  EXPECT_EQ(std::memcmp(&n, expected, 30), 0);
  RestEvent r;
  MakeRest(&r, 3);
  EXPECT_EQ(+r.h.cb, 18);
  EXPECT_EQ(+r.h.time, 0);
  EXPECT_EQ(+r.duration, 288);
  EXPECT_EQ(+r.duration12, 288);
  EXPECT_EQ(+r.five8, 5);
}

TEST_F(EventRecords, SameTimeOrderingRules) {
  // Controllers: the new one goes first; pitch bends: the new one goes last.
  ASSERT_EQ(MakeController(measure, 96, 0, 7, 1), 0);
  ASSERT_EQ(MakeController(measure, 96, 0, 10, 2), 0);
  ASSERT_EQ(MakePitchBend(measure, 96, 0, 1), 0);
  ASSERT_EQ(MakePitchBend(measure, 96, 0, 2), 0);
  ASSERT_EQ(MakeController(measure, 192, 0, 11, 3), 0);
  ASSERT_EQ(MakeController(measure, 0, 0, 1, 0), 0);  // before the rest at 0
  // A pitch bend stops before controllers of its time, and after pitch bends of its time.
  EXPECT_EQ(Order(), (std::vector<std::string>{"c@0:1", "r@0", "pb@96:1", "pb@96:2", "c@96:10",
                                               "c@96:7", "c@192:11"}));
  EXPECT_EQ(+M()->eventCount, 7);
  EXPECT_EQ(+M()->bytesUsed, 32 + 18 + 6 * 13);
}

TEST_F(EventRecords, SameTimeRuleOfEveryGroup) {
  // A new record meets an older one of its own type at the same time: the first group lets
  // the new one go before, the second group puts it after.
  struct Case {
    int16_t type;
    bool newGoesFirst;
  } cases[] = {{kEvProgram, true},        {kEvController, true}, {kEvRest, true},
               {kEvText, true},           {kEvSysex, true},      {kEvNote, true},
               {kEvChanAftertouch, false}, {kEvKeyAftertouch, false}, {kEvPitchBend, false},
               {kEvWave, false},          {kEvPhraseMark, false}};
  for (const Case& c : cases) {
    ResetSongGlobals();
    ASSERT_EQ(NewSong(1), 0);
    measure = HeaderA().measure;
    uint8_t rec[32] = {};
    rec[0] = static_cast<uint8_t>(c.type == kEvNote ? 30 : EventRecordSize(c.type));
    rec[2] = static_cast<uint8_t>(c.type);
    rec[4] = 96;
    rec[11] = 1;  // marks the older record
    ASSERT_NE(InsertEvent(measure, 96, rec, false, kLayerOrdinary), kInsertFailed);
    rec[11] = 2;
    uint16_t off = Placed(96, rec, kLayerOrdinary);
    ASSERT_NE(off, kInsertFailed);
    uint16_t older = 0;
    for (uint16_t o = 32; o; o = NextEventOffset(measure, o))
      if (BLK_Ptr(measure)[o + 4] == 96 && BLK_Ptr(measure)[o + 11] == 1) older = o;
    ASSERT_NE(older, 0);
    EXPECT_EQ(off < older, c.newGoesFirst) << EventShortName(c.type);
  }
}

TEST_F(EventRecords, NotesTiedInGoAfterSameTimeEvents) {
  Note(60, 96);
  // A note carrying attribute code 1 (tied in) lets a later note at its time go before it.
  uint8_t tied[31];
  NoteEvent base;
  MakeNote(&base, 64, 0, 192, 96, 90, 64);
  std::memcpy(tied, &base, 28);
  tied[0] = 31;
  reinterpret_cast<NoteEvent*>(tied)->attrBits = 1 << 13;
  tied[28] = kAttrTiedIn;
  tied[29] = tied[30] = 0;
  ASSERT_NE(InsertEvent(measure, 192, tied, false, kLayerOrdinary), kInsertFailed);
  Note(62, 96);   // before the plain note at 96
  Note(67, 192);  // goes after the tied-in note at 192 (new time not < its start)
  EXPECT_EQ(Order(), (std::vector<std::string>{"r@0", "n@96:62", "n@96:60", "n@192:64",
                                               "n@192:67"}));
  EXPECT_EQ(M()->flags & 0x0D, 0x0D);  // re-transcribe, holds a note
}

TEST_F(EventRecords, LayersOrderNotationMarks) {
  auto mark = [&](int16_t type, uint16_t time, int layer) {
    NotationMark m{};
    m.h = EventHead{11, 0x73, type, time};
    uint16_t off = Placed(time, reinterpret_cast<uint8_t*>(&m), layer);
    EXPECT_EQ(EventLayer(&m.h), layer);
    return off;
  };
  EXPECT_EQ(mark(7, 0, 0), 32);            // the rest at the same time stops it
  EXPECT_EQ(mark(12, 50, 1), 32 + 11 + 18);  // nothing stops it: the end
  EXPECT_EQ(mark(8, 60, 0), 32 + 11 + 18);   // stops before the higher layer
  EXPECT_EQ(Order(), (std::vector<std::string>{"onm@0", "r@0", "onm@60", "onm@50"}));
}

TEST_F(EventRecords, AfterAndOverwriteModes) {
  uint16_t off = Note(60, 0);
  ASSERT_NE(off, kInsertFailed);
  EXPECT_EQ(off, 32);  // before the rest at the same time
  TextEvent t{};
  t.h = EventHead{22, 0x01, kEvText, 0};
  EXPECT_EQ(Placed(off, reinterpret_cast<uint8_t*>(&t), kInsertAfter), 62);
  EXPECT_EQ(Order(), (std::vector<std::string>{"n@0:60", "tx@0", "r@0"}));
  // Overwrite keeps size and count.
  NoteEvent n;
  MakeNote(&n, 72, 0, 0, 48, 80, 64);
  uint16_t used = M()->bytesUsed, count = M()->eventCount;
  EXPECT_EQ(Placed(32, reinterpret_cast<uint8_t*>(&n), kInsertOverwrite), 32);
  EXPECT_EQ(+M()->bytesUsed, used);
  EXPECT_EQ(+M()->eventCount, count);
  EXPECT_EQ(+n.h.flags & kEvfLayerMask, kEvfLayerMask);
  EXPECT_EQ(Order()[0], "n@0:72");
  // A record of another size, or an offset inside a record, is refused.
  EXPECT_EQ(InsertEvent(measure, 62, reinterpret_cast<uint8_t*>(&n), false, kInsertOverwrite),
            kInsertFailed);
  EXPECT_EQ(InsertEvent(measure, 33, reinterpret_cast<uint8_t*>(&t), false, kInsertAfter),
            kInsertFailed);
}

TEST_F(EventRecords, LoopMeasureRefusesWithMessage) {
  M()->kind = kKindLoopMeasure;
  EXPECT_EQ(MakeController(measure, 0, 0, 7, 100), 1);
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{65462}));
  EXPECT_EQ(+M()->eventCount, 1);
  M()->kind = kKindMeasure;
}

TEST_F(EventRecords, ChannelEventBytes) {
  struct Case {
    int (*make)(uint16_t);
    int type, size, d1, d2;
  } cases[] = {
      {[](uint16_t m) { return MakePitchBend(m, 0, 3, 8192); }, 11, 13, 0, 64},
      {[](uint16_t m) { return MakePitchBend(m, 0, 3, 127); }, 11, 13, 127, 0},
      {[](uint16_t m) { return MakePitchBend(m, 0, 3, 16383); }, 11, 13, 127, 127},
      {[](uint16_t m) { return MakeProgramChange(m, 0, 3, 42); }, 2, 12, 42, -1},
      {[](uint16_t m) { return MakeController(m, 0, 3, 7, 99); }, 3, 13, 7, 99},
      {[](uint16_t m) { return MakeKeyAftertouch(m, 0, 3, 60, 33); }, 10, 13, 60, 33},
      {[](uint16_t m) { return MakeChannelAftertouch(m, 0, 3, 55); }, 9, 12, 55, -1},
  };
  for (const Case& c : cases) {
    ResetSongGlobals();
    ASSERT_EQ(NewSong(1), 0);
    measure = HeaderA().measure;
    ASSERT_EQ(c.make(measure), 0);
    uint16_t off = FindEvent(measure, 32, c.type, -1, -1);
    ASSERT_NE(off, 0) << c.type;
    auto* e = reinterpret_cast<ChannelEvent*>(BLK_Ptr(measure) + off);
    EXPECT_EQ(+e->h.cb, +c.size);
    EXPECT_EQ(+e->h.flags, 0x73);
    EXPECT_EQ(+e->channel, 4);
    EXPECT_EQ(+e->data1, +c.d1);
    if (c.d2 >= 0) {
      EXPECT_EQ(+e->data2, +c.d2);
    }
  }
}

TEST_F(EventRecords, SysexBlockLayout) {
  const uint8_t msg[] = {0x41, 0x10, 0xF7};
  ASSERT_EQ(MakeSysex(measure, 5, msg, 3), 0);
  uint16_t off = FindEvent(measure, 32, kEvSysex, -1, -1);
  auto* ev = reinterpret_cast<SysexEvent*>(BLK_Ptr(measure) + off);
  EXPECT_EQ(+ev->h.cb, 12);
  const uint8_t* b = BLK_Ptr(ev->dataBlock);
  EXPECT_EQ(BLK_Size(ev->dataBlock), 12);  // 7 + 3 rounded
  const uint8_t expected[] = {4, 0, 1, 0, 0, 0, 0xF0, 0x41, 0x10, 0xF7};
  EXPECT_EQ(std::memcmp(b, expected, sizeof expected), 0);
  // An empty message and one at the size limit.
  EXPECT_EQ(MakeSysex(measure, 0, msg, 0), 0);
  std::vector<uint8_t> big(kMaxBlockSize - 7, 0x11);
  EXPECT_EQ(MakeSysex(measure, 0, big.data(), static_cast<int>(big.size())), 0);
  EXPECT_EQ(MakeSysex(measure, 0, big.data(), static_cast<int>(big.size()) + 1), 1);
  EXPECT_EQ(MakeSysex(measure, 0, msg, -1), 1);
}

TEST_F(EventRecords, TextWaveAndNoodleOwnBlocks) {
  ASSERT_EQ(MakeText(measure, 96, "Hal-", 1), 0);
  auto* t = reinterpret_cast<TextEvent*>(BLK_Ptr(measure) + FindEvent(measure, 32, kEvText, -1, -1));
  EXPECT_EQ(+t->h.flags, 0x71);
  EXPECT_EQ(+t->kind, 1);
  EXPECT_EQ(+t->minus12, -1);
  EXPECT_EQ(+t->length, 4);
  EXPECT_STREQ(reinterpret_cast<char*>(BLK_Ptr(t->textBlock)), "Hal-");
  int waves = 0;
  static int* counter;
  counter = &waves;
  SetEventHooks(EventHooks{nullptr, [](uint16_t, uint16_t) { ++*counter; }});
  ASSERT_EQ(MakeWave(measure, 0, "drums.wav"), 0);
  EXPECT_EQ(waves, 1);
  EXPECT_TRUE(MeasureHasWave(measure));
  auto* w = reinterpret_cast<WaveEvent*>(BLK_Ptr(measure) + FindEvent(measure, 32, kEvWave, -1, -1));
  EXPECT_EQ(+w->h.flags, 0x79);
  EXPECT_EQ(+w->nameLength, 9);
  EXPECT_STREQ(reinterpret_cast<char*>(BLK_Ptr(w->nameBlock)), "drums.wav");
  const uint8_t data[] = {9, 8, 7};
  ASSERT_EQ(MakeNoodle(measure, 0, 2, data, 3), 0);
  auto* nd = reinterpret_cast<NoodleEvent*>(BLK_Ptr(measure) + FindEvent(measure, 32, kEvNoodle, -1, -1));
  EXPECT_EQ(+nd->twelve, 12);
  EXPECT_EQ(+nd->subType, 2);
  EXPECT_EQ(+nd->length, 3);
  EXPECT_EQ(BLK_Ptr(nd->dataBlock)[2], 7);
  // A failed insertion frees the block it made.
  uint32_t live = BLK_Stats().liveBlocks;
  M()->kind = kKindLoopMeasure;
  EXPECT_EQ(MakeText(measure, 0, "x", 1), 1);
  EXPECT_EQ(+BLK_Stats().liveBlocks, live);
  M()->kind = kKindMeasure;
}

TEST_F(EventRecords, PhraseMarksAreNumberedInSongOrder) {
  uint16_t voice = HeaderB().voice;
  uint16_t m2 = 0;
  MeasureByVoiceBar(0, 1, &m2);
  ASSERT_EQ(MakePhraseMark(m2, 0, 0, 0, voice), 0);       // start in bar 2
  ASSERT_EQ(MakePhraseMark(m2, 200, 1, 0, voice), 0);     // end in bar 2
  ASSERT_EQ(MakePhraseMark(measure, 10, 0, 0, voice), 0); // start in bar 1: now the first
  auto seq = [](uint16_t m, int kind) {
    std::vector<int> out;
    for (uint16_t off = FindEvent(m, 32, kEvPhraseMark, -1, -1); off;
         off = FindEvent(m, NextEventOffset(m, off), kEvPhraseMark, -1, -1)) {
      auto* p = reinterpret_cast<PhraseMarkEvent*>(BLK_Ptr(m) + off);
      if (p->markKind == kind) out.push_back(p->sequence);
      if (!NextEventOffset(m, off)) break;
    }
    return out;
  };
  EXPECT_EQ(seq(measure, 0), (std::vector<int>{1}));
  EXPECT_EQ(seq(m2, 0), (std::vector<int>{2}));
  EXPECT_EQ(seq(m2, 1), (std::vector<int>{1}));
  EXPECT_NE(+BLK_As<MeasureHeader>(m2)->flags & kMeasRetranscribe2, 0);
}

TEST_F(EventRecords, WalkHelpers) {
  EXPECT_TRUE(MeasureHasOnlyRests(measure));
  EXPECT_EQ(FirstNoteOrRest(measure), 32);
  ASSERT_EQ(MakeController(measure, 0, 0, 7, 1), 0);
  Note(60, 96);
  Note(64, 96);
  EXPECT_FALSE(MeasureHasOnlyRests(measure));
  EXPECT_FALSE(MeasureHasWave(measure));
  uint16_t first = FirstNoteOrRest(measure);
  EXPECT_EQ(first, 32 + 13);
  uint16_t second = NextNoteOrRest(measure, first);
  EXPECT_EQ(BLK_Ptr(measure)[second + 16], 64);
  uint16_t third = NextNoteOrRest(measure, second);
  EXPECT_EQ(BLK_Ptr(measure)[third + 16], 60);
  EXPECT_EQ(NextNoteOrRest(measure, third), 0);
  EXPECT_EQ(FindEvent(measure, 32, kEvNote, 60, 96), third);
  EXPECT_EQ(FindEvent(measure, 32, kEvNote, 60, 0), 0);
  EXPECT_EQ(FindEvent(measure, 32, kEvRest, -1, 0), first);
}

TEST_F(EventRecords, ResultReadsAsSuccessPastOffset32767) {
  // A measure of 1,100 notes: the last ones land at byte offsets above 32,767.
  NoteEvent n;
  uint16_t at = 0, last = 0;
  for (int k = 0; k < 1100; ++k) {
    uint16_t t = static_cast<uint16_t>(k < 1099 ? k % 383 : 383);  // the last one goes last
    MakeNote(&n, 36 + k % 48, 0, t, 1, 100, 64);
    uint16_t r = InsertEvent(measure, t, reinterpret_cast<uint8_t*>(&n), true, kLayerOrdinary, &at);
    ASSERT_GE(static_cast<int16_t>(r), 0) << k;
    last = at;
  }
  EXPECT_GT(last, 32767);
  EXPECT_EQ(Order().size(), 1101u);
  EXPECT_EQ(reinterpret_cast<EventHead*>(BLK_Ptr(measure) + last)->time, 383);
}

TEST_F(EventRecords, BulkInsertionLeavesSlackAndDamagedMeasuresAreRefused) {
  NoteEvent n;
  MakeNote(&n, 60, 0, 0, 96, 100, 64);
  ASSERT_NE(InsertEvent(measure, 0, reinterpret_cast<uint8_t*>(&n), true, kLayerOrdinary), kInsertFailed);
  EXPECT_EQ(BLK_Size(measure), BlkRoundSize(32 + 18 + 30 + 200));
  EXPECT_EQ(EnsureRoom(measure, 100, 200), 0);  // already big enough
  EXPECT_EQ(BLK_Size(measure), BlkRoundSize(280));
  EXPECT_EQ(EnsureRoom(4444, 10, 0), 1);
  // A record claiming a size of 0 must not make the walk loop or run off the block.
  BLK_Ptr(measure)[32] = 0;
  EXPECT_EQ(InsertEvent(measure, 500, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertFailed);
  EXPECT_EQ(FirstNoteOrRest(measure), 0);
  M()->bytesUsed = 60000;  // beyond the block
  EXPECT_EQ(InsertEvent(measure, 0, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertFailed);
  EXPECT_FALSE(MeasureHasOnlyRests(measure));
}

// Records behind the event count are not examined by the song check: a record inserted in
// front of them would bring them into the count unexamined, so the measure takes none.
TEST_F(EventRecords, RecordsBehindTheEventCountRefuseInsertion) {
  NoteEvent n;
  MakeNote(&n, 60, 0, 0, 96, 100, 64);
  ASSERT_EQ(InsertEvent(measure, 0, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  EXPECT_TRUE(RecordsAddUp(measure));
  ASSERT_EQ(CheckMeasureIntegrity(measure, false, "", 0), 0);
  ASSERT_EQ(M()->eventCount, 2);  // the note and the whole rest; the count names the first only
  M()->eventCount = 1;
  auto* second = reinterpret_cast<EventHead*>(BLK_Ptr(measure) + 32 + BLK_Ptr(measure)[32]);
  second->type = 1541;
  EXPECT_EQ(CheckMeasureIntegrity(measure, false, "", 0), 0);
  EXPECT_FALSE(RecordsAddUp(measure));
  for (uint16_t t : {0, 500})
    EXPECT_EQ(InsertEvent(measure, t, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertFailed) << t;
  EXPECT_EQ(InsertEvent(measure, 32, reinterpret_cast<uint8_t*>(&n), false, kInsertAfter), kInsertFailed);
  EXPECT_EQ(CheckMeasureIntegrity(measure, false, "", 0), 0);
  // A count above the records is no hidden record: the measure still takes one.
  M()->eventCount = 5;
  second->type = kEvRest;
  EXPECT_TRUE(RecordsAddUp(measure));
}

}  // namespace
}  // namespace nv
