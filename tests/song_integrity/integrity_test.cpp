// The song check, the measure check and the repair, on songs built in memory and then
// damaged the way a bad file or a bad edit leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Three voices on one ruler, four bars of 4/4, each measure holding its whole-bar rest.
class IntegrityTest : public ::testing::Test {
 public:
  // Builds the song every test starts from: globals cleared, a four-bar song, then two more voices
  // on the header's ruler for three in all. The final check must return an empty string, which
  // every test here treats as no fault.
  void SetUp() override {
    ResetSongGlobals();
    ASSERT_EQ(NewSong(4), 0);
    ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
    ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
    // Drops cached voice data so that the check below walks the voice list as it now stands, with
    // both added voices in it.
    InvalidateVoiceCache();
    ASSERT_EQ(CheckDataIntegrity(), "");
  }
  void TearDown() override { ResetSongGlobals(); }

  // Follows next from the header's first voice, once per step, with no bound, so Voice(2) takes
  // two hops; callers here keep the index below three.
  uint16_t Voice(int index) {
    uint16_t id = HeaderB().voice;
    for (int i = 0; i < index; ++i) id = BLK_As<VoiceBlock>(id)->next;
    return id;
  }
  // The same walk over one voice's measures, starting from its firstMeasure; Measure(1, 2) is the
  // third bar of the second voice.
  uint16_t Measure(int voice, int bar) {
    uint16_t id = BLK_As<VoiceBlock>(Voice(voice))->firstMeasure;
    for (int i = 0; i < bar; ++i) id = BLK_As<MeasureHeader>(id)->next;
    return id;
  }
  // Walks the ruler's marks from firstRulermark, one next link per step.
  uint16_t Mark(int bar) {
    uint16_t id = BLK_As<RulerHeader>(HeaderB().rulerHeader)->firstRulermark;
    for (int i = 0; i < bar; ++i) id = BLK_As<RulermarkHeader>(id)->next;
    return id;
  }
  // Returns a raw pointer into the store, which callers fetch again after any resize, since
  // BLK_Resize can move blocks.
  MeasureHeader* M(int voice, int bar) { return BLK_As<MeasureHeader>(Measure(voice, bar)); }
  // Appends a raw record to a measure (no ordering, no checks).
  void AppendRecord(uint16_t measure, std::vector<uint8_t> rec) {
    MeasureHeader* m = BLK_As<MeasureHeader>(measure);
    // bytesUsed is the offset just past the last record, so the new record is written there.
    int used = m->bytesUsed;
    ASSERT_EQ(BLK_Resize(measure, used + static_cast<int>(rec.size())), 0);
    // The header is looked up again because the resize may have moved the block.
    m = BLK_As<MeasureHeader>(measure);
    std::memcpy(reinterpret_cast<uint8_t*>(m) + used, rec.data(), rec.size());
    // Both counters are set here because nothing else accounts for the copied bytes; bytesUsed is
    // 16 bits, so the new total must stay below 65536.
    m->bytesUsed = static_cast<uint16_t>(used + rec.size());
    ++m->eventCount;
  }
  // Keeps only text messages, checks that each one carries the CheckMeasureIntegrity caption, and
  // returns their bodies in the order they were shown.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& e : platform.messages.entries)
      if (e.kind == RecordingMessages::Entry::Text) {
        EXPECT_EQ(e.caption, "CheckMeasureIntegrity");
        out.push_back(e.source);
      }
    return out;
  }

  ScopedFakePlatform platform;
};

// A record of a type with its head: size, flags, type, time 0, padded to size.
std::vector<uint8_t> Record(int size, int type) {
  // The size is stored in one byte, so a record can be at most 255 bytes; Record(11, 30) gives 11,
  // 0x73, 30, 0, followed by seven zero bytes.
  std::vector<uint8_t> r(size, 0);
  r[0] = static_cast<uint8_t>(size);
  r[1] = 0x73;
  r[2] = static_cast<uint8_t>(type);
  r[3] = static_cast<uint8_t>(type >> 8);
  return r;
}

// Each known type maps to a fixed record size and a short name; several types share size 11 and
// the name onm. A type outside the table, such as 30 or -1, yields a null name.
TEST(EventTypeTable, SizesAndNames) {
  struct Case { int type, size; const char* name; } cases[] = {
      {0, 11, "cl"}, {1, 11, "k"}, {2, 12, "pc"}, {3, 13, "c"}, {4, 18, "r"}, {5, 28, "n"},
      {6, 22, "tx"}, {7, 11, "onm"}, {8, 11, "onm"}, {9, 12, "ca"}, {10, 13, "ka"},
      {11, 13, "pb"}, {12, 11, "onm"}, {25, 11, "onm"}, {26, 12, "s"}, {27, 18, "wv"},
      {28, 16, "noo"}, {29, 18, "pm"}};
  for (const Case& c : cases) {
    EventTypeInfo info = LookupEventType(c.type);
    EXPECT_EQ(info.size, c.size) << c.type;
    EXPECT_STREQ(info.name, c.name) << c.type;
  }
  EXPECT_EQ(LookupEventType(30).name, nullptr);
  EXPECT_EQ(LookupEventType(-1).name, nullptr);
}

// Each case damages one link of a sound song and names the fault the whole-song check must report.
// Examples are a voice whose prev points two voices back, or a measure whose down link points at
// itself.
TEST_F(IntegrityTest, DamageGivesTheFirstFaultsText) {
  struct Case {
    const char* what;
    void (*damage)(IntegrityTest*);
    const char* fault;
  };
  static const Case cases[] = {
      {"voice gone", [](IntegrityTest* t) { BLK_Free(t->Voice(1)); }, kFaultVoiceLock},
      {"previous voice", [](IntegrityTest* t) { BLK_As<VoiceBlock>(t->Voice(2))->prev = t->Voice(0); },
       kFaultPrevVoice},
      {"no rulermark", [](IntegrityTest*) { BLK_As<RulerHeader>(HeaderB().rulerHeader)->firstRulermark = 0; },
       kFaultNoRulermark},
      {"ring down link", [](IntegrityTest* t) { t->M(1, 2)->down = t->Measure(1, 2); }, kFaultVertical},
      {"ring without its mark", [](IntegrityTest* t) { t->M(0, 1)->up = t->Measure(2, 1); }, kFaultVertical},
      {"bad record", [](IntegrityTest* t) { t->AppendRecord(t->Measure(2, 3), Record(11, 30)); },
       kFaultInvalidMeasure},
      {"previous measure", [](IntegrityTest* t) { t->M(1, 2)->prev = t->Measure(1, 0); }, kFaultPrevMeasure},
      {"voice list open", [](IntegrityTest* t) { BLK_As<VoiceBlock>(t->Voice(2))->next = t->Voice(1); },
       kFaultVoiceLoop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilding before every case keeps one case's damage from reaching the next.
    TearDown();
    SetUp();
    c.damage(this);
    EXPECT_EQ(CheckDataIntegrity(), c.fault);
  }
}

// A count above the measures actually linked is not a fault: the check rewrites it to the four it
// found and still returns empty.
TEST_F(IntegrityTest, TooLargeMeasureCountIsCorrected) {
  BLK_As<VoiceBlock>(Voice(1))->measureCount = 10;
  EXPECT_EQ(CheckDataIntegrity(), "");
  // The unary plus turns the stored field into a plain integer for the comparison and its
  // printout.
  EXPECT_EQ(+BLK_As<VoiceBlock>(Voice(1))->measureCount, 4u);
}

// Of the three records, only the 12-byte controller and the unknown type 30 are reported, one text
// each, prefixed with the caller name and number passed in; the 13-byte controller passes. The
// return is 1 in both calls, but with false nothing is shown.
TEST_F(IntegrityTest, MeasureFaultsAreShownWithCallerAndLine) {
  uint16_t m = Measure(0, 1);
  AppendRecord(m, Record(12, kEvController));  // a controller is 13 bytes
  AppendRecord(m, Record(13, kEvController));
  AppendRecord(m, Record(11, 30));
  EXPECT_EQ(CheckMeasureIntegrity(m, true, "Caller", 7), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Caller : line 7 -- Event c size 12, should be 13",
                                               "Caller : line 7 -- inv event type 30"}));
  platform.messages.Clear();
  EXPECT_EQ(CheckMeasureIntegrity(m, false, "Caller", 7), 1);
  EXPECT_TRUE(platform.messages.entries.empty());
}

// The top three bits of byte 27 hold the count of attribute codes; 3 << 5 gives a count of 3. A
// note needs its 28 base bytes plus one byte per code, 31 here, so 30 is short.
TEST_F(IntegrityTest, NoteSizeCountsItsAttributeCodes) {
  std::vector<uint8_t> note = Record(30, kEvNote);
  note[27] = 3 << 5;  // three attribute codes: 31 bytes at least
  uint16_t m = Measure(1, 0);
  AppendRecord(m, note);
  EXPECT_EQ(CheckMeasureIntegrity(m, true, "X", 1), 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"X : line 1 -- Event n size 30, should be 31"});
  uint16_t other = Measure(1, 1);
  note = Record(34, kEvNote);
  note[27] = 3 << 5;  // larger than needed is fine
  AppendRecord(other, note);
  EXPECT_EQ(CheckMeasureIntegrity(other, true, "X", 1), 0);
}

// A record whose size byte is 0 cannot be stepped over, so the whole song is flagged. The text
// counts it as event 2 of 2 because the measure already held its rest.
TEST_F(IntegrityTest, ZeroSizeRecordIsAFaultOfTheMeasure) {
  uint16_t m = Measure(1, 2);
  AppendRecord(m, std::vector<uint8_t>(6, 0));
  EXPECT_EQ(CheckDataIntegrity(), kFaultInvalidMeasure);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "CheckDataIntegrity : line 586 -- Event.cb = 0: e# 2 of 2 at V1: 2, RM1: 3"});
}

// A loop measure is judged by the template whose id sits little-endian in byte24 and byte25. It
// passes while that template is sound, fails once the template holds an unknown type 31, and fails
// with its own text when the id is 0.
TEST_F(IntegrityTest, LoopMeasureIsJudgedByItsTemplate) {
  MeasureHeader* loop = M(2, 3);
  loop->kind = kKindLoopMeasure;
  uint16_t templ = Measure(2, 0);
  loop->byte24 = static_cast<uint8_t>(templ);
  loop->byte25 = static_cast<uint8_t>(templ >> 8);
  loop->eventCount = 0;  // its own records do not count
  EXPECT_EQ(CheckMeasureIntegrity(Measure(2, 3), true, "L", 2), 0);
  AppendRecord(templ, Record(11, 31));
  EXPECT_EQ(CheckMeasureIntegrity(Measure(2, 3), true, "L", 2), 1);
  // Looked up again because appending to the template resized a block.
  loop = M(2, 3);
  loop->byte24 = 0;
  loop->byte25 = 0;
  platform.messages.Clear();
  EXPECT_EQ(CheckMeasureIntegrity(Measure(2, 3), true, "L", 2), 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"L : line 2 -- cannot lock loop-measure template"});
}

// Counts that reach past the end of the block fail, and with the flag set to false no message is
// shown.
TEST_F(IntegrityTest, RecordsPastTheBlockAreAFault) {
  MeasureHeader* m = M(0, 0);
  m->bytesUsed = 60000;
  m->eventCount = 500;
  EXPECT_EQ(CheckMeasureIntegrity(Measure(0, 0), false, "", 0), 1);
}

// --- repair ---

TEST_F(IntegrityTest, RepairRemakesALostRulermarkUnderItsId) {
  // Freeing mark 2 and its time signature breaks the ruler. The repair must rebuild the mark under
  // the same id, taking its shape from mark 1.
  uint16_t lost = Mark(2);
  RulermarkHeader* prev = BLK_As<RulermarkHeader>(Mark(1));
  // These values are read before the free and give the expected results. The new start is mark 1's
  // start plus four beats of 96 ticks. The new left edge is mark 1's right edge, and the width
  // matches mark 1's, so the right edge is 2 × right − left.
  uint32_t prevStart = prev->startTick, prevLeft = prev->leftEdge, prevRight = prev->rightEdge;
  BLK_Free(BLK_As<RulermarkHeader>(lost)->timeSig);
  BLK_Free(lost);
  EXPECT_NE(CheckDataIntegrity(), "");
  EXPECT_EQ(RepairSong(), 0);
  EXPECT_EQ(CheckDataIntegrity(), "");
  EXPECT_EQ(Mark(2), lost);
  const RulermarkHeader* r = BLK_As<RulermarkHeader>(lost);
  EXPECT_EQ(r->kind, kKindRulermark);
  EXPECT_EQ(r->numerator, 4);
  EXPECT_EQ(RulermarkDenominator(r), 4);
  EXPECT_EQ(+r->startTick, prevStart + 4 * 96);
  EXPECT_EQ(r->sigBits & 0x0F, 0x04);
  EXPECT_EQ(r->tempoChanges, 0);
  EXPECT_EQ(+r->leftEdge, prevRight);
  EXPECT_EQ(+r->rightEdge, 2 * prevRight - prevLeft);
  const TimeSigRecord* sig = BLK_As<TimeSigRecord>(r->timeSig);
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->numerator, 4);
  EXPECT_EQ(sig->denominator, 4);
  EXPECT_EQ(sig->flags & 3, 2);
  EXPECT_EQ(+Voices().barCount, 4u);  // the marks behind it were found again
}

// The voice list is a ring. With voice 2 freed, the repair joins voice 1 back to voice 0 in both
// directions and returns 1 to report that a voice was lost.
TEST_F(IntegrityTest, RepairCutsTheVoicesFromAnUnreachableOne) {
  uint16_t v0 = Voice(0), v1 = Voice(1);
  BLK_Free(Voice(2));
  EXPECT_EQ(RepairSong(), 1);  // voices had to go
  EXPECT_EQ(Voices().voiceCount, 2);
  EXPECT_EQ(+BLK_As<VoiceBlock>(v1)->next, v0);
  EXPECT_EQ(+BLK_As<VoiceBlock>(v0)->prev, v1);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

// A freed measure ends its voice at that point: voice 1 keeps bars 0 and 1, with bar 1 linked back
// round to bar 0. The repair returns 0 here.
TEST_F(IntegrityTest, RepairCutsAVoiceAtAnUnreachableMeasure) {
  BLK_Free(Measure(1, 2));
  EXPECT_EQ(RepairSong(), 0);
  VoiceBlock* v = BLK_As<VoiceBlock>(Voice(1));
  EXPECT_EQ(+v->measureCount, 2u);
  EXPECT_EQ(+M(1, 1)->next, Measure(1, 0));
  EXPECT_EQ(+M(1, 0)->prev, Measure(1, 1));
  EXPECT_EQ(CheckDataIntegrity(), "");
  // The other voices keep all their bars.
  EXPECT_EQ(+BLK_As<VoiceBlock>(Voice(2))->measureCount, 4u);
}

// The repair does not mend a prev link that points at the wrong measure, and it returns 1.
TEST_F(IntegrityTest, RepairFailsOnAWrongPreviousMeasure) {
  M(2, 3)->prev = Measure(2, 1);
  EXPECT_EQ(RepairSong(), 1);
}

// Every block is copied in store order before the repair and compared byte for byte afterwards, so
// a sound song must come out unchanged.
TEST_F(IntegrityTest, RepairOfASoundSongChangesNothing) {
  std::vector<std::vector<uint8_t>> before;
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id))
    before.emplace_back(BLK_Ptr(id), BLK_Ptr(id) + BLK_Size(id));
  EXPECT_EQ(RepairSong(), 0);
  size_t i = 0;
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id), ++i)
    EXPECT_EQ(std::vector<uint8_t>(BLK_Ptr(id), BLK_Ptr(id) + BLK_Size(id)), before[i]) << id;
}

}  // namespace
}  // namespace nv
