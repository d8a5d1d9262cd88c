// Loose timing: triplets and plain beats told apart when the player's onsets stray by 20 to
// 30 ms, with the measures around the one notated as the only help (ruler of 96, 4/4, 96
// ticks a quarter).
#include <gtest/gtest.h>

#include "notation/measure_driver.h"

namespace nvtest {
namespace {

// The onsets (ticks) of each of the two measures before and the two after, in turn.
std::vector<MeasureSetup::ContextOnset> Around(const std::vector<std::vector<int>>& bars) {
  std::vector<MeasureSetup::ContextOnset> out;
  int k = 0;
  for (int bar : {-2, -1, 1, 2}) {
    for (int t : bars[k % bars.size()]) out.push_back({bar * 1536, t, 4});
    ++k;
  }
  return out;
}

// Eighths played loosely: onsets up to 3 ticks off (about 20 ms at 100 a minute).
const std::vector<int> kLooseEighths = {0, 49, 94, 146, 190, 243, 290, 335};

struct Case {
  const char* what;
  std::vector<PlayedNote> notes;
  std::vector<std::vector<int>> around;  // empty: no neighbours told
  const char* want;
};

void Check(const Case& c) {
  MeasureSetup setup;
  setup.ruler = 96;
  if (!c.around.empty()) setup.context = Around(c.around);
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, c.notes, &items)) << c.what;
  EXPECT_EQ(Render(items), c.want) << c.what;
}

TEST(LooseTiming, TripletsUnderJitter) {
  const Case cases[] = {
      // The second beat's triplet and the third beat all come 5 to 9 ticks late: read one by
      // one the late second and third notes lie nearer the sixteenths, read as a beat that
      // strays as a whole they are a triplet.
      {"triplet played late as a whole",
       {{0, 90, 72}, {102, 30, 74}, {137, 26, 76}, {165, 28, 77}, {198, 85, 79}, {290, 90, 77}},
       {},
       "4 8t 8t 8t 4 4"},
      {"triplet with scattered onsets",
       {{0, 90, 72}, {99, 30, 74}, {134, 26, 76}, {155, 28, 77}, {192, 85, 79}, {290, 90, 77}},
       {},
       "4 8t 8t 8t 4 4"},
      // A dotted rhythm whose sixteenth comes 5 ticks early lies near the last triplet eighth,
      // but alone in its measure it stays dotted.
      {"dotted rhythm played early",
       {{0, 90, 72}, {96, 66, 74}, {163, 25, 76}, {192, 90, 77}, {288, 90, 79}},
       {},
       "4 8. 16 4 4"},
      {"dotted rhythm played early among loose eighths",
       {{0, 90, 72}, {96, 66, 74}, {163, 25, 76}, {192, 90, 77}, {288, 90, 79}},
       {kLooseEighths},
       "4 8. 16 4 4"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LooseTiming, ExactBeatBesideTripletsKeepsItsRhythm) {
  // 3/4: two beats of triplets, then a dotted sixteenth, a 32nd and two sixteenths, all exactly
  // on the grid. However likely triplets are in this measure, the last beat lies on the duple
  // grid and was meant so.
  MeasureSetup setup;
  setup.numerator = 3;
  setup.ruler = 96;
  std::vector<PlayedNote> notes = {{0, 32, 72},   {32, 32, 74},  {64, 32, 76},  {96, 32, 77},
                                   {128, 32, 79}, {160, 32, 77}, {192, 36, 76}, {228, 12, 74},
                                   {240, 24, 72}, {264, 24, 74}};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Render(items), "8t 8t 8t 8t 8t 8t 16. 32 16 16");
}

TEST(LooseTiming, RepeatedRhythmIsWrittenAlike) {
  // A beat of three notes that alone reads as an eighth and two sixteenths; the measures around
  // play the same rhythm, a little closer to triplets, or plainly as an eighth and two
  // sixteenths.
  std::vector<PlayedNote> beat = {{0, 90, 72},   {96, 36, 74},  {136, 30, 76},
                                  {167, 26, 77}, {192, 90, 79}, {288, 90, 77}};
  const Case cases[] = {
      {"alone", beat, {}, "4 8 16 16 4 4"},
      {"neighbours repeat it", beat, {{0, 96, 134, 165, 192, 288}}, "4 8t 8t 8t 4 4"},
      {"neighbours play eighth and sixteenths", beat, {{0, 96, 144, 168, 192, 288}},
       "4 8 16 16 4 4"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LooseTiming, LoneOnsetOffTheBeatMeansTheBeat) {
  // Quarters, one of them 16 or 17 ticks off its beat (about 100 ms at 100 a minute), far from
  // the notes before and after it: a loose player meant the beat. Without neighbours the
  // measure keeps what it holds.
  const Case cases[] = {
      {"early, loose neighbours", {{0, 90, 72}, {96, 70, 72}, {176, 90, 74}, {288, 90, 76}},
       {kLooseEighths}, "4 4 4 4"},
      {"late, loose neighbours", {{0, 90, 72}, {96, 90, 72}, {209, 70, 74}, {288, 90, 76}},
       {kLooseEighths}, "4 4 4 4"},
      {"early, alone", {{0, 90, 72}, {96, 90, 72}, {180, 90, 74}, {288, 90, 76}}, {},
       "4 8.. 32~ 4 4"},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace nvtest
