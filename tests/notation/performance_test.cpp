// Real performances: a chord spread over a few tens of milliseconds is one chord, a rolled
// chord is one chord, and a note released under the sustain pedal is written as long as it
// sounds.
#include <gtest/gtest.h>

#include <set>

#include "notation/measure_driver.h"

namespace nvtest {
namespace {

PlayedNote N(int start, int duration, int pitch) {
  PlayedNote n;
  n.start = start, n.duration = duration, n.pitch = pitch;
  return n;
}

struct PerformanceCase {
  const char* name;
  int tempo10;
  std::vector<PlayedNote> notes;  // 4/4, ticks of 96 per quarter
  std::vector<std::pair<int, int>> pedal;
  int onsets;            // distinct written starts of the notes
  const char* expected;  // the measure as Render gives it; nullptr: not checked
};

class Performance : public ::testing::TestWithParam<PerformanceCase> {};

TEST_P(Performance, Notates) {
  const PerformanceCase& c = GetParam();
  MeasureSetup setup;
  setup.tempo10 = c.tempo10;
  setup.pedal = c.pedal;
  setup.twoVoices = false;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, c.notes, &items));
  std::set<int> starts;
  for (const NotatedItem& it : items)
    if (!it.rest && !it.hidden && !it.tieFrom) starts.insert(it.start);
  EXPECT_EQ(static_cast<int>(starts.size()), c.onsets);
  if (c.expected) {
    EXPECT_EQ(Render(items), c.expected);
  }
}

// At 180 beats a minute a tick is 3.5 ms, at 120 5.2 ms.
const PerformanceCase kCases[] = {
    // A short chord spread over 24 ms at a fast tempo is one chord, although its first notes
    // no longer sound when the last is struck.
    {"SpreadShortChord", 1800,
     {N(0, 12, 60), N(4, 12, 64), N(7, 12, 67), N(96, 90, 72), N(192, 90, 74), N(288, 90, 76)},
     {}, 4, nullptr},
    // Spread over 60 ms it is two onsets.
    {"SpreadTooWide", 1800,
     {N(0, 12, 60), N(17, 12, 64), N(96, 90, 72), N(192, 90, 74), N(288, 90, 76)}, {}, 5,
     nullptr},
    // Six short notes of one chord scattered over 38 ms by the hands, each close after the one
    // before: one chord, although the first no longer sounds when the last is struck.
    {"ScatteredShortChord", 1000,
     {N(92, 10, 60), N(94, 10, 64), N(95, 10, 67), N(96, 10, 72), N(97, 10, 76), N(98, 10, 79),
      N(0, 90, 48), N(192, 90, 50), N(288, 90, 52)},
     {}, 4, nullptr},
    // The same keys struck again as quickly are a second chord.
    {"RepeatedChordIsTwoOnsets", 1000,
     {N(92, 8, 60), N(94, 8, 64), N(100, 8, 60), N(102, 8, 64), N(0, 90, 48), N(192, 90, 50),
      N(288, 90, 52)},
     {}, 5, nullptr},
    // A rolled chord (four notes 40 ms apart, upward, held): one chord on its beat.
    {"RolledChord", 1200, {N(0, 380, 48), N(8, 372, 55), N(16, 364, 64), N(24, 356, 72)}, {}, 1,
     "1"},
    // Quick notes one after another that are let go: a run, not a roll.
    {"QuickRunIsNoRoll", 1200, {N(0, 8, 48), N(8, 8, 55), N(16, 8, 64), N(24, 360, 72)}, {}, 4,
     nullptr},
    // Held, but up and down: no roll.
    {"HeldZigzagIsNoRoll", 1200, {N(0, 380, 48), N(8, 372, 64), N(16, 364, 55), N(24, 356, 72)},
     {}, 2, nullptr},
    // Short notes under the pedal sound to the next note: no rests.
    {"PedalHoldsTheNotes", 1200,
     {N(0, 30, 60), N(96, 30, 62), N(192, 30, 64), N(288, 30, 65)}, {{0, 380}}, 4, "4 4 4 4"},
    {"WithoutThePedalRestsFollow", 1200,
     {N(0, 30, 60), N(96, 30, 62), N(192, 30, 64), N(288, 30, 65)}, {}, 4,
     "8 r8 8 r8 8 r8 8 r8"},
    // Lifted at the half bar: the second half rests again.
    {"PedalLiftedHalfway", 1200,
     {N(0, 30, 60), N(96, 30, 62), N(192, 30, 64), N(288, 30, 65)}, {{0, 190}}, 4,
     "4 4 8 r8 8 r8"},
};

INSTANTIATE_TEST_SUITE_P(Played, Performance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PerformanceCase>& i) {
                           return i.param.name;
                         });

// A quick note just before a note on the beat is a grace note of that note: it takes no time
// and is no 64th. The same short note after a run of notes is part of the run.
TEST(PerformanceGrace, QuickNoteBeforeTheBeatIsAGraceNote) {
  MeasureSetup setup;
  setup.tempo10 = 1200;  // a tick is 5.2 ms
  setup.twoVoices = false;
  for (bool afterRun : {false, true}) {
    SCOPED_TRACE(afterRun ? "after a run" : "alone");
    std::vector<PlayedNote> notes = {N(0, 90, 64), N(90, 5, 62), N(96, 90, 60), N(192, 90, 64),
                                     N(288, 90, 65)};
    if (afterRun) notes.insert(notes.begin() + 1, N(72, 16, 67));
    std::vector<NotatedItem> items;
    ASSERT_TRUE(NotateMeasure(setup, notes, &items));
    int graces = 0;
    for (const NotatedItem& it : items) {
      if (!it.grace) continue;
      ++graces;
      EXPECT_EQ(it.pitch, 62);
      EXPECT_EQ(it.start, 96);
      EXPECT_EQ(it.length, 0);
    }
    EXPECT_EQ(graces, afterRun ? 0 : 1);
    if (!afterRun) {
      EXPECT_EQ(Render(items), "4 4 4 4");
    }
  }
}

// Notes struck on the downbeat stay on it beside the notes that sound on into it: a note
// tied over the bar line, or one struck just before it and moved here. (They were pushed a
// 32nd late, off the beat.)
TEST(PerformanceBarLine, NotesStruckOnTheDownbeatKeepIt) {
  MeasureSetup setup;
  setup.tempo10 = 940;
  setup.twoVoices = false;
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "beside a note moved from before the bar line" : "beside a tie");
    PlayedNote carried = N(0, 82, 76);
    carried.tieFrom = true;
    carried.partnerHidden = moved;
    std::vector<PlayedNote> notes = {carried, N(0, 121, 43), N(1, 152, 31), N(96, 84, 74),
                                     N(192, 90, 72), N(288, 90, 71)};
    std::vector<NotatedItem> items;
    ASSERT_TRUE(NotateMeasure(setup, notes, &items));
    std::set<int> starts;
    for (const NotatedItem& it : items)
      if (!it.rest && !it.hidden && !it.tieFrom) starts.insert(it.start);
    EXPECT_EQ(starts, (std::set<int>{0, 96, 192, 288}));
  }
}

// In a single line the note after one moved here from just before the bar line is the next
// note, not a chord with it.
TEST(PerformanceBarLine, LineAfterAMovedNoteKeepsItsPlace) {
  MeasureSetup setup;
  setup.tempo10 = 940;  // a tick is 6.6 ms
  setup.twoVoices = false;
  PlayedNote moved = N(0, 10, 69);
  moved.tieFrom = true;
  moved.partnerHidden = true;
  std::vector<PlayedNote> notes = {moved, N(6, 14, 70), N(24, 60, 69), N(96, 90, 67),
                                   N(192, 90, 65), N(288, 90, 64)};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  for (const NotatedItem& it : items) {
    if (it.rest || it.hidden || it.pitch != 70) continue;
    EXPECT_GT(it.start, 0);
  }
}

// A chord struck a little before the bar line, its notes spread over 30 ms, belongs to the next
// measure as one chord: the parts of it that meet on the bar line go on together, and none of
// it is left behind as a 32nd before the bar.
TEST(PerformanceBarLine, SpreadChordBeforeTheBarLineMovesWhole) {
  MeasureSetup setup;
  setup.tempo10 = 940;  // a tick is 6.6 ms
  setup.twoVoices = false;
  // The notes of the chord end just past the bar line, where the next measure goes on.
  std::vector<PlayedNote> notes = {N(0, 90, 67),  N(96, 90, 69),  N(192, 90, 71),
                                   N(288, 80, 72), N(378, 7, 84), N(379, 6, 36),
                                   N(380, 5, 79),  N(382, 3, 72), N(383, 2, 76)};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  int moved = 0;
  for (const NotatedItem& it : items) {
    if (it.rest) continue;
    if (it.hidden) {
      ++moved;
    } else {
      EXPECT_EQ(it.start % 96, 0) << "pitch " << it.pitch << " at " << it.start;
    }
  }
  EXPECT_EQ(moved, 5);
  EXPECT_EQ(Render(items), "4 4 4 4");
}

}  // namespace
}  // namespace nvtest
