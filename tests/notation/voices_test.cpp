// Voices on a staff and the grand staff: a note held while others move gets a voice of its
// own, notated on its own; a single line, legato overlaps and block chords stay one voice; on a
// grand staff the notes go to the staff their pitch needs and an empty staff rests.
#include <gtest/gtest.h>

#include "notation/measure_driver.h"

namespace nvtest {
namespace {

struct VoiceCase {
  const char* name;
  std::vector<PlayedNote> notes;  // 4/4, ticks of 96 per quarter
  bool grand;
  const char* upper1;  // voice 1, staff 1
  const char* lower1;  // voice 2, staff 1
  const char* upper2;  // voice 1, staff 2
  const char* lower2;  // voice 2, staff 2
};

PlayedNote N(int start, int duration, int pitch) {
  PlayedNote n;
  n.start = start, n.duration = duration, n.pitch = pitch;
  return n;
}

std::vector<PlayedNote> Quarters(int pitch, int duration = 96) {
  return {N(0, duration, pitch), N(96, duration, pitch + 2), N(192, duration, pitch),
          N(288, duration, pitch + 2)};
}

std::vector<PlayedNote> With(std::vector<PlayedNote> a, const std::vector<PlayedNote>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<VoiceCase> Cases() {
  std::vector<PlayedNote> eighths;
  for (int k = 0; k < 8; ++k) eighths.push_back(N(k * 48, 48, 62 + k % 3));
  return {
      {"HeldBassUnderQuarters", With({N(0, 384, 48)}, Quarters(72)), false, "4 4 4 4", "1", "", ""},
      {"HeldMelodyOverEighths", With({N(0, 192, 79), N(192, 192, 81)}, eighths), false, "2 2",
       "8 8 8 8 8 8 8 8", "", ""},
      // Played: a little early and late, the bass a little short of the bar line.
      {"HumanisedHeldBass",
       {N(3, 372, 48), N(0, 90, 72), N(99, 92, 74), N(190, 95, 72), N(291, 90, 74)}, false,
       "4 4 4 4", "1", "", ""},
      // Struck with the held note, the notes above it move with the upper voice.
      {"ChordOnTheHeldNote", With({N(0, 384, 48), N(0, 96, 55)}, Quarters(64)), false,
       "4 4 4 4", "1", "", ""},
      // The voice with fewer notes shows no rests of its own when it stops.
      {"HeldBassThatStops", With({N(0, 192, 48)}, Quarters(72)), false, "4 4 4 4", "2", "", ""},
      {"LegatoOverlapsStayOneLine",
       {N(0, 106, 72), N(96, 106, 74), N(192, 106, 76), N(288, 96, 77)}, false, "4 4 4 4", "",
       "", ""},
      {"BlockChordsStayOneVoice", With(Quarters(60), Quarters(67)), false, "4 4 4 4", "", "", ""},
      {"GrandStaffSplitsTheHands", With(Quarters(48), Quarters(72)), true, "4 4 4 4", "",
       "4 4 4 4", ""},
      {"GrandStaffWithoutBassRests", Quarters(72), true, "4 4 4 4", "", "r1", ""},
      {"GrandStaffBassUnderTreble", With({N(0, 384, 36)}, With(Quarters(43), Quarters(76))), true,
       "4 4 4 4", "", "4 4 4 4", "1"},
      {"OneStaffWithoutTheGrandStaff", With(Quarters(48), Quarters(72)), false, "4 4 4 4", "",
       "", ""},
  };
}

class Voices : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(Voices, NotatesEachVoiceOnItsOwn) {
  const VoiceCase& c = GetParam();
  MeasureSetup setup;
  setup.grandStaff = c.grand;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, c.notes, &items));
  EXPECT_EQ(Render(items, 1, 1), c.upper1);
  EXPECT_EQ(Render(items, 2, 1), c.lower1);
  EXPECT_EQ(Render(items, 1, 2), c.upper2);
  EXPECT_EQ(Render(items, 2, 2), c.lower2);
  bool twoOnStaff[3] = {false, false, false};
  for (const NotatedItem& it : items) twoOnStaff[it.staff] |= it.voice == 2;
  for (const NotatedItem& it : items) {
    EXPECT_EQ(it.grand, c.grand);
    if (it.rest || it.hidden || !twoOnStaff[it.staff]) continue;
    // Two voices on a staff point their stems apart.
    EXPECT_EQ(it.stem > 0, it.voice == 1) << "pitch " << it.pitch << " at " << it.start;
  }
}

INSTANTIATE_TEST_SUITE_P(Measures, Voices, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<VoiceCase>& i) { return i.param.name; });

TEST(VoicesDetail, LowerStaffReadsInTheBassClef) {
  MeasureSetup setup;
  setup.grandStaff = true;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, With({N(0, 384, 48)}, {N(0, 384, 72)}), &items));
  for (const NotatedItem& it : items) {
    if (it.rest) continue;
    // C3 in the second space of the bass staff, C5 in the third space of the treble staff.
    EXPECT_EQ(it.vertical, it.pitch == 48 ? -25 : -15) << it.pitch;
    EXPECT_EQ(it.staff, it.pitch == 48 ? 2 : 1);
  }
}

// On a grand staff the notes struck together part where the hands do: a left hand's octave
// under a right hand's chord that reaches below middle C. The split that suits the measure's
// ledger lines alone gave the left hand a chord wider than a hand.
TEST(VoicesDetail, GrandStaffPartsChordsWhereTheHandsDo) {
  MeasureSetup setup;
  setup.grandStaff = true;
  std::vector<PlayedNote> notes;
  for (int at : {0, 192})
    for (int p : {38, 50, 57, 60, 66}) notes.push_back(N(at, 192, p));
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  for (const NotatedItem& it : items) {
    if (it.rest) continue;
    EXPECT_EQ(it.staff, it.pitch <= 50 ? 2 : 1) << it.pitch << " at " << it.start;
  }
  EXPECT_EQ(Render(items, 1, 1), "2 2");
  EXPECT_EQ(Render(items, 1, 2), "2 2");
}

// A held chord whose keys the other voice strikes again ends there: in 3/4 it was written as
// a dotted half, sounding on under its own keys struck again.
TEST(VoicesDetail, HeldChordEndsWhereItsKeysAreStruckAgain) {
  MeasureSetup setup;
  setup.numerator = 3;
  std::vector<PlayedNote> notes = {N(2, 165, 49),  N(0, 131, 52),  N(1, 172, 55),
                                   N(98, 70, 58),  N(194, 76, 49), N(194, 94, 58),
                                   N(196, 67, 52), N(196, 92, 55)};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  for (const NotatedItem& a : items)
    for (const NotatedItem& b : items)
      if (!a.rest && !b.rest && !a.hidden && !b.hidden && a.pitch == b.pitch && a.start < b.start) {
        EXPECT_LE(a.start + a.length, b.start) << a.pitch;
      }
  EXPECT_EQ(Render(items, 2, 1), "2");
}

TEST(VoicesDetail, OneVoiceWhenVoicesAreOff) {
  MeasureSetup setup;
  setup.twoVoices = false;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, With({N(0, 384, 48)}, Quarters(72)), &items));
  for (const NotatedItem& it : items) EXPECT_EQ(it.voice, 1);
  // A single line cannot hold the bass under the moving notes: it lasts to the next onset.
  EXPECT_EQ(Render(items), "4 4 4 4");
  for (const NotatedItem& it : items) {
    if (it.pitch == 48) {
      EXPECT_EQ(it.length, 96);
    }
  }
}

}  // namespace
}  // namespace nvtest
