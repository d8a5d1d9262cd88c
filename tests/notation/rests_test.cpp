// Where a played note's written length ends and a rest begins: a note let go well before the
// next onset is followed by a rest that starts at the strongest point of the bar its release
// allows; how short the player holds notes in the passage decides what counts as let go.
#include <gtest/gtest.h>

#include "notation/measure_driver.h"

namespace nvtest {
namespace {

PlayedNote N(int start, int duration, int pitch = 72) {
  PlayedNote n;
  n.start = start, n.duration = duration, n.pitch = pitch;
  return n;
}

struct RestCase {
  const char* name;
  int numerator, denominator;
  int articulation;  // told shortest hold (percent), 0 not told
  std::vector<PlayedNote> notes;
  int nextOnset;         // ticks after the bar line, -1 not told
  const char* expected;  // the measure as Render gives it
};

class Rests : public ::testing::TestWithParam<RestCase> {};

TEST_P(Rests, Notates) {
  const RestCase& c = GetParam();
  MeasureSetup setup;
  setup.numerator = c.numerator;
  setup.denominator = c.denominator;
  setup.articulation = c.articulation;
  setup.nextOnset = c.nextOnset;
  setup.twoVoices = false;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, c.notes, &items));
  EXPECT_EQ(Render(items), c.expected);
}

// Ticks: 96 a beat of the denominator. Lengths as played (a player holds a note between about
// half and all of its value).
const RestCase kCases[] = {
    // A half note let go before the fourth beat's pickup: half and a quarter rest on the
    // third beat, not a dotted quarter whose eighth rest starts off the beat.
    {"HalfLetGoBeforeThePickup", 4, 4, 0, {N(2, 130, 67), N(290, 80, 69)}, 0, "2 r4 4"},
    // A syncopated note let go before the last beat: held to the bar's middle (a dotted
    // quarter), not a quarter with an eighth rest off the beat.
    {"SyncopationLetGoAtTheHalfBar", 4, 4, 0, {N(0, 40, 67), N(48, 90, 69), N(288, 80, 71)}, 0,
     "8 4. r4 4"},
    // A quarter on the second beat let go before the last beat: the rest begins at the bar's
    // middle.
    {"QuarterOnTheSecondBeat", 4, 4, 0, {N(0, 90, 67), N(97, 88, 69), N(290, 80, 71)}, 0,
     "4 4 r4 4"},
    // In 3/4 the same release after a half on the downbeat leaves a rest on the third beat.
    {"ThreeFour", 3, 4, 0, {N(1, 140, 67), N(290, 1, 69)}, -1, "2 r4"},
    // In 6/8 a dotted quarter let go early rests on the second beat.
    {"SixEight", 6, 8, 0, {N(0, 200, 67), N(288, 250, 69)}, 0, "4. 4."},
    // Quarters held 40 % of their time: in a legato passage each is an eighth and a rest...
    {"DetachedQuartersInALegatoPassage", 4, 4, 85,
     {N(0, 38, 60), N(96, 38, 62), N(192, 38, 64), N(288, 38, 65)}, 0, "8 r8 8 r8 8 r8 8 r8"},
    // ... where the whole passage is played so detached, they are the quarters it is made of.
    {"DetachedQuartersInADetachedPassage", 4, 4, 30,
     {N(0, 38, 60), N(96, 38, 62), N(192, 38, 64), N(288, 38, 65)}, 0, "4 4 4 4"},
    // A player who holds every note nearly to the next one lets a half held 60 % go early: a
    // rest follows; the setting alone reads it as legato.
    {"LegatoPlayerLetsGoEarly", 4, 4, 85, {N(0, 115, 67), N(192, 180, 69)}, 0, "4. r8 2"},
    {"SettingAloneHoldsIt", 4, 4, 0, {N(0, 115, 67), N(192, 180, 69)}, 0, "2 2"},
    // A phrase ending on the third beat of the last bar before a silent bar: rest to the end.
    {"PhraseEnd", 4, 4, 0, {N(0, 90, 67), N(96, 90, 69), N(192, 88, 67)}, 384, "4 4 4 r4"},
};

INSTANTIATE_TEST_SUITE_P(Played, Rests, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RestCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace nvtest
