// What the feed makes of a song: order, ties, durations, the map, copies, the end.
#include <gtest/gtest.h>

#include "feed_fixture.h"

namespace nv {
namespace {

using FeedWalk = FeedTest;

TEST_F(FeedWalk, AtOrAfterTheSongsEndGivesMinusTwoAndNothing) {
  MakeSong(2, 1);  // ends at tick 768
  Note(0, 1, 0, 96, 60);
  for (uint16_t mode : {1, 2, 3}) {
    for (int32_t time : {768, 769, 100000}) {
      SetFeedRequestStatus(kSqStatusBusy);
      Reply r = Request(mode, time);
      EXPECT_EQ(r.result, kFeedSongEnd) << "mode " << mode << " time " << time;
      EXPECT_EQ(r.owned.buffer(), 0u);
      EXPECT_EQ(r.owned.bytes(), 0);
      EXPECT_EQ(FeedRequestStatus(), kRequestStatusIdle);
    }
  }
}

TEST_F(FeedWalk, TheLastBarIsPlayedWhenAReplyStartsInIt) {
  MakeSong(2, 1);
  Note(0, 1, 0, 96, 60);
  Reply r = Request(kDataOneMeasure, 384);
  auto ch = Channel(r);
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0].status, 0x90);
  EXPECT_EQ(ch[0].time, 384);
  EXPECT_EQ(ch[1].time, 480);
  EXPECT_EQ(r.result, 480);  // the walk reached the end: T, the last tick holds a note-off
  // The rest of the bar holds meter and tempo only: it is played out to the bar's end.
  r = Request(kDataOneMeasure, r.result);
  EXPECT_EQ(r.result, 768);
  EXPECT_TRUE(Channel(r).empty());
  EXPECT_EQ(Request(kDataOneMeasure, 768).result, kFeedSongEnd);
}

TEST_F(FeedWalk, SameTickKeepsTrackOrderAndStoredOrder) {
  MakeSong(1, 2);
  Note(1, 0, 0, 96, 62);
  Note(0, 0, 0, 96, 60);
  ASSERT_EQ(MakeProgramChange(Measure(0, 0), 0, 0, 5), 0);  // lands before the note at tick 0
  Reply r = Request(kDataAsManyAsFit, 0);
  auto ch = Channel(r);
  ASSERT_GE(ch.size(), 3u);
  EXPECT_EQ(ch[0].status, 0xC0);
  EXPECT_EQ(ch[0].data[0], 5);
  EXPECT_EQ(ch[0].track, 0);
  EXPECT_EQ(ch[1].status, 0x90);
  EXPECT_EQ(ch[1].data[0], 60);
  EXPECT_EQ(ch[1].track, 0);
  EXPECT_EQ(ch[2].status, 0x90);
  EXPECT_EQ(ch[2].data[0], 62);
  EXPECT_EQ(ch[2].track, 1);
  // Note-offs at 96 come in track order too.
  ASSERT_EQ(ch.size(), 5u);
  EXPECT_EQ(ch[3].track, 0);
  EXPECT_EQ(ch[4].track, 1);
}

TEST_F(FeedWalk, NextTimeRule) {
  struct Case {
    const char* what;
    int bar, start, duration;  // a note of track 0
    bool controllerAfter;      // a controller at the note's end
    uint16_t mode;
    int32_t expected;
  } cases[] = {
      {"reply ends with note-offs at the bar line: T", 0, 0, 384, false, kDataOneMeasure, 384},
      {"reply stops inside the song: the next bar", 0, 0, 100, false, kDataOneMeasure, 384},
      {"song end, last tick only note-offs: T", 1, 300, 50, false, kDataElevenMeasures, 734},
      {"song end, last tick has a controller: T + 1", 1, 300, 50, true, kDataElevenMeasures, 735},
  };
  for (const Case& c : cases) {
    MakeSong(2, 1);
    Note(0, c.bar, c.start, c.duration, 60);
    if (c.controllerAfter) {
      ASSERT_EQ(
          MakeController(Measure(0, c.bar), static_cast<uint16_t>(c.start + c.duration), 0, 7, 90),
          0);
    }
    Reply r = Request(c.mode, 0);
    EXPECT_EQ(r.result, c.expected) << c.what;
  }
}

TEST_F(FeedWalk, ATiedNoteSoundsOnce) {
  MakeSong(2, 1);
  Note(0, 0, 288, 192, 60, 100, 0, kAttrTiesOut);  // ends at 480, past its bar
  Note(0, 1, 0, 96, 60, 100, 0, kAttrTiedIn);
  Reply r = Request(kDataAsManyAsFit, 0);
  auto ch = Channel(r);
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0].status, 0x90);
  EXPECT_EQ(ch[0].time, 288);
  EXPECT_EQ(ch[0].ref, MakeNoteReference(Measure(0, 0), 1));
  EXPECT_EQ(ch[1].status, 0x80);
  EXPECT_EQ(ch[1].time, 480);
  EXPECT_EQ(ch[1].ref, MakeNoteReference(Measure(0, 1), -1));
}

// A request that follows the reply before it leaves the continuation silent; a locate to the
// bar line (any request that does not start where the reply before said) strikes it, since
// the note it continues was never sent.
TEST_F(FeedWalk, ALocateIntoAHeldNoteStrikesItAtTheBarLine) {
  MakeSong(3, 1);
  Note(0, 0, 288, 97, 60, 100, 0, kAttrTiesOut);
  Note(0, 1, 0, 48, 60, 100, 0, kAttrTiedIn);
  Reply first = Request(kDataOneMeasure, 0);
  ASSERT_EQ(first.result, 384);
  auto ch = Channel(Request(kDataOneMeasure, first.result));
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch[0].status, 0x80);
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "after the transport's reset" : "from elsewhere");
    if (reset) ResetFeed();
    else Request(kDataOneMeasure, 768);
    ch = Channel(Request(kDataOneMeasure, 384));
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[0].status, 0x90);
    EXPECT_EQ(ch[0].time, 384);
    EXPECT_EQ(ch[0].ref, MakeNoteReference(Measure(0, 1), 1));
    EXPECT_EQ(ch[1].status, 0x80);
    EXPECT_EQ(ch[1].time, 432);
  }
  // Into the middle of the bar, the piece lies before the request and is not sent at all.
  ResetFeed();
  EXPECT_TRUE(Channel(Request(kDataOneMeasure, 400)).empty());
}

// A note tied out past its bar line hands its note-off to the piece that continues it with a
// tie-in mark, or, when notation moved the late note before the bar line behind it, to the
// downbeat note that lost its tie-in mark. Every other note at the downbeat is struck, also
// while the key still sounds, and a held note that no piece continues ends by itself: every
// note-on meets its note-off.
TEST_F(FeedWalk, NotesAcrossABarLine) {
  struct Piece {
    int bar, start, duration, pitch, attr, attr2 = -1;
  };
  struct Event {
    uint8_t status;
    int time, pitch;
  };
  struct Case {
    const char* name;
    int bars;
    std::vector<Piece> pieces;
    std::vector<Event> want;
  } cases[] = {
      {"held over, struck again at the downbeat without a tie mark", 2,
       {{0, 288, 192, 60, kAttrTiesOut}, {1, 0, 96, 60, -1}, {1, 192, 96, 62, -1}},
       {{0x90, 288, 60}, {0x80, 384, 60}, {0x90, 384, 60}, {0x80, 480, 60}, {0x90, 576, 62},
        {0x80, 672, 62}}},
      {"continued by a tie-in piece and struck again beside it", 2,
       {{0, 288, 97, 60, kAttrTiesOut}, {1, 0, 48, 60, kAttrTiedIn}, {1, 0, 96, 60, -1}},
       {{0x90, 288, 60}, {0x90, 384, 60}, {0x80, 432, 60}, {0x80, 480, 60}}},
      {"held over with nothing of its key behind the bar line", 2,
       {{0, 288, 192, 60, kAttrTiesOut}, {1, 0, 96, 62, -1}},
       {{0x90, 288, 60}, {0x90, 384, 62}, {0x80, 480, 60}, {0x80, 480, 62}}},
      {"held over out of the track's last measure", 1,
       {{0, 288, 192, 60, kAttrTiesOut}},
       {{0x90, 288, 60}, {0x80, 480, 60}}},
      {"another key held over does not hide a struck note", 2,
       {{0, 288, 192, 64, kAttrTiesOut}, {1, 0, 96, 64, kAttrTiedIn}, {1, 0, 96, 60, -1}},
       {{0x90, 288, 64}, {0x90, 384, 60}, {0x80, 480, 64}, {0x80, 480, 60}}},
      {"late, its piece without a tie-in mark", 2,
       {{0, 378, 113, 60, kAttrTiesOut, kAttrLate}, {1, 0, 107, 60, -1}},
       {{0x90, 378, 60}, {0x80, 491, 60}}},
      {"late, its piece without a tie-in mark, and struck again beside it", 2,
       {{0, 378, 113, 60, kAttrTiesOut, kAttrLate}, {1, 0, 107, 60, -1}, {1, 0, 96, 60, -1}},
       {{0x90, 378, 60}, {0x90, 384, 60}, {0x80, 480, 60}, {0x80, 491, 60}}},
      {"two tie-in pieces for one held note: the second is struck", 2,
       {{0, 288, 97, 60, kAttrTiesOut}, {1, 0, 48, 60, kAttrTiedIn}, {1, 0, 96, 60, kAttrTiedIn}},
       {{0x90, 288, 60}, {0x90, 384, 60}, {0x80, 432, 60}, {0x80, 480, 60}}},
      {"tied out at the bar line itself", 2,
       {{0, 288, 96, 60, kAttrTiesOut}, {1, 0, 96, 60, kAttrTiedIn}},
       {{0x90, 288, 60}, {0x80, 480, 60}}},
      {"a tie-in piece in the first bar continues nothing", 1,
       {{0, 0, 96, 60, kAttrTiedIn}},
       {{0x90, 0, 60}, {0x80, 96, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSong(c.bars, 1);
    for (const Piece& p : c.pieces)
      Note(0, p.bar, p.start, p.duration, p.pitch, 100, 0, p.attr, p.attr2);
    auto ch = Channel(Request(kDataAsManyAsFit, 0));
    ASSERT_EQ(ch.size(), c.want.size());
    for (size_t i = 0; i < ch.size(); ++i) {
      EXPECT_EQ(ch[i].status, c.want[i].status) << i;
      EXPECT_EQ(ch[i].time, c.want[i].time) << i;
      EXPECT_EQ(ch[i].data[0], c.want[i].pitch) << i;
    }
  }
}

TEST_F(FeedWalk, DurationsMinusOneAndBelow) {
  MakeSong(1, 1);
  Note(0, 0, 100, 0xFFFF, 60);  // -1: to the end of the bar
  Note(0, 0, 200, 0xFFFB, 62);  // -5: one tick
  Reply r = Request(kDataAsManyAsFit, 0);
  auto ch = Channel(r);
  ASSERT_EQ(ch.size(), 4u);
  EXPECT_EQ(ch[0].time, 100);
  EXPECT_EQ(ch[1].time, 200);
  EXPECT_EQ(ch[2].time, 201);
  EXPECT_EQ(ch[2].data[0], 62);
  EXPECT_EQ(ch[3].time, 384);
  EXPECT_EQ(ch[3].data[0], 60);
}

TEST_F(FeedWalk, NoteOrdinalsCountEveryNoteOfTheMeasure) {
  MakeSong(1, 1);
  Note(0, 0, 0, 48, 60);
  Note(0, 0, 96, 48, 62);
  Note(0, 0, 192, 48, 64);
  Reply r = Request(kDataOneMeasure, 96);  // starts at a note: delivered with the reply before
  auto ch = Channel(r);
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(NoteRefOrdinal(ch[0].ref), 3);
  EXPECT_EQ(NoteRefOrdinal(ch[1].ref), -3);
  EXPECT_EQ(NoteRefMeasure(ch[0].ref), Measure(0, 0));
}

TEST_F(FeedWalk, EveryChannelEventType) {
  MakeSong(1, 1);
  uint16_t m = Measure(0, 0);
  ASSERT_EQ(MakeController(m, 10, 2, 7, 99), 0);
  ASSERT_EQ(MakeChannelAftertouch(m, 20, 2, 33), 0);
  ASSERT_EQ(MakeKeyAftertouch(m, 30, 2, 60, 44), 0);
  ASSERT_EQ(MakePitchBend(m, 40, 2, 8192), 0);
  ASSERT_EQ(MakeProgramChange(m, 50, 15, 127), 0);
  ASSERT_EQ(MakeText(m, 60, "la", 1), 0);  // file form only
  Reply r = Request(kDataAsManyAsFit, 0);
  auto ch = Channel(r);
  ASSERT_EQ(ch.size(), 5u);
  EXPECT_EQ(ch[0].status, 0xB2);
  EXPECT_EQ(ch[0].data[0], 7);
  EXPECT_EQ(ch[0].data[1], 99);
  EXPECT_EQ(ch[1].status, 0xD2);
  EXPECT_EQ(ch[1].count, 1);
  EXPECT_EQ(ch[1].data[0], 33);
  EXPECT_EQ(ch[2].status, 0xA2);
  EXPECT_EQ(ch[2].data[1], 44);
  EXPECT_EQ(ch[3].status, 0xE2);
  EXPECT_EQ(ch[3].data[0], 0);
  EXPECT_EQ(ch[3].data[1], 64);
  EXPECT_EQ(ch[4].status, 0xCF);
  EXPECT_EQ(ch[4].data[0], 127);
  EXPECT_EQ(r.records.size(), 7u);  // time signature, tempo, five messages: no text
}

TEST_F(FeedWalk, SysexAndNoodleCarryCopiesTheReceiverFrees) {
  MakeSong(1, 1);
  uint16_t m = Measure(0, 0);
  const uint8_t sysex[] = {0x41, 0x10, 0xF7};
  ASSERT_EQ(MakeSysex(m, 96, sysex, 3), 0);
  const uint8_t noodle[] = {1, 2, 3};
  ASSERT_EQ(MakeNoodle(m, 100, 5, noodle, 3), 0);
  ASSERT_EQ(MakeWave(m, 110, "C:\\A.WAV"), 0);
  uint32_t before = MovLiveCount();
  {
    Reply r = Request(kDataAsManyAsFit, 0);
    ASSERT_TRUE(r.parsed);
    ASSERT_EQ(r.records.size(), 5u);
    EXPECT_EQ(MovLiveCount(), before + 3);  // the reply and two copies
    const FeedRecord& s = r.records[2];
    EXPECT_EQ(s.status, 0xF0);
    EXPECT_EQ(s.count, 6);
    EXPECT_EQ(s.data[0] | s.data[1] << 8, 4);
    const uint8_t* copy = TransferPtr(CopyHandleOf(s));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 4), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0xF7}));

    const FeedRecord& n = r.records[3];
    EXPECT_EQ(n.status, 0xFF);
    EXPECT_EQ(n.data[0], kMetaNoodle);
    EXPECT_EQ(n.data[1], 4);
    const uint8_t* nc = TransferPtr(CopyHandleOf(n));
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(nc[0], 12);
    EXPECT_EQ(nc[1], 5);
    EXPECT_EQ(nc[4] | nc[5] << 8, 3);

    const FeedRecord& w = r.records[4];  // the wave's handle, not a copy
    EXPECT_EQ(w.data[0], kMetaWave);
    EXPECT_EQ(CopyHandleOf(w), 0u);
  }
  EXPECT_EQ(MovLiveCount(), before);
}

TEST_F(FeedWalk, EngineFormBytes) {
  MakeSong(1, 1);
  Note(0, 0, 0, 96, 60);
  ASSERT_EQ(MakeController(Measure(0, 0), 300, 0, 7, 90), 0);
  uint16_t m = Measure(0, 0);
  Reply r = Request(kDataAsManyAsFit, 0);
  EXPECT_EQ(r.result, kFeedSongEnd);
  uint8_t lo = static_cast<uint8_t>(m), hi = static_cast<uint8_t>(m >> 8);
  std::vector<uint8_t> expected = {
      0, 0, 0x00, 0,    0xFF, 0x58, 4,   4,    2,    96,   8,   // time signature 4/4
      0, 0, 0x00, 0,    0xFF, 0x51, 3,   0x07, 0xA1, 0x20,      // 120 BPM: 500000 us
      0, 0, 0x00, 0,    0x90, 60,   100, 1,    0,    lo,   hi,  // note-on, reference m:1
      0, 0, 0x60, 0,    0x80, 60,   64,  0xFF, 0xFF, lo,   hi,  // note-off after 96, m:-1
      0, 0, 0x81, 0x4C, 0,    0xB0, 7,   90,                    // controller after 204
  };
  ASSERT_EQ(r.owned.bytes(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(r.owned.data(), r.owned.data() + r.owned.bytes()), expected);
}

// Adds a tempo change inside a bar: offset from the bar start, tempo in BPM x 10.
void AddTempoChange(uint16_t markId, int offset, int tempo) {
  auto* mark = BLK_As<RulermarkHeader>(markId);
  int size = RulermarkSize(mark->numerator, mark->divisionsPerBeat, mark->tempoChanges);
  ASSERT_EQ(BLK_Resize(markId, size + kTempoChangeSize), 0);
  mark = BLK_As<RulermarkHeader>(markId);
  TempoChange* tc = RulermarkTempoChanges(mark) + mark->tempoChanges;
  tc->tick = static_cast<int16_t>(offset);
  tc->tempo = static_cast<uint16_t>(tempo);
  tc->extra = 0;
  ++mark->tempoChanges;
}

TEST_F(FeedWalk, TempoAndTimeSignatureEntries) {
  MakeSong(2, 1);
  uint16_t mark0 = 0, mark1 = 0;
  RulermarkByBar(0, &mark0);
  RulermarkByBar(1, &mark1);
  AddTempoChange(mark0, 192, 600);  // 60 BPM halfway through bar 0
  auto* m1 = BLK_As<RulermarkHeader>(mark1);
  m1->sigBits |= kMarkSigChange | kMarkTempoAtStart;
  m1->tempo = 900;
  struct Expect {
    int32_t time;
    uint8_t type;
    uint32_t value;
  };
  auto tempo = [](uint32_t us) { return us; };
  auto check = [&](int32_t from, std::vector<Expect> want) {
    Reply r = Request(kDataElevenMeasures, from);
    std::vector<Expect> got;
    for (const FeedRecord& rec : r.records) {
      if (rec.status != 0xFF) continue;
      uint32_t v = rec.data[0] == kMetaTempo
                       ? static_cast<uint32_t>(rec.data[2] << 16 | rec.data[3] << 8 | rec.data[4])
                       : static_cast<uint32_t>(rec.data[2] << 8 | rec.data[3]);
      got.push_back({rec.time, rec.data[0], v});
    }
    ASSERT_EQ(got.size(), want.size()) << "from " << from;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].time, want[i].time) << "from " << from << " entry " << i;
      EXPECT_EQ(got[i].type, want[i].type) << "from " << from << " entry " << i;
      EXPECT_EQ(got[i].value, want[i].value) << "from " << from << " entry " << i;
    }
  };
  Note(0, 1, 0, 96, 60);  // something to play in bar 1
  check(0, {{0, kMetaTimeSig, 0x0402},
            {0, kMetaTempo, tempo(500000)},
            {192, kMetaTempo, tempo(1000000)},
            {384, kMetaTimeSig, 0x0402},
            {384, kMetaTempo, tempo(666666)}});
  // From inside bar 0: no time signature; the tempo in force at the start, at the start.
  check(200, {{200, kMetaTempo, tempo(1000000)},
              {384, kMetaTimeSig, 0x0402},
              {384, kMetaTempo, tempo(666666)}});
}

TEST_F(FeedWalk, FileFormAppliesTrackSettingsAndTheFileTimeBase) {
  MakeSong(1, 1);
  uint16_t mark1 = AppendBar(HeaderB().rulerHeader, 6, 8);
  ASSERT_NE(mark1, 0);
  BLK_As<RulermarkHeader>(mark1)->sigBits |= kMarkSigChange | kMarkTempoAtStart;
  VoiceBlock* v = Voice(0);
  v->channel = 3;
  v->octave = 1;
  v->velocityScale = 50;
  Note(0, 1, 96, 96, 60, 100);
  ASSERT_EQ(MakeText(Measure(0, 0), 0, "la", 1), 0);
  FeedFileSelection all;
  all.waveTrackNumber = 2;
  Reply r = FileRequest(all, 0);
  EXPECT_EQ(r.result, kFeedSongEnd);
  ASSERT_TRUE(r.parsed);
  struct Want {
    int32_t time;
    std::vector<uint8_t> bytes;
  };
  std::vector<Want> want = {
      {0, {0xFF, 0x7F, 3, 0, 0, 0x41}},
      {0, {0xFF, 0x0E, 1, 2}},
      {0, {0xFF, 0x58, 4, 4, 2, 96, 8}},
      {0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}},
      {0, {0xFF, 0x05, 4}},                       // text reference (block and length follow)
      {1536, {0xFF, 0x58, 4, 6, 3, 96, 8}},       // bar 1 starts at 4 x 384 file ticks
      {1536, {0xFF, 0x51, 3, 0x0F, 0x42, 0x40}},  // 120 eighths a minute = 60 quarters
      {1728, {0x92, 72, 50}},                     // an eighth = 192 file ticks; octave up, 50%
      {1920, {0x82, 72, 32}},
  };
  ASSERT_EQ(r.records.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const FeedRecord& rec = r.records[i];
    std::vector<uint8_t> got = {rec.status};
    got.insert(got.end(), rec.data, rec.data + (rec.count < 8 ? rec.count : 8));
    got.resize(want[i].bytes.size());
    EXPECT_EQ(rec.time, want[i].time) << "record " << i;
    EXPECT_EQ(got, want[i].bytes) << "record " << i;
  }
  EXPECT_EQ(r.records[4].data[4] | r.records[4].data[5] << 8, 2);  // text length
}

TEST_F(FeedWalk, SingleTrackAndTempoTrackExports) {
  MakeSong(1, 2);
  Note(0, 0, 0, 96, 60);
  Note(1, 0, 0, 96, 64);
  FeedFileSelection one;
  one.track = 1;
  Reply t1 = FileRequest(one, 0);
  ASSERT_EQ(t1.records.size(), 2u);
  EXPECT_EQ(t1.records[0].data[0], 64);

  FeedFileSelection map;
  map.track = kTempoTrack;
  map.tempoPercent = 50;
  Reply tm = FileRequest(map, 0);
  EXPECT_EQ(tm.result, kFeedSongEnd);
  ASSERT_EQ(tm.records.size(), 4u);
  EXPECT_TRUE(Channel(tm).empty());
  EXPECT_EQ(tm.records[3].data[0], kMetaTempo);
  EXPECT_EQ(tm.records[3].data[2] << 16 | tm.records[3].data[3] << 8 | tm.records[3].data[4],
            1000000);

  one.track = 5;  // no such track
  EXPECT_EQ(FileRequest(one, 0).result, kFeedSongEnd);
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

TEST_F(FeedWalk, ALoopMeasurePlaysItsTemplate) {
  MakeSong(2, 1);
  Note(0, 0, 96, 48, 67);
  uint16_t templ = Measure(0, 0);
  auto* loop = BLK_As<MeasureHeader>(Measure(0, 1));
  loop->kind = kKindLoopMeasure;
  uint8_t* raw = reinterpret_cast<uint8_t*>(loop);
  raw[24] = static_cast<uint8_t>(templ);
  raw[25] = static_cast<uint8_t>(templ >> 8);
  auto ch = Channel(Request(kDataAsManyAsFit, 0));
  ASSERT_EQ(ch.size(), 4u);
  EXPECT_EQ(ch[2].time, 384 + 96);
  EXPECT_EQ(ch[2].data[0], 67);
  EXPECT_EQ(NoteRefMeasure(ch[2].ref), templ);  // the measure that holds the note
}

TEST_F(FeedWalk, AnEndlessLoopBeingRecordedGoesOnPastTheSongsEnd) {
  MakeSong(2, 1);
  Note(0, 1, 0, 96, 64);
  VoiceBlock* v = Voice(0);
  v->loopByte = 0;
  v->loopField = 32767;
  EXPECT_EQ(Request(kDataOneMeasure, 768).result, kFeedSongEnd);  // only while recording
  SetFeedLoopExtension(true);
  Reply r = Request(kDataElevenMeasures, 768);
  auto ch = Channel(r);
  ASSERT_EQ(ch.size(), 22u);  // the last measure again, eleven times
  EXPECT_EQ(ch[0].time, 768);
  EXPECT_EQ(ch[2].time, 768 + 384);
  EXPECT_EQ(r.result, 768 + 11 * 384);
  SetFeedLoopExtension(false);
}

}  // namespace
}  // namespace nv
