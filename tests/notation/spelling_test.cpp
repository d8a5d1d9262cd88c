// Staff positions and accidentals: every key signature, chromatic notes, accidentals that hold
// to the end of the measure, tied notes, and the clefs.
#include <gtest/gtest.h>

#include "hobrin/nt_model.h"
#include "notation/measure_driver.h"

namespace nvtest {
namespace {

constexpr int kNone = 15, kFlat = 1, kNatural = 2, kSharp = 3;

int KeyCode(int fifths) { return 13 - fifths; }

// One quarter per pitch, four to the bar.
std::vector<NotatedItem> Quarters(int keyCode, int clef, const std::vector<int>& pitches) {
  MeasureSetup setup;
  setup.keyCode = keyCode;
  setup.clef = clef;
  setup.numerator = static_cast<int>(pitches.size());
  std::vector<PlayedNote> notes;
  for (size_t i = 0; i < pitches.size(); ++i)
    notes.push_back(PlayedNote{static_cast<int>(i) * 96, 96, pitches[i]});
  std::vector<NotatedItem> items;
  EXPECT_TRUE(NotateMeasure(setup, notes, &items));
  return items;
}

TEST(Spelling, ScaleOfEveryKeyNeedsNoAccidental) {
  // The major scale from each of the 15 key signatures' tonics.
  static const int tonicOfFifths[15] = {59, 66, 61, 68, 63, 70, 65, 60, 67, 62, 69, 64, 71, 66, 61};
  static const int steps[7] = {0, 2, 4, 5, 7, 9, 11};
  for (int fifths = -7; fifths <= 7; ++fifths) {
    int tonic = tonicOfFifths[fifths + 7];
    std::vector<int> scale;
    for (int s : steps) scale.push_back(tonic + s);
    std::vector<NotatedItem> items = Quarters(KeyCode(fifths), 0, scale);
    ASSERT_EQ(items.size(), 7u);
    for (size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(items[k].accidental, kNone) << "fifths " << fifths << " note " << k;
      if (k > 0) {
        EXPECT_EQ(items[k].vertical - items[k - 1].vertical, 5) << "fifths " << fifths;
      }
    }
  }
}

TEST(Spelling, ChromaticNotesBySharpsInSharpKeysAndFlatsInFlatKeys) {
  struct Case {
    int fifths, pitch, accidental, vertical;  // vertical: treble clef
  };
  const Case cases[] = {
      {0, 61, kSharp, -50},    // C: C#4 on the C line
      {0, 70, kSharp, -25},    // C: A#4
      {2, 65, kNatural, -35},  // D major: F4 natural
      {2, 68, kSharp, -30},    // D major: G#4
      {-1, 71, kNatural, -20}, // F major: B4 natural
      {-1, 63, kFlat, -40},    // F major: Eb4 on the E line
      {-3, 64, kNatural, -40}, // Eb major: E natural
      {-3, 66, kFlat, -30},    // Eb major: Gb4
      {6, 65, kNone, -40},     // F# major: E#4 is in the scale
      {-6, 71, kNone, -15},    // Gb major: Cb5, in the C space
      {7, 72, kNone, -20},     // C# major: B#4 belongs to the scale
      {-7, 71, kNone, -15},    // Cb major: Cb5
  };
  for (const Case& c : cases) {
    std::vector<NotatedItem> items = Quarters(KeyCode(c.fifths), 0, {c.pitch});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].accidental, c.accidental) << "fifths " << c.fifths << " pitch " << c.pitch;
    EXPECT_EQ(items[0].vertical, c.vertical) << "fifths " << c.fifths << " pitch " << c.pitch;
  }
}

TEST(Spelling, AccidentalHoldsToTheEndOfTheMeasure) {
  std::vector<NotatedItem> items = Quarters(KeyCode(0), 0, {61, 61, 60, 61});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].accidental, kSharp);
  EXPECT_EQ(items[1].accidental, kNone);     // still sharp
  EXPECT_EQ(items[2].accidental, kNatural);  // cancelled
  EXPECT_EQ(items[3].accidental, kSharp);    // and raised again
  // Another octave is another line: it needs its own sign.
  items = Quarters(KeyCode(0), 0, {61, 73});
  EXPECT_EQ(items[1].accidental, kSharp);
}

TEST(Spelling, MinorKeyCodesUseTheirRelativeMajor) {
  // 31 - sharps: E minor (one sharp) is code 30; F natural then needs a natural.
  std::vector<NotatedItem> items = Quarters(30, 0, {66, 65});
  EXPECT_EQ(items[0].accidental, kNone);
  EXPECT_EQ(items[1].accidental, kNatural);
}

TEST(Spelling, TiedPieceCarriesNoAccidental) {
  MeasureSetup setup;
  std::vector<PlayedNote> notes = {{0, 96, 60}, {96 + 48, 144, 61}, {288, 96, 60}};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  // C#4 from 1.5 to 3 beats: eighth tied to a quarter; only the first piece has the sharp.
  EXPECT_EQ(Render(items), "4 r8 8~ 4 4");
  EXPECT_EQ(items[2].accidental, kSharp);
  EXPECT_EQ(items[3].accidental, kNone);
  EXPECT_EQ(items[4].accidental, kNatural);
}

TEST(Spelling, VerticalPositionFollowsTheClef) {
  struct Case {
    int clef, pitch, vertical;
  };
  const Case cases[] = {
      {0, 77, 0},     // treble: F5 on the top line
      {0, 64, -40},   // treble: E4 on the bottom line
      {0, 60, -50},   // treble: middle C, one ledger line below
      {9, 60, -50},   // code 9 is drawn as a treble clef
      {1, 57, 0},     // bass: A3 on the top line
      {1, 43, -40},   // bass: G2 on the bottom line
      {1, 60, 10},    // bass: middle C, one ledger line above
      {6, 89, 0},     // treble 8va: F6 on the top line
      {7, 45, 0},     // bass 8vb: A2 on the top line
  };
  for (const Case& c : cases) {
    std::vector<NotatedItem> items = Quarters(13, c.clef, {c.pitch});
    EXPECT_EQ(items[0].vertical, c.vertical) << "clef " << c.clef << " pitch " << c.pitch;
  }
}

TEST(Spelling, StemDirectionFromTheMiddleLine) {
  // Treble: B4 is the middle line (stem down), A4 below it (up), a chord spanning both by
  // its farther note.
  std::vector<NotatedItem> items = Quarters(13, 0, {71, 69, 84, 62});
  EXPECT_LT(items[0].stem, 0);
  EXPECT_GT(items[1].stem, 0);
  EXPECT_LT(items[2].stem, 0);
  EXPECT_GT(items[3].stem, 0);
}

}  // namespace
}  // namespace nvtest
