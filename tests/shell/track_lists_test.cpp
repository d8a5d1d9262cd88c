/*
 * Tests the choice lists for port and track selectors and the track range that a selection stands
 * for. Entries carry display text and a data value. Negative data are group entries such as "All
 * Tracks", and non-negative data are track indices. Data flattens a list's data values, so a whole
 * list can be compared at once.
 */
#include "shell/track_lists.h"

#include <gtest/gtest.h>

#include "shell/settings.h"

namespace nv {
namespace {

std::vector<int> Data(const ChoiceList& l) {
  std::vector<int> out;
  for (auto& e : l.entries) out.push_back(e.data);
  return out;
}

TEST(PortList, EntriesAndSelection) {
  std::vector<std::string> ports = {"Synth", "Out 2"};
  // Ports are lettered "A.", "B."; a selection of -128 or past the last port falls back to index
  // 0.
  ChoiceList l = BuildPortList(kInterfaceMultimedia, false, ports, 1);
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].text, "A. Synth");
  EXPECT_EQ(l.entries[1].text, "B. Out 2");
  EXPECT_EQ(l.selectedIndex, 1);
  EXPECT_EQ(BuildPortList(kInterfaceMultimedia, false, ports, -128).selectedIndex, 0);
  EXPECT_EQ(BuildPortList(kInterfaceMultimedia, false, ports, 2).selectedIndex, 0);
  // With the mapper the list holds only "Midi Mapper".
  l = BuildPortList(kInterfaceMultimedia, true, ports, 1);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].text, "Midi Mapper");
  EXPECT_EQ(l.selectedIndex, 0);
  l = BuildPortList(kInterfaceNone, false, ports, 1);
  EXPECT_EQ(l.entries[0].text, "Default Port");
}

TEST(TrackList, FlagsEntriesAndCorrections) {
  // Two wave tracks (0, 1) and three MIDI tracks (2, 3, 4).
  std::vector<std::string> names = {"w1", "w2", "m1", "m2", "m3"};
  // Each case holds the flags, the selection passed in, the wave track count, the expected data
  // and the data of the selected entry.
  struct {
    int flags, selected, waves;
    std::vector<int> data;
    int selectedData;
  } cases[] = {
      {8 | 16 | 32 | 1, 3, 2, {-1, -2, -3, -4, 0, 1, 2, 3, 4}, 3},
      {8 | 16 | 32, 3, 1, {-1, -2, 0, 1, 2, 3, 4}, 3},  // "All Wave" needs two wave tracks
      {2, 0, 2, {2, 3, 4}, 2},                         // MIDI only: a wave selection corrected
      {2 | 16, 4, 2, {-2, 2, 3, 4}, -2},               // with "All MIDI": becomes -2
      {4, 3, 2, {0, 1}, 0},                            // wave only: a MIDI track becomes 0
      {0, -1, 2, {0, 1, 2, 3, 4}, 2},                  // negative: first MIDI track
      {0, -15, 2, {0, 1, 2, 3, 4}, 3},                 // -15: then one more
  };
  for (auto& c : cases) {
    ChoiceList l = BuildTrackList(c.flags, c.selected, c.waves, names);
    EXPECT_EQ(Data(l), c.data) << "flags " << c.flags;
    ASSERT_GE(l.selectedIndex, 0) << "flags " << c.flags;
    EXPECT_EQ(l.entries[l.selectedIndex].data, c.selectedData) << "flags " << c.flags;
  }
  // Flag 8 alone puts "All Tracks" first.
  ChoiceList l = BuildTrackList(8, 9, 2, names);
  EXPECT_EQ(l.selectedIndex, -1);  // no entry with that data: the previous selection stays
  EXPECT_EQ(l.entries[0].text, "All Tracks");
}

TEST(TrackList, RangeOfSelection) {
  struct {
    int selection, first, last;
  } cases[] = {{-1, 0, 4}, {-2, 2, 4}, {-3, 0, 1}, {3, 3, 3}, {5, 77, 88}, {-4, 77, 88}};
  for (auto c : cases) {
    // Selections 5 and -4 leave first and last untouched, so they start at 77 and 88. With 5
    // tracks, two of them wave, -1 gives 0–4, -2 the MIDI tracks 2–4 and -3 the wave tracks 0–1.
    int first = 77, last = 88;
    TrackRange(c.selection, 5, 2, &first, &last);
    EXPECT_EQ(first, c.first) << c.selection;
    EXPECT_EQ(last, c.last) << c.selection;
  }
}

}  // namespace
}  // namespace nv
