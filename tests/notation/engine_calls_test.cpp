// The engines' interface: refusals, damaged input, ties over the bar line, hidden notes,
// source offsets, and the tuning values.
#include <gtest/gtest.h>

#include <algorithm>

#include "hobrin/hobrin.h"
#include "notation/measure_driver.h"
#include "prenta/prenta.h"

namespace nvtest {
namespace {

TEST(EngineCalls, RulerResolutionRefusals) {
  TC_InitHeap();
  EXPECT_NE(TC_InitRulerResolution(0, 0), 0);
  EXPECT_NE(TC_InitRulerResolution(5, 0), 0);    // does not divide the whole note
  EXPECT_NE(TC_InitRulerResolution(768, 0), 0);  // coarser than a whole note
  EXPECT_NE(TC_InitRulerResolution(2, 0), 0);    // finer than 1/192
  EXPECT_NE(TC_InitRulerResolution(24, 1), 0);   // 16 per whole is no triplet grid
  for (int r : {8, 12, 16, 24, 32, 48, 64, 96}) {
    EXPECT_EQ(TC_InitRulerResolution(384 / r, r % 3 == 0), 0) << r;
  }
}

TEST(EngineCalls, BadMeasuresAndOutOfOrderCallsFail) {
  TC_InitHeap();
  TcMeterParams bad[] = {{0, 4, 5, 1}, {17, 4, 5, 1}, {3, 3, 5, 1}, {4, 32, 5, 1}};
  for (const TcMeterParams& m : bad) EXPECT_NE(TC_StartMeasure(&m, 0, 0, 0), 0);
  EXPECT_NE(TC_StartMeasure(nullptr, 0, 0, 0), 0);
  EXPECT_NE(TC_PutNote(0, 96, 60, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0), 0);  // no measure open
  EXPECT_NE(TC_PutNextOnset(96), 0);
  EXPECT_NE(TC_PutArticulation(50), 0);
  uint16_t n, t;
  EXPECT_NE(TC_QueryNoteAndTieCount(&n, &t), 0);
  TcNoteRecord rec[1];
  EXPECT_LT(TC_GetTimeCorrectedNotes(1, rec), 0);
  EXPECT_NE(NT_StartMeasure(nullptr, 0), 0);
  NtMeasureParams p = hobrin::MakeMeasureParams(13, 4, 3, 0, false, 0);
  EXPECT_NE(NT_StartMeasure(&p, 0), 0);
  EXPECT_NE(NT_InitPageMetrics(nullptr), 0);
  NtPageMetrics metrics{{10, 10, 10, 10, 20, 10, 2, 2, 10, 10, 10, 10, 10, 10, 10}};
  EXPECT_EQ(NT_InitPageMetrics(&metrics), 0);
}

TEST(EngineCalls, TooSmallListsAreRefusedWithCountsZero) {
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, {{0, 96, 60}, {96, 96, 62}}, &items));
  uint16_t chords = 0, notes = 0, ties = 0;
  ASSERT_EQ(NT_QueryChordNoteAndTieCount(&chords, &notes, &ties), 0);
  std::vector<NtChordRecord> c(chords);
  std::vector<NtNoteRecord> r(notes);
  uint16_t gotC = 99, gotN = 99;
  EXPECT_NE(NT_GetNotatedChordList(c.data(), r.data(), notes - 1u, chords, &gotC, &gotN), 0);
  EXPECT_EQ(gotC, 0);
  EXPECT_EQ(gotN, 0);
}

TEST(EngineCalls, PitchAboveTheMidiRangeIsReadAs127) {
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, {{0, 384, 200}}, &items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].pitch, 127);
}

TEST(EngineCalls, DamagedTimeCorrectedRecordsStayInsideTheMeasure) {
  NtMeasureParams p = hobrin::MakeMeasureParams(13, 4, 4, 0, false, 0);
  ASSERT_EQ(NT_StartMeasure(&p, 0), 0);
  TcNoteRecord recs[3] = {};
  for (TcNoteRecord& r : recs)
    for (int i = 0; i < 25; ++i) r.bytes[i] = static_cast<uint8_t>(0xFF - i * 7);
  ASSERT_EQ(NT_PutNoteList(recs, 3, 24), 0);
  ASSERT_EQ(NT_NotateMeasure(), 0);
  uint16_t c, n, t;
  ASSERT_EQ(NT_QueryChordNoteAndTieCount(&c, &n, &t), 0);
  std::vector<NtChordRecord> chords(c);
  std::vector<NtNoteRecord> notes(n);
  ASSERT_EQ(NT_GetNotatedChordList(chords.data(), notes.data(), n, c, &c, &n), 0);
  for (const NtNoteRecord& r : notes) {
    EXPECT_LE(hobrin::NtU16(r, hobrin::kNtNotatedStart), 4 * 256);
    EXPECT_LE(hobrin::NtU16(r, hobrin::kNtNotatedStart) + hobrin::NtU16(r, hobrin::kNtNotatedLength),
              4 * 256);
  }
}

TEST(EngineCalls, EveryFedNoteComesBackOnceWithItsSourceOffset) {
  MeasureSetup setup;
  // A note over beats 2-3.5 is split into pieces; only its first piece names the event.
  std::vector<PlayedNote> notes = {{0, 96, 60, false, false, 32},
                                   {96, 144, 64, false, false, 62},
                                   {240, 48, 67, false, false, 92}};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), "4 4~ 8 8 r4");
  std::vector<int> sources;
  for (const NotatedItem& it : items) sources.push_back(it.source);
  EXPECT_EQ(sources, (std::vector<int>{32, 62, 0, 92, 0}));
  EXPECT_TRUE(items[2].tieFrom);
}

TEST(EngineCalls, TieOverTheBarLine) {
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  // Measure 1: a half note from beat 3 that sounds on past the bar (provisional end + 1).
  ASSERT_TRUE(NotateMeasure(setup, {{192, 193, 65}}, &items));
  EXPECT_EQ(Render(items), "r2 2~");
  EXPECT_TRUE(items[1].tieTo);
  // Measure 2: its continuation at tick 0, a quarter long.
  ASSERT_TRUE(NotateMeasure(setup, {{0, 96, 65, true}, {96, 288, 67}}, &items));
  EXPECT_EQ(Render(items), "4 4~ 2");  // the bar's middle stays visible
  EXPECT_TRUE(items[0].tieFrom);
  EXPECT_EQ(items[0].accidental, 15);
}

TEST(EngineCalls, ATiePieceIsJudgedWithItsWholeNote) {
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  // Played: a half note from beat 3 held a little past the bar line, then the next note on
  // beat 3 of the next bar. The piece sounds only 36 ticks, but its note sounded 228 of 384:
  // a half tied to a half, detached.
  std::vector<PlayedNote> before = {{190, 230, 65}};
  std::vector<PlayedNote> piece = {{0, 36, 65, true}, {194, 150, 67}};
  ASSERT_TRUE(NotateMeasure(setup, before, &items));
  EXPECT_EQ(Render(items), "r2 2~");
  piece[0].writtenBefore = 768;  // the half note before the bar line, in 1/1536 whole notes
  ASSERT_TRUE(NotateMeasure(setup, piece, &items));
  EXPECT_EQ(Render(items), "2 2");
  // Without it the piece is read from what it sounded, whatever the engine computed before:
  // nothing is carried from one measure to the next.
  piece[0].writtenBefore = 0;
  ASSERT_TRUE(NotateMeasure(setup, before, &items));
  ASSERT_TRUE(NotateMeasure(setup, piece, &items));
  EXPECT_EQ(Render(items), "4 r4 2");
}

TEST(EngineCalls, NotePlayedJustBeforeTheBarLineMovesToTheNextMeasure) {
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  // A quarter, then a note 4 ticks before the bar line that sounds on into the next bar.
  ASSERT_TRUE(NotateMeasure(setup, {{0, 96, 60, false, false, 32}, {380, 5, 62, false, false, 62}},
                            &items));
  EXPECT_EQ(Render(items), "4 r4 r2");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(items[3].hidden);  // attribute 21 for the program
  EXPECT_EQ(items[3].source, 62);
  // The next measure gets the continuation, told that its partner is hidden: a fresh note.
  ASSERT_TRUE(NotateMeasure(setup, {{0, 90, 62, true, true}, {96, 288, 64}}, &items));
  EXPECT_EQ(Render(items), "4 4~ 2");
  EXPECT_FALSE(items[0].tieFrom);
}

TEST(EngineCalls, LateReleaseTailIsHidden) {
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  // The previous note overlaps the bar line by 3 ticks; the next note starts 2 ticks late.
  ASSERT_TRUE(NotateMeasure(setup, {{0, 3, 60, true}, {2, 382, 64}}, &items));
  EXPECT_EQ(Render(items), "1");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].pitch, 64);
  EXPECT_TRUE(items[1].hidden);
  EXPECT_FALSE(items[1].tieTo);
  EXPECT_TRUE(items[1].tieFrom);  // still the continuation: read as one again next time
}

TEST(EngineCalls, NotePositionPullsTowardTheBeat) {
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  // An onset at tick 34: nearer the second sixteenth (24) than the eighth (48).
  setup.notePosition = 0;
  ASSERT_TRUE(NotateMeasure(setup, {{0, 30, 60}, {34, 60, 62}}, &items));
  EXPECT_EQ(items[1].start, 24) << Render(items);
  setup.notePosition = 100;
  ASSERT_TRUE(NotateMeasure(setup, {{0, 30, 60}, {34, 60, 62}}, &items));
  EXPECT_EQ(items[1].start, 48) << Render(items);
}

TEST(EngineCalls, EnteredNotesStayPutAtEveryNotePosition) {
  std::vector<PlayedNote> notes;
  ASSERT_TRUE(Parse("16 16 8 8. 16 r4 4", 4, 67, &notes));
  for (int position : {0, 16, 100, 200}) {
    MeasureSetup setup;
    setup.ruler = 48;
    setup.notePosition = position;
    std::vector<NotatedItem> items;
    ASSERT_TRUE(NotateMeasure(setup, notes, &items));
    EXPECT_EQ(Render(items), "16 16 8 8. 16 r4 4") << position;
  }
}

TEST(EngineCalls, RestRemovalAndNoteDurationDecideDetachedNotes) {
  // Quarters played at 70% of their length.
  std::vector<PlayedNote> notes = {{0, 67, 60}, {96, 67, 62}, {192, 67, 64}, {288, 67, 65}};
  std::vector<NotatedItem> items;
  MeasureSetup setup;  // defaults: the gaps are absorbed
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), "4 4 4 4");
  setup.restRemoval = 0;    // "Keep All"
  setup.noteDuration = 100; // "Shorten"
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), "8. r16 8. r16 8. r16 8. r16");
  setup.restRemoval = 100;  // "Remove Many"
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), "4 4 4 4");
}

TEST(EngineCalls, DetachedNotesGetWrittenValues) {
  MeasureSetup setup;
  setup.ruler = 96;
  std::vector<NotatedItem> items;
  // Triplet eighths, the last one short before a rest: it ends on the triplet grid, not with
  // a 32nd and a sliver of rest under the bracket.
  ASSERT_TRUE(NotateMeasure(setup, {{1, 30, 72}, {33, 30, 74}, {65, 11, 76}, {192, 96, 77}},
                            &items));
  EXPECT_EQ(Render(items), "8t 8t 16t r16t r4 2");
  // Played shorter than "Shorten" expects of any value: the value it misses least (a dotted
  // eighth released at 72%), not whatever grid point the release fell on.
  setup.noteDuration = 100;
  ASSERT_TRUE(NotateMeasure(setup, {{1, 52, 72}, {192, 180, 74}}, &items));
  EXPECT_EQ(Render(items), "8. r16 r4 2");
}

TEST(EngineCalls, SilenceAfterTheBarLineLetsTheLastNoteEndInARest) {
  // A half note, then a note that sounds 96 ticks: as long as a quarter, or just long enough
  // for a detached half note.
  std::vector<PlayedNote> notes = {{3, 185, 67}, {194, 96, 69}};
  struct Case {
    int nextOnset;
    const char* want;
  } cases[] = {
      {-1, "2 2"},      // not told: the measure leads into the next downbeat
      {0, "2 2"},       // the next note starts on the downbeat
      {10, "2 2"},      // ... a little late
      {96, "2 4 r4"},   // the next measure starts with a beat of silence
      {384, "2 4 r4"},  // ... or is empty
  };
  for (const Case& c : cases) {
    MeasureSetup setup;
    setup.nextOnset = c.nextOnset;
    std::vector<NotatedItem> items;
    ASSERT_TRUE(NotateMeasure(setup, notes, &items));
    EXPECT_EQ(Render(items), c.want) << c.nextOnset;
  }
  // Entered notes keep their written lengths whatever follows.
  MeasureSetup setup;
  setup.nextOnset = 96;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, {{0, 192, 67}, {192, 192, 69}}, &items));
  EXPECT_EQ(Render(items), "2 2");
}

TEST(EngineCalls, NoteMovedOverTheBarLineMarksTheMeasureAsPlayed) {
  // A whole note played just before the bar line sounds 216 ticks into this measure. The end
  // lies on the grid, but the moved note shows the measure was played: it is no entered
  // half tied to a sixteenth and rests.
  PlayedNote piece{0, 216, 63};
  piece.tieFrom = true;
  piece.partnerHidden = true;
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, {piece}, &items));
  EXPECT_EQ(Render(items), "1");
}

TEST(EngineCalls, HumanTimingSnapsBack) {
  // 8 8 4. 8 4 (the dotted quarter written tied over the bar's middle) played with onsets off by up to 8 ticks (about 40 ms at 120) and 80% lengths.
  std::vector<PlayedNote> notes = {{5, 38, 67}, {44, 40, 69}, {99, 115, 71},
                                   {238, 40, 72}, {292, 78, 74}};
  MeasureSetup setup;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), "8 8 4~ 8 8 4");
}

}  // namespace
}  // namespace nvtest

namespace nvtest {
namespace {

// Eight eighths in each of the two measures before and the two after a 4/4 measure, their
// onsets off by the ticks of `scatter` in turn.
std::vector<MeasureSetup::ContextOnset> Neighbours(const std::vector<int>& scatter) {
  std::vector<MeasureSetup::ContextOnset> out;
  size_t k = 0;
  for (int bar : {-2, -1, 1, 2})
    for (int i = 0; i < 8; ++i)
      out.push_back({bar * 1536, std::max(0, i * 48 + scatter[k++ % scatter.size()]), 4});
  return out;
}

TEST(LooseTiming, NeighbouringMeasuresTellHowFarAnOnsetMayStray) {
  // Quarters, the second struck 14 ticks late (about 70 ms at 100 a minute): nearer the
  // sixteenth after the beat than the beat. A player whose onsets stray that far around it
  // meant the beat; one who keeps time within a tick or two meant the sixteenth, as a
  // measure alone reads it.
  std::vector<PlayedNote> notes = {{2, 80, 67}, {110, 70, 69}, {190, 80, 71}, {289, 80, 72}};
  struct Case {
    const char* what;
    std::vector<int> scatter;  // empty: no neighbours told
    const char* want;
  } cases[] = {
      {"alone", {}, "4~ 16 8. 4 4"},
      {"loose neighbours", {6, -5, 3, -7, 5, -4, 7, -6, -2, 4}, "4 4 4 4"},
      {"tight neighbours", {1, 0, -1, 0, 1, -1, 0, 0, 1}, "4~ 16 8. 4 4"},
  };
  for (const Case& c : cases) {
    MeasureSetup setup;
    if (!c.scatter.empty()) setup.context = Neighbours(c.scatter);
    std::vector<NotatedItem> items;
    ASSERT_TRUE(NotateMeasure(setup, notes, &items)) << c.what;
    EXPECT_EQ(Render(items), c.want) << c.what;
  }
}

TEST(LooseTiming, ContextOnsetsAreCheckedAndBounded) {
  TcMeterParams meter{4, 4, 5, 1};
  ASSERT_EQ(TC_StartMeasure(&meter, 0, 0, 0), 0);
  EXPECT_NE(TC_PutContextOnset(-1536, 96, 3), 0);           // no such denominator
  EXPECT_NE(TC_PutContextOnset(-1536, 16 * 96 + 1, 4), 0);  // past the longest measure
  EXPECT_EQ(TC_PutContextOnset(-99 * 1536, 96, 4), 0);      // far away: taken and ignored
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(TC_PutContextOnset(1536, i % 384, 4), 0);
  EXPECT_EQ(TC_ComputeTimeCorrections(), 0);
}

}  // namespace
}  // namespace nvtest
