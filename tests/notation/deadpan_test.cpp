// Notes played exactly as written come back exactly as written: value, dots, ties, rests and
// triplets, in every common metre. Each case is the written measure in the text form of
// measure_driver.h; the notes are made from it with their exact lengths.
#include <gtest/gtest.h>

#include "notation/measure_driver.h"

namespace nvtest {
namespace {

struct DeadpanCase {
  int numerator, denominator, ruler;
  const char* written;   // what is played (ties join tokens into one note)
  const char* expected;  // what must come back; nullptr = the same text
};

class Deadpan : public ::testing::TestWithParam<DeadpanCase> {};

TEST_P(Deadpan, TranscribesBackExactly) {
  const DeadpanCase& c = GetParam();
  MeasureSetup setup;
  setup.numerator = c.numerator;
  setup.denominator = c.denominator;
  setup.ruler = c.ruler;
  std::vector<PlayedNote> notes;
  ASSERT_TRUE(Parse(c.written, c.denominator, 72, &notes)) << c.written;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), c.expected ? c.expected : c.written)
      << c.numerator << "/" << c.denominator << " ruler " << c.ruler;
}

const DeadpanCase kCases[] = {
    // Every value, whole to 32nd, and dotted values (4/4).
    {4, 4, 16, "1", nullptr},
    {4, 4, 16, "2 2", nullptr},
    {4, 4, 16, "4 4 4 4", nullptr},
    {4, 4, 16, "8 8 8 8 8 8 8 8", nullptr},
    {4, 4, 16, "16 16 16 16 4 2", nullptr},
    {4, 4, 32, "32 32 32 32 32 32 32 32 4 2", nullptr},
    {2, 4, 64, "64 64 64 64 32 32 8 4", nullptr},  // a ruler of 64ths: no triplets
    {4, 4, 16, "2. 4", nullptr},
    {4, 4, 16, "4. 8 4. 8", nullptr},
    {4, 4, 16, "8. 16 8. 16 2", nullptr},
    {4, 4, 32, "16. 32 8 4 2", nullptr},
    {4, 4, 16, "4.. 16 2", nullptr},
    // Syncopations keep their value; across the bar's middle from off the beat they tie.
    {4, 4, 16, "4 2 4", nullptr},
    {4, 4, 16, "8 4 8 2", nullptr},
    {4, 4, 16, "8 4. 2", nullptr},
    {4, 4, 16, "4 4 8 4 8", nullptr},
    {4, 4, 16, "4 8 2 8", "4 8 8~ 4. 8"},
    {4, 4, 16, "8 2.. ", "8 4.~ 2"},
    // Rests of every length, and the whole-measure rest.
    {4, 4, 16, "r1", nullptr},
    {4, 4, 16, "r2 2", nullptr},
    {4, 4, 16, "4 r4 r2", nullptr},
    {4, 4, 16, "r4 4 r2", nullptr},
    {4, 4, 16, "4 r8 8 r2", nullptr},
    {4, 4, 16, "r16 16 r8 r4 r2", nullptr},
    {4, 4, 16, "2 r4 4", nullptr},
    {4, 4, 16, "r2 r4 4", nullptr},
    {4, 4, 16, "4 r2 4", "4 r4 r4 4"},
    {4, 4, 32, "r32 32 r16 r8 r4 r2", nullptr},
    {4, 4, 16, "8. 16 r4 r2", nullptr},
    {4, 4, 16, "r8. 16 4 2", nullptr},
    // Notes tied over beats.
    {4, 4, 16, "4~ 16 8. 2", "4~ 16 8. 2"},
    {4, 4, 16, "2~ 8 8 4", nullptr},
    // 3/4: a rest per beat; half notes on the second beat stay whole.
    {3, 4, 16, "2.", nullptr},
    {3, 4, 16, "4 2", nullptr},
    {3, 4, 16, "2 4", nullptr},
    {3, 4, 16, "4 r4 r4", nullptr},
    {3, 4, 16, "r4 r4 4", nullptr},
    {3, 4, 16, "8 8 4 4", nullptr},
    {3, 4, 16, "4. 8 4", nullptr},
    {3, 4, 16, "r1", "r2."},
    // 2/2.
    {2, 2, 16, "2 2", nullptr},
    {2, 2, 16, "4 2 4", nullptr},
    {2, 2, 16, "r2 2", nullptr},
    {2, 2, 16, "1", nullptr},
    // 6/8 and 12/8: the dotted quarter is the beat.
    {6, 8, 16, "4. 4.", nullptr},
    {6, 8, 16, "4 8 4 8", nullptr},
    {6, 8, 16, "8 8 8 8 8 8", nullptr},
    {6, 8, 16, "8 4 8 4", nullptr},
    {6, 8, 16, "4. 8 4", nullptr},
    {6, 8, 16, "r4 r8 4.", nullptr},
    {6, 8, 16, "4 r8 4.", nullptr},
    {6, 8, 16, "8 4 4.", "8 4 4."},
    {6, 8, 16, "8 8 8~ 8 8 8", nullptr},
    {6, 8, 16, "2.", nullptr},
    {6, 8, 16, "8. 16 8 4.", nullptr},
    // A compound beat halved by two notes is a duplet; with a rest in it, it is not.
    {6, 8, 16, "8. 8. 4.", "8d 8d 4."},
    {6, 8, 16, "8. r8. 4.", "8. r16 r8 4."},
    {12, 8, 16, "4. 8. 8. 2.", "4. 8d 8d 2."},
    {12, 8, 16, "4. 4. 4. 4.", nullptr},
    {12, 8, 16, "2. 2.", nullptr},
    {12, 8, 16, "4. 2. 4.", nullptr},
    {12, 8, 16, "r2. 2.", nullptr},
    {12, 8, 16, "1.", nullptr},
    // 5/4.
    {5, 4, 16, "4 4 4 4 4", nullptr},
    {5, 4, 16, "2. 2", nullptr},
    {5, 4, 16, "r4 4 4 r4 r4", nullptr},
    // Triplets on a triplet grid.
    {4, 4, 48, "8t 8t 8t 4 2", nullptr},
    {4, 4, 48, "4 8t 8t 8t 8t 8t 8t 4", nullptr},
    {4, 4, 48, "4t 4t 4t 2", nullptr},
    {4, 4, 48, "2 4t 4t 4t", nullptr},
    {4, 4, 48, "4t 8t 4 2", nullptr},
    {4, 4, 48, "16t 16t 16t 16t 16t 16t 4 2", nullptr},
    {4, 4, 48, "8 8 8t 8t 8t 2", nullptr},
    {2, 4, 12, "8t 8t 8t 4", nullptr},
    {3, 4, 48, "4 4~ 8t 8t 8t", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Values, Deadpan, ::testing::ValuesIn(kCases));

TEST(Deadpan, ChordsShareOneHeadTimeAndTheirValues) {
  MeasureSetup setup;
  std::vector<PlayedNote> notes = {
      {0, 192, 60}, {0, 192, 64}, {0, 192, 67},  // half-note C major chord
      {192, 96, 62}, {192, 96, 65},              // quarter chord
      {288, 96, 72},
  };
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), "2 4 4");
  ASSERT_EQ(items.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(items[k].start, 0);
    EXPECT_EQ(items[k].length, 192);
    EXPECT_EQ(items[k].value, 1);
    EXPECT_TRUE(items[k].hollow);
  }
  // The chord's notes are listed along the stem: up stem from the lowest head; every note
  // but the last continues the stem to the next.
  EXPECT_EQ(items[0].stem, 1);
  EXPECT_EQ(items[0].pitch, 60);
  EXPECT_TRUE(items[0].sharedStem);
  EXPECT_TRUE(items[1].sharedStem);
  EXPECT_FALSE(items[2].sharedStem);
}

TEST(Deadpan, NotesAndRestsTileTheMeasure) {
  // Whatever is played, the items of one voice cover the bar without gap or overlap.
  const char* texts[] = {"8 r8 4 r4 16 16 8", "r16 4.. r2", "2~ 16 r16 8 4"};
  for (const char* text : texts) {
    MeasureSetup setup;
    std::vector<PlayedNote> notes;
    ASSERT_TRUE(Parse(text, 4, 67, &notes));
    std::vector<NotatedItem> items;
    ASSERT_TRUE(NotateMeasure(setup, notes, &items));
    int t = 0;
    for (const NotatedItem& it : items) {
      EXPECT_EQ(it.start, t) << text;
      t += it.length;
    }
    EXPECT_EQ(t, 384) << text;
  }
}

}  // namespace
}  // namespace nvtest
