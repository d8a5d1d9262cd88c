// The music operations' workers on small songs built in code: limits and refusals, the
// reach of metre, key and clef changes, quantize and humanize, transpose, velocity, and the
// track operations. Every changed song must still pass the song check.
#include <gtest/gtest.h>

#include "music/music_fixture.h"
#include "music/music_operation.h"
#include "music/music_ops.h"

namespace nv {
namespace {

using musictest::MusicSong;

// One track over a range otherwise left at its defaults. Tests narrow it by setting endMeasure or
// endOffset.
NoteRange WholeTrack(int track = 0) {
  NoteRange r;
  r.firstTrack = r.lastTrack = track;
  return r;
}

int Numerator(int bar) {
  return RulermarkByBar(bar, nullptr)->numerator;
}
int Denominator(int bar) {
  return RulermarkDenominator(RulermarkByBar(bar, nullptr));
}

TEST(MusicLimits, MeasureRoomKeepsMeasuresTimesTracksBelow32768) {
  // 3 tracks of 10,920 measures: 2 more make 32,766, a third would make 32,769.
  EXPECT_EQ(InsertMeasuresRoom(10920, 3), 2);
  // A one-track song of 10 bars can take 32,757 more, reaching 32,767.
  EXPECT_EQ(InsertMeasuresRoom(10, 1), 32757);
  // A full song has no room left; the result may be 0 or below.
  EXPECT_LE(InsertMeasuresRoom(32767, 1), 0);
}

TEST(MusicLimits, RulerResolutionBoundsTheDenominator) {
  struct Case {
    int den, ruler, message;
  } cases[] = {
      {8, 12, kRefuseRulerTooLow},  // a triplet grid of 12 holds denominators up to 6
      {4, 12, 0},
      {8, 16, 0},
      {16, 16, 0},
      {16, 8, kRefuseRulerTooLow},
      {16, 48, 0},
  };
  // A refusal is the reason code itself; 0 means the denominator fits the ruler.
  for (const Case& c : cases)
    EXPECT_EQ(CheckDenominatorForRuler(c.den, c.ruler), c.message)
        << c.den << " at ruler " << c.ruler;
}

TEST_F(MusicSong, ThreeTracksOf10920MeasuresTakeTwoMoreAndNoThird) {
  Make(10920, 3);
  EXPECT_EQ(InsertMeasures(5, 3), kRefuseNoMoreMeasures);  // (10,920 + 3) x 3 = 32,769
  // The unary plus yields a promoted integer value, so the macro, which takes its arguments by
  // reference, never binds to the field itself.
  EXPECT_EQ(+Voices().barCount, 10920u);
  EXPECT_EQ(InsertMeasures(5, 2), 0);  // (10,920 + 2) x 3 = 32,766
  EXPECT_EQ(+Voices().barCount, 10922u);
  EXPECT_EQ(InsertMeasures(5, 1), kRefuseNoMoreMeasures);
}

TEST_F(MusicSong, InsertMeasuresRefusesPastTheLimitAndLeavesTheSong) {
  Make(4, 3);
  // One bar more than the room allows is refused, and the bar count shows the song was left
  // unchanged.
  EXPECT_EQ(InsertMeasures(1, static_cast<int>(InsertMeasuresRoom(4, 3)) + 1),
            kRefuseNoMoreMeasures);
  EXPECT_EQ(+Voices().barCount, 4u);
  EXPECT_EQ(InsertMeasures(1, 0), kRefuseNotAboveZero);
  // Bar index 6 lies beyond a 4-bar song.
  EXPECT_EQ(InsertMeasures(6, 1), kRefuseMeasureOutOfRange);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, InsertMeasuresShiftsTheMusicAndCarriesTiesOn) {
  Make(3, 2);
  // 288 + 192 = 480 passes the 384-tick bar, so 96 ticks of it lie in bar 2.
  Note(0, 0, 288, 192, 60);  // beat 4 of bar 1, tied into bar 2
  Note(1, 1, 96, 48, 64);
  ASSERT_EQ(InsertMeasures(1, 2), 0);
  EXPECT_EQ(+Voices().barCount, 5u);
  EXPECT_EQ(CheckDataIntegrity(), "");
  // Bars 2 and 3 are new; what stood in bar 2 now stands in bar 4.
  auto t1 = Notes(1);
  ASSERT_EQ(t1.size(), 1u);
  EXPECT_EQ(t1[0].bar, 3);
  EXPECT_EQ(t1[0].start, 96);
  // The tied note sounds on through the new bars into its old continuation.
  auto t0 = Notes(0);
  // The note is now four pieces: bar 1's, one in each of the two new bars, and the old
  // continuation, now in bar 4.
  ASSERT_EQ(t0.size(), 4u);
  EXPECT_TRUE(t0[0].tiesOut);
  for (int k = 1; k <= 2; ++k)
    EXPECT_TRUE(t0[static_cast<size_t>(k)].tiedIn && t0[static_cast<size_t>(k)].tiesOut);
  EXPECT_EQ(t0[3].bar, 3);
  EXPECT_TRUE(t0[3].tiedIn);
  // Each 4/4 bar spans 384 ticks, so the ruler marks of the longer song still start at b × 384.
  for (int b = 0; b < 5; ++b)
    EXPECT_EQ(+RulermarkByBar(b, nullptr)->startTick, static_cast<uint32_t>(b * 384));
}

TEST_F(MusicSong, DeleteMeasuresEndsTiesAtTheGap) {
  Make(4);
  // 96 ticks sound in bar 1, all 384 in bar 2, and 48 in bar 3. Deleting bar 2 cuts the note: the
  // first piece ends at its bar line, and the 48-tick tail starts the new bar 2 untied.
  Note(0, 0, 288, 96 + 384 + 48, 60);  // from bar 1 through bar 2 into bar 3
  Note(0, 3, 0, 96, 67);
  ASSERT_EQ(DeleteMeasures(1, 1), 0);
  EXPECT_EQ(+Voices().barCount, 3u);
  EXPECT_EQ(CheckDataIntegrity(), "");
  auto notes = Notes(0);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_FALSE(notes[0].tiesOut);
  EXPECT_EQ(notes[0].duration, 96);  // ends at its bar line
  EXPECT_EQ(notes[1].bar, 1);
  EXPECT_FALSE(notes[1].tiedIn);  // the piece after the gap is struck anew
  EXPECT_EQ(notes[2].bar, 2);
  // Deleting all 3 remaining bars from index 0 is refused.
  EXPECT_EQ(DeleteMeasures(0, 3), kRefuseMeasureOutOfRange);  // a song keeps a bar
  EXPECT_EQ(DeleteMeasures(3, 1), kRefuseMeasureOutOfRange);
}

// The 3/4 set first at bar 9 limits the later 6/8 from bar 5 to bars 5 to 8. The metre reaches the
// track's measure headers too, checked on track 2.
TEST_F(MusicSong, MetreChangeReachesTheNextMetreOfItsOwn) {
  Make(12, 2);
  ASSERT_EQ(ChangeTimeSignature(8, 3, 4), 0);  // measure 9 starts 3/4
  ASSERT_EQ(ChangeTimeSignature(4, 6, 8), 0);  // measure 5 on: 5 to 8 change
  for (int b = 0; b < 12; ++b) {
    int num = b < 4 ? 4 : b < 8 ? 6 : 3, den = b < 4 ? 4 : b < 8 ? 8 : 4;
    EXPECT_EQ(Numerator(b), num) << "bar " << b;
    EXPECT_EQ(Denominator(b), den) << "bar " << b;
    EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, b))->numerator, num);
  }
  // The test expects bar 9 to start after four 384-tick bars and four 576-tick 6/8 bars.
  EXPECT_EQ(+RulermarkByBar(8, nullptr)->startTick, 4u * 384 + 4u * 576);
  EXPECT_TRUE(RulermarkByBar(4, nullptr)->sigBits & kMarkSigChange);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, TimeSignatureRefusals) {
  Make(2);
  // At ruler resolution 12 an eighth denominator is refused, as in the table above. Each refusal
  // leaves bar 1 at 4/4.
  HeaderA().rulerResolution = 12;
  EXPECT_EQ(ChangeTimeSignature(0, 7, 8), kRefuseRulerTooLow);
  HeaderA().rulerResolution = 16;
  EXPECT_EQ(ChangeTimeSignature(0, 7, 3), kRefuseDenominator);
  EXPECT_EQ(ChangeTimeSignature(0, 17, 4), kRefuseNumeratorRange);
  EXPECT_EQ(Numerator(0), 4);
}

TEST_F(MusicSong, ShortenedBarsCarryLateNotesIntoTheNextBar) {
  Make(2);
  // The note starts at 320. A 3/4 bar is 288 ticks long here, so the note lands 320 − 288 = 32
  // ticks into bar 2.
  Note(0, 0, 320, 48, 72);
  ASSERT_EQ(ChangeTimeSignature(0, 3, 4), 0);  // both bars become 3/4: beat 4 moves on
  auto notes = Notes(0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].bar, 1);
  EXPECT_EQ(notes[0].start, 32);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, ClefAndKeyReachToTheNextChangeOfTheirOwn) {
  Make(8, 2);
  // The first change sets both tracks from bar 6. The second sets track 1 alone from bar 3 and
  // stops at bar 6, where the key it meets is kept.
  ASSERT_EQ(ChangeKey(0, 1, 5, KeyCodeFor(2, false)), 0);  // D major from bar 6
  ASSERT_EQ(ChangeKey(0, 0, 2, KeyCodeFor(-5, true)), 0);  // B-flat minor from bar 3, track 1
  std::vector<int> keys;
  for (int b = 0; b < 8; ++b) keys.push_back(BLK_As<MeasureHeader>(Measure(0, b))->key);
  EXPECT_EQ(keys, (std::vector<int>{0, 0, 36, 36, 36, 11, 11, 11}));
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, 2))->key, 0);
  // On track 2 from bar 4 on: bar 3 keeps the clef it had, and the change runs to the end. Track 1
  // is not touched.
  ASSERT_EQ(ChangeClef(1, 1, 3, 1), 0);
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, 2))->clef, 9);
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, 7))->clef, 1);
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(0, 7))->clef, 9);
  ASSERT_EQ(ChangeClef(0, 0, 11, 6), 0);  // past the end: bars are appended first
  EXPECT_EQ(+Voices().barCount, 12u);
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(0, 11))->clef, 6);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST(MusicKeys, KeyCodesOfTheKeyButtonsAndAlongTheCircleOfFifths) {
  EXPECT_EQ(KeyCodeFor(-5, true), 36);   // B-flat minor
  EXPECT_EQ(KeyCodeFor(0, false), 13);   // C major
  EXPECT_EQ(KeyCodeFor(0, true), 31);    // A minor
  EXPECT_EQ(KeyCodeFor(-7, false), 20);  // C-flat major
  struct Case {
    int code, semitones, expected;
  } cases[] = {
      {13, 2, 11},                 // C -> D major
      {13, 7, 12},                 // C -> G
      {13, 5, 14},                 // C -> F
      {31, 3, 34},                 // A minor -> C minor
      {13, 6, 7},                  // C -> F# upwards
      {13, -6, 19},                // C -> Gb downwards
      {11, -2, 13}, {13, 12, 13},  // an octave keeps the key
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransposeKeyCode(c.code, c.semitones), c.expected) << c.code << " by " << c.semitones;
  // Every code from 6 to 20, moved by any interval up to 11 semitones either way, lands in 7..19.
  for (int code = 6; code <= 20; ++code)
    for (int s = -11; s <= 11; ++s) {
      int t = TransposeKeyCode(code, s);
      EXPECT_GE(t, 7);
      EXPECT_LE(t, 19);
    }
}

TEST_F(MusicSong, QuantizeSixteenthsAtFullAndHalfPrecision) {
  struct Case {
    int precision, start, duration, startAfter, durationAfter;
  } cases[] = {
      {100, 11, 30, 0, 24}, {100, 12, 30, 24, 24}, {100, 13, 30, 24, 24},
      {100, 40, 5, 48, 5},  // a duration that would round to 0 keeps its length
      {50, 10, 30, 5, 27},  // halfway, truncated toward the old value
  };
  // Each case builds its own two-bar song and closes it at the end.
  for (const Case& c : cases) {
    Make(2);
    Note(0, 0, c.start, c.duration, 60);
    QuantizeSettings s;
    s.resolution = 16;
    s.precision = c.precision;
    ASSERT_EQ(Quantize(WholeTrack(), s), 0);
    auto notes = Notes(0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].start, c.startAfter) << c.precision << "% of " << c.start;
    EXPECT_EQ(notes[0].duration, c.durationAfter) << c.precision << "% of " << c.duration;
    CloseSong();
  }
}

TEST_F(MusicSong, QuantizeOntoTheBarLineMovesTheNoteIntoTheNextBar) {
  Make(1);
  // With the default settings, 380 rounds to 384, the start of a bar the one-bar song lacks, so
  // Quantize appends it. The other note becomes 96 + 192.
  Note(0, 0, 380, 100, 60);  // rounds to 384: into a bar that has to be made
  Note(0, 0, 100, 200, 62, 1);
  QuantizeSettings s;
  ASSERT_EQ(Quantize(WholeTrack(), s), 0);
  EXPECT_EQ(+Voices().barCount, 2u);
  auto notes = Notes(0);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].start, 96);
  EXPECT_EQ(notes[0].duration, 192);
  EXPECT_EQ(notes[1].bar, 1);
  EXPECT_EQ(notes[1].start, 0);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, QuantizeKeepsATiedNoteWholeAndLeavesTheRangesOutside) {
  Make(3);
  // 370 rounds to 360 and the end, 770, rounds to 768. The note becomes 360 + 408, so its piece in
  // bar 2 fills all 384 ticks. The note in bar 3 is past endMeasure 1 and keeps its start of 13.
  Note(0, 0, 370, 400, 60);  // tied into bar 2
  Note(0, 2, 13, 40, 64);    // outside the range
  QuantizeSettings s;
  NoteRange r = WholeTrack();
  r.endMeasure = 1;
  ASSERT_EQ(Quantize(r, s), 0);
  auto notes = Notes(0);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].start, 360);
  EXPECT_TRUE(notes[0].tiesOut);
  EXPECT_EQ(notes[1].bar, 1);
  EXPECT_TRUE(notes[1].tiedIn);
  EXPECT_EQ(notes[1].duration, 384);  // 370 + 400 became 360 + 408
  EXPECT_EQ(notes[2].start, 13);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, HumanizeAtZeroChangesNothing) {
  Make(2);
  const int starts[] = {0, 7, 100, 250, 383};
  for (int s : starts) Note(0, 0, s, 50 + s % 7, 60 + s % 5);
  auto before = Notes(0);
  // For several seeds, a humanize precision of 0 leaves every start and duration as it was.
  for (int seed : {0, 1, 4999, 9999}) {
    SeedHumanize(seed);
    QuantizeSettings s;
    s.humanize = true;
    s.humanizePrecision = 0;
    ASSERT_EQ(Quantize(WholeTrack(), s), 0);
    auto after = Notes(0);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].start, before[i].start);
      EXPECT_EQ(after[i].duration, before[i].duration);
    }
  }
}

TEST_F(MusicSong, HumanizeScattersButKeepsTheOrderInsideTheBar) {
  Make(1);
  // Eight notes 48 ticks apart fill the bar. The seed makes the scatter repeatable, so the "moved"
  // check is stable.
  for (int k = 0; k < 8; ++k) Note(0, 0, k * 48, 40, 60 + k);
  SeedHumanize(1234);
  QuantizeSettings s;
  s.humanize = true;
  s.humanizePrecision = 100;
  ASSERT_EQ(Quantize(WholeTrack(), s), 0);
  auto notes = Notes(0);
  ASSERT_EQ(notes.size(), 8u);
  bool moved = false;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (i) {
      EXPECT_GE(notes[i].start, notes[i - 1].start);
    }
    EXPECT_LT(notes[i].start, 384);
    moved = moved || notes[i].start != static_cast<int>(i) * 48;
  }
  EXPECT_TRUE(moved);
}

TEST(MusicHumanize, GeneratorFollowsItsRecurrence) {
  // Fixed draws after seed 0 pin the generator's sequence.
  SeedHumanize(0);
  EXPECT_EQ(HumanizeDraw(), 1);
  EXPECT_EQ(HumanizeDraw(), 3422);
  EXPECT_EQ(HumanizeDraw(), (3422 * 3421 + 1) % 10000);
}

TEST_F(MusicSong, TransposeLimitsAndNotesThatWouldLeaveTheKeyboard) {
  Make(2);
  Note(0, 0, 0, 96, 7);
  Note(0, 0, 96, 96, 10);
  Note(0, 0, 192, 96, 60);
  // A shift is accepted only within −120..120, and a zero shift is refused.
  EXPECT_EQ(Transpose(WholeTrack(), 121, false), kRefuseInvalidParameter);
  EXPECT_EQ(Transpose(WholeTrack(), -121, false), kRefuseInvalidParameter);
  EXPECT_EQ(Transpose(WholeTrack(), 0, false), kRefuseNotAboveZero);
  // 7 + 120 = 127 still fits, but 10 + 120 and 60 + 120 pass 127, so those notes keep their pitch.
  ASSERT_EQ(Transpose(WholeTrack(), 120, false), 0);
  auto notes = Notes(0);
  EXPECT_EQ(notes[0].pitch, 127);
  EXPECT_EQ(notes[1].pitch, 10);  // 130 is past the keyboard: kept
  EXPECT_EQ(notes[2].pitch, 60);
}

TEST_F(MusicSong, TransposeMovesWholeTiedNotesAndKeysWithTheKeyOption) {
  Make(3, 2);
  Note(0, 0, 288, 300, 60);  // tied into bar 2, outside the range
  Note(0, 1, 200, 40, 62);
  Note(1, 0, 0, 96, 50);
  // Sets key code 13 on both tracks from bar 1, so the key transpose has a known start.
  ChangeKey(0, 1, 0, 13);
  NoteRange r = WholeTrack();
  // The range covers only bar 1 of track 1. The tied note begins there, so its piece in bar 2
  // moves with it, while the note that starts in bar 2 does not.
  r.endMeasure = 0;
  ASSERT_EQ(Transpose(r, 3, true), 0);
  auto notes = Notes(0);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].pitch, 63);
  EXPECT_EQ(notes[1].pitch, 63);  // its continuation goes with it
  EXPECT_EQ(notes[2].pitch, 62);  // outside the range
  EXPECT_EQ(Notes(1)[0].pitch, 50);
  // With the key option the key of the range moves with the notes, from 13 to 16; bar 2 keeps 13.
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(0, 0))->key, 16);  // E-flat major
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(0, 1))->key, 13);
}

TEST_F(MusicSong, VelocityModes) {
  struct Case {
    int mode, v1, v2;
    std::vector<int> expected;
  } cases[] = {
      {kVelocitySet, 100, 0, {100, 100, 100}}, {kVelocityAdd, -200, 0, {0, 0, 0}},
      {kVelocityAdd, 100, 0, {127, 127, 127}}, {kVelocityScale, 50, 0, {20, 30, 60}},
      {kVelocityGradual, 0, 96, {0, 48, 96}},  // from the range's begin to its end
  };
  for (const Case& c : cases) {
    Make(2);
    Note(0, 0, 0, 96, 60, 1, 40);
    Note(0, 1, 0, 96, 60, 1, 60);
    // The last note sits at offset 383, the range's end, so it is inside the range.
    Note(0, 1, 384 - 1, 1, 60, 1, 120);
    NoteRange r = WholeTrack();
    r.endMeasure = 1;
    r.endOffset = 383;
    ASSERT_EQ(ScaleVelocity(r, c.mode, c.v1, c.v2), 0);
    std::vector<int> v;
    for (auto& n : Notes(0)) v.push_back(n.velocity);
    // The gradual ramp runs over the range's 767 ticks. The note at tick 384 gets 384 × 96 / 767,
    // which truncates to 48; the case's listed vector is not used.
    if (c.mode == kVelocityGradual) {
      EXPECT_EQ(v[0], 0);
      EXPECT_EQ(v[1], 384 * 96 / 767);
      EXPECT_EQ(v[2], 96);
    } else {
      EXPECT_EQ(v, c.expected) << "mode " << c.mode;
    }
    CloseSong();
  }
  Make(1);
  // 128 is one above the MIDI velocity range.
  EXPECT_EQ(ScaleVelocity(WholeTrack(), kVelocitySet, 128, 0), kRefuseVelocityRange);
}

TEST_F(MusicSong, TempoModesAndTheBarAfterTheRange) {
  Make(4);
  // Tempos are stored as ten times the beats per minute (120 reads 1200). Setting bars 2 and 3 to
  // 90 also puts a tempo mark at bar 4 that returns to 120.
  ASSERT_EQ(ChangeTempo(1, 2, kTempoSet, 90, 0), 0);
  EXPECT_EQ(+RulermarkByBar(0, nullptr)->tempo, 1200);
  EXPECT_EQ(+RulermarkByBar(1, nullptr)->tempo, 900);
  EXPECT_EQ(+RulermarkByBar(2, nullptr)->tempo, 900);
  EXPECT_TRUE(RulermarkByBar(1, nullptr)->sigBits & kMarkTempoAtStart);
  EXPECT_TRUE(RulermarkByBar(3, nullptr)->sigBits & kMarkTempoAtStart);  // back to 120
  ASSERT_EQ(ChangeTempo(0, 3, kTempoAdd, -500, 0), 0);                   // never below 20
  EXPECT_EQ(+RulermarkByBar(1, nullptr)->tempo, 200);
  // Bar 4 stood at 20 after the clamp; 200 % doubles it to 400.
  ASSERT_EQ(ChangeTempo(0, 3, kTempoScale, 200, 0), 0);
  EXPECT_EQ(+RulermarkByBar(3, nullptr)->tempo, 400);
  // 481 is refused for set, and an end value of 19 is refused for the gradual mode.
  EXPECT_EQ(ChangeTempo(0, 3, kTempoSet, 481, 0), kRefuseTempoRange);
  EXPECT_EQ(ChangeTempo(0, 3, kTempoGradual, 60, 19), kRefuseTempoRange);
}

TEST_F(MusicSong, DeletingTheOnlyTrackEmptiesIt) {
  Make(2);
  Note(0, 0, 0, 96, 60);
  VoiceByIndex(0, nullptr)->program = 5;
  // The single voice stays but loses its notes, program and name.
  ASSERT_EQ(DeleteTrack(0), 0);
  EXPECT_EQ(VoiceCount(), 1);
  EXPECT_TRUE(Notes(0).empty());
  EXPECT_EQ(VoiceByIndex(0, nullptr)->playState, 4);
  EXPECT_EQ(VoiceByIndex(0, nullptr)->program, kNotSetU8);
  EXPECT_EQ(NameOf(0), "");
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, DeleteTrackTakesOnlyThatTrack) {
  Make(2, 3);
  Note(2, 1, 0, 96, 60);
  ASSERT_EQ(DeleteTrack(0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"T2", "T3"}));
  EXPECT_EQ(Notes(1).size(), 1u);
  // After the deletion only tracks 0 and 1 exist, so index 2 is refused.
  EXPECT_EQ(DeleteTrack(2), kRefuseTrackOutOfRange);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, MoveAndCopyTracks) {
  Make(2, 5);
  // The moved track is taken out first, so "before track 4" leaves it at index 3.
  ASSERT_EQ(MoveTrack(1, 4, true), 0);  // track 1 before track 4: it stands at 3
  EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "T3", "T4", "T2", "T5"}));
  // Without the insert flag the moved track replaces the target, and the track count drops from 5
  // to 4.
  ASSERT_EQ(MoveTrack(4, 0, false), 0);  // replace the first
  EXPECT_EQ(Names(), (std::vector<std::string>{"T5", "T3", "T4", "T2"}));
  Note(1, 0, 0, 96, 61);
  // The copy is inserted at index 0, which pushes its source to index 2.
  ASSERT_EQ(CopyTrack(1, 0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"T3", "T5", "T3", "T4", "T2"}));
  EXPECT_EQ(Notes(0).size(), 1u);
  EXPECT_EQ(Notes(2).size(), 1u);
  EXPECT_EQ(CopyTrack(0, 9), kRefuseInvalidTracks);
  // Once a track's loopByte is 0, both copy and move of it are refused.
  VoiceByIndex(1, nullptr)->loopByte = 0;
  EXPECT_EQ(CopyTrack(1, 0), kRefuseLoopTrack);
  EXPECT_EQ(MoveTrack(1, 3, true), kRefuseLoopTrack);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, CombineWithAndWithoutKeepingTheSources) {
  for (bool keep : {true, false}) {
    Make(2, 3);
    Note(0, 0, 0, 96, 60);
    // 96 + 500 passes the bar line, so the note is two pieces, and the combined track holds three
    // notes.
    Note(2, 0, 96, 500, 64);                  // tied into bar 2
    ASSERT_EQ(CombineTracks(0, 2, keep), 0);  // combine track 3 with track 1
    if (keep) {
      // Keeping the sources puts a new "Combined Tracks" first with all three originals after it.
      // Without keeping, the combined track still stands first, and the names shown are what the
      // test expects.
      EXPECT_EQ(Names(), (std::vector<std::string>{"Combined Tracks", "T1", "T2", "T3"}));
      EXPECT_EQ(Notes(1).size(), 1u);
      EXPECT_EQ(Notes(3).size(), 2u);
    } else {
      EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "T2"}));
    }
    auto combined = Notes(0);
    ASSERT_EQ(combined.size(), 3u);
    EXPECT_EQ(combined[1].pitch, 64);
    EXPECT_TRUE(combined[2].tiedIn);
    EXPECT_EQ(VoiceByIndex(0, nullptr)->playState, 0);
    EXPECT_EQ(CheckDataIntegrity(), "");
    CloseSong();
  }
  Make(1, 2);
  // A track cannot be combined with itself.
  EXPECT_EQ(CombineTracks(1, 1, false), kRefuseInvalidTracks);
  VoiceByIndex(0, nullptr)->loopByte = 2;
  EXPECT_EQ(CombineTracks(1, 0, false), kRefuseLoopSelected);
}

TEST_F(MusicSong, SeparatingChannelsOneAndTenMakesTwoTracksAndDropsTheSource) {
  Make(2, 2);
  Note(0, 0, 0, 96, 60, 1);
  Note(0, 0, 0, 96, 36, 10);
  Note(0, 1, 0, 96, 38, 10);
  // A program change of 24 and controller 7 (volume) at 90 on the tenth channel become the new
  // tracks' program and volume.
  MakeProgramChange(Measure(0, 0), 0, 0, 24);
  MakeController(Measure(0, 0), 0, 9, 7, 90);
  MakeText(Measure(0, 1), 0, "la", 1);
  ASSERT_EQ(Rechannel(0, kRechannelSeparate, 1, 0), 0);
  // One new track per channel stands first; the source is dropped, so the old second track, "T2",
  // ends up at index 2.
  EXPECT_EQ(VoiceCount(), 3);
  auto* one = VoiceByIndex(0, nullptr);
  auto* ten = VoiceByIndex(1, nullptr);
  EXPECT_EQ(one->channel, 1);
  EXPECT_EQ(one->program, 24);
  EXPECT_TRUE(one->flags & 0x04);
  EXPECT_EQ(ten->channel, 10);
  EXPECT_EQ(ten->volume, 90);
  EXPECT_FALSE(ten->flags & 0x04);
  EXPECT_EQ(Notes(0).size(), 1u);
  EXPECT_EQ(Notes(1).size(), 2u);
  EXPECT_EQ(NameOf(2), "T2");
  bool textKept = false;
  // The text event in bar 2 is carried onto the new channel-1 track.
  for (uint16_t off : EventOffsets(Measure(0, 1)))
    textKept = textKept || EventAt(Measure(0, 1), off)->type == kEvText;
  EXPECT_TRUE(textKept);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, RechannelAndExtractAndChecks) {
  Make(1, 2);
  Note(0, 0, 0, 96, 60, 2);
  Note(0, 0, 96, 96, 62, 3);
  // Only channel-2 notes change to 5; the channel-3 note stays.
  ASSERT_EQ(Rechannel(0, kRechannelChange, 2, 5), 0);
  EXPECT_EQ(Notes(0)[0].channel, 5);
  EXPECT_EQ(Notes(0)[1].channel, 3);
  // Extracting channel 3 moves its note to a new track at index 1.
  ASSERT_EQ(Rechannel(0, kRechannelExtract, 3, 0), 0);
  EXPECT_EQ(VoiceCount(), 3);
  EXPECT_EQ(Notes(0).size(), 1u);
  EXPECT_EQ(Notes(1)[0].pitch, 62);
  ASSERT_EQ(Rechannel(0, kRechannelAll, 9, 0), 0);
  EXPECT_EQ(Notes(0)[0].channel, 9);
  // An empty track returns success unchanged.
  EXPECT_EQ(Rechannel(2, kRechannelAll, 9, 0), 0);  // an empty track is left as it is
  VoiceByIndex(0, nullptr)->loopByte = 0;
  EXPECT_EQ(Rechannel(0, kRechannelAll, 1, 0), kRefuseLoopMeasureEdit);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, SplitByPitch) {
  Make(1);
  // Each note starts at its own pitch, so Notes lists them in pitch order.
  for (int p : {40, 50, 60, 70}) Note(0, 0, p, 20, p);
  // Pitches 45 through 60 inclusive move to a new track, so 50 and 60 go while 40 and 70 stay.
  ASSERT_EQ(SplitByPitch(0, kSplitExtract, 45, 60), 0);
  ASSERT_EQ(VoiceCount(), 2);
  std::vector<int> left, moved;
  for (auto& n : Notes(0)) left.push_back(n.pitch);
  for (auto& n : Notes(1)) moved.push_back(n.pitch);
  EXPECT_EQ(left, (std::vector<int>{40, 70}));
  EXPECT_EQ(moved, (std::vector<int>{50, 60}));
  ASSERT_EQ(SplitByPitch(0, kSplitChangePitch, 40, 41), 0);
  EXPECT_EQ(Notes(0)[0].pitch, 41);
  ASSERT_EQ(SplitByPitch(0, kSplitSeparate, 0, 0), 0);
  EXPECT_EQ(VoiceCount(), 3);  // 41 and 70 on tracks of their own, the source gone
  EXPECT_EQ(Notes(0)[0].pitch, 41);
  EXPECT_EQ(Notes(1)[0].pitch, 70);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, InsertNewTrackWithBFlatMinorAndAClef) {
  Make(3, 2);
  // The new track at index 1 gets clef 1 and the B-flat minor code in every bar.
  ASSERT_EQ(InsertTrack(1, 1, KeyCodeFor(-5, true), "Bass"), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "Bass", "T2"}));
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, b))->key, 36);
    EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, b))->clef, 1);
  }
  EXPECT_EQ(VoiceByIndex(1, nullptr)->playState, 4);
  // Index 3 equals the track count, so it appends; 6 is past the end.
  ASSERT_EQ(InsertTrack(3, 0, 13, ""), 0);  // at the end
  EXPECT_EQ(VoiceCount(), 4);
  EXPECT_EQ(InsertTrack(6, 0, 13, ""), kRefuseTrackOutOfRange);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicSong, LyricsGoToTheNotesInOrder) {
  Make(1);
  Note(0, 0, 0, 96, 60);
  Note(0, 0, 96, 96, 62);
  // Syllables split at spaces; a hyphen stays on the syllable it touches.
  EXPECT_EQ(SplitSyllables("Hal- le lu -jah"),
            (std::vector<std::string>{"Hal-", "le", "lu-", "jah"}));
  // Three syllables for two notes are refused.
  EXPECT_EQ(SetMeasureLyrics(0, 0, "one two three"), kRefuseOneSyllablePerNote);
  ASSERT_EQ(SetMeasureLyrics(0, 0, "Hel- lo"), 0);
  ASSERT_EQ(SetMeasureLyrics(0, 0, "Good day"), 0);  // replaces the earlier syllables
  std::vector<std::string> texts;
  for (uint16_t off : EventOffsets(Measure(0, 0))) {
    auto* e = reinterpret_cast<const TextEvent*>(EventAt(Measure(0, 0), off));
    if (e->h.type == kEvText) texts.push_back(reinterpret_cast<const char*>(BLK_Ptr(e->textBlock)));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Good", "day"}));
}

TEST_F(MusicSong, RunMusicOperationMarksTheSongAndReportsRefusals) {
  Make(2);
  Note(0, 0, 0, 96, 60);
  HeaderA().modified = 0;
  MusicOperation op;
  op.kind = MusicOpKind::kTranspose;
  op.a = 0;
  // A refused operation leaves the modified mark at 0; only a success sets it.
  EXPECT_EQ(RunMusicOperation(op, MusicRange{}), kRefuseNotAboveZero);
  EXPECT_EQ(+HeaderA().modified, 0u);
  op.a = 2;
  EXPECT_EQ(RunMusicOperation(op, MusicRange{}), 0);
  EXPECT_NE(+HeaderA().modified, 0u);
  EXPECT_EQ(Notes(0)[0].pitch, 62);
}

}  // namespace
}  // namespace nv
