/*
 * Tests the dialog field routines against a FakeDialog and a fixed song shape: pitch names parsed
 * and formatted, number fields read with their ranges and message codes, measure/beat/tick
 * positions checked, selections and times written into fields, and a companion check box ticked on
 * typing. A failing read or check is expected to show exactly one message code through the fake
 * platform and to move focus to the offending control. Most cases build their own
 * ScopedFakePlatform so that messages from one case never reach the next; IndexAndRangeOrderChecks
 * shares one platform and checks the whole sequence at the end.
 */
#include "shell/dialog_fields.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "fake_dialog.h"

namespace nv {
namespace {

// Letters in either case, at most two sharps or two flats but never both, octaves -1 to 9, or a
// bare number 0 to 127; anything else is -1. Worked: "Bbb4" is B4 (71) less two, 69; "Cb-1" would
// be one below C-1 (0) and "G#9" one above G9 (127), so both fail.
TEST(PitchNames, ParseTable) {
  struct {
    const char* text;
    int pitch;
  } cases[] = {
      {"c4", 60},  {"C4", 60},  {"b4", 71},   {"B4", 71},  {"Bbb4", 69}, {"Cb-1", -1},
      {"H4", -1},  {"C10", -1}, {"C-2", -1},  {"C 4", -1}, {"-5", -1},   {"128", -1},
      {"0", 0},    {"64", 64},  {"C##4", 62}, {"Bb3", 58}, {"C-1", 0},   {"G9", 127},
      {"G#9", -1}, {"C#b4", -1}, {"Cb#4", -1}, {"C###4", -1}, {"Cbbb4", -1}, {"C--1", -1},
      {"#C4", -1}, {"C4x", -1}, {"99999999999999", -1},
  };
  // The text is streamed into the failure message so a broken row can be told apart from the
  // others.
  for (auto c : cases) EXPECT_EQ(ParsePitchName(c.text), c.pitch) << c.text;
}

// Names use sharps only, and the padded form fills to eight characters ("C#4" plus five spaces);
// the loop proves every pitch 0 to 127 parses back to itself.
TEST(PitchNames, FormatAndRoundTrip) {
  EXPECT_EQ(FormatPitchName(60), "C4");
  EXPECT_EQ(FormatPitchName(0), "C-1");
  EXPECT_EQ(FormatPitchName(127), "G9");
  EXPECT_EQ(FormatPitchName(61, true), "C#4     ");
  for (int p = 0; p < 128; ++p) EXPECT_EQ(ParsePitchName(FormatPitchName(p).c_str()), p);
}

// ok is the reader's return value, value is what it stores in its output, and error is the single
// message code expected to be shown.
struct NumberCase {
  const char* text;
  int ok;
  int value;
  int error;  // 0 when none is shown
};

// Every case puts its text into control 7 and seeds the output with -999, so the expected value of
// 0 on failure shows that the reader writes the output on every path.
template <typename Read>
void RunTable(const char* name, Read read, std::initializer_list<NumberCase> cases) {
  for (const NumberCase& c : cases) {
    ScopedFakePlatform platform;
    FakeDialog dialog;
    dialog.text[7] = c.text;
    int value = -999;
    EXPECT_EQ(read(dialog, 7, &value), c.ok) << name << " '" << c.text << "'";
    EXPECT_EQ(value, c.value) << name << " '" << c.text << "'";
    // On failure the control is expected to be both focused and fully selected, ready for the user
    // to retype.
    if (c.error) {
      EXPECT_EQ(platform.messages.Shown(), std::vector<int>{c.error}) << name << " " << c.text;
      EXPECT_EQ(dialog.focused, 7);
      EXPECT_EQ(dialog.selectedAll, 7);
    } else {
      EXPECT_TRUE(platform.messages.Shown().empty()) << name << " " << c.text;
    }
  }
}

TEST(NumberFields, RangesAndCodes) {
  // Tempo takes 20 to 480 and ignores surrounding spaces; below, above or non-numeric all give
  // -15.
  RunTable("tempo", ReadTempoField,
           {{"19", 0, 0, -15}, {"20", 1, 20, 0}, {"480", 1, 480, 0}, {"481", 0, 0, -15},
            {"abc", 0, 0, -15}, {" 120 ", 1, 120, 0}});
  // Velocity splits its codes: text that is not a number, including an empty field, gives -30, and
  // a number outside 0 to 127 gives -37.
  RunTable("velocity", ReadVelocityField,
           {{"0", 1, 0, 0}, {"127", 1, 127, 0}, {"128", 0, 0, -37}, {"x1", 0, 0, -30},
            {"", 0, 0, -30}, {"-1", 0, 0, -37}});
  // Channels are typed 1 to 16 and stored 0 to 15, so "16" stores 15.
  RunTable("channel", ReadChannelField,
           {{"0", 0, 0, -36}, {"1", 1, 0, 0}, {"16", 1, 15, 0}, {"17", 0, 0, -36}});
  RunTable("numerator", ReadNumeratorField, {{"0", 0, 0, -90}, {"16", 1, 16, 0}, {"q", 0, 0, -90}});
  // The MIDI byte reader shows whatever code the caller passes in, here -40.
  RunTable(
      "midibyte", [](DialogFields& d, int c, int* v) { return ReadMidiByteField(d, c, -40, v); },
      {{"128", 0, 0, -40}, {"5", 1, 5, 0}});
  // The upper limit depends on the two flags: both set allows 12, the second alone 9, the first
  // alone 8, neither 11; one above the limit gives -60.
  RunTable(
      "sharps A+B", [](DialogFields& d, int c, int* v) { return ReadSharpsFlatsField(d, c, 1, 1, v); },
      {{"12", 1, 12, 0}, {"13", 0, 0, -60}});
  RunTable(
      "sharps B", [](DialogFields& d, int c, int* v) { return ReadSharpsFlatsField(d, c, 0, 1, v); },
      {{"9", 1, 9, 0}, {"10", 0, 0, -60}});
  RunTable(
      "sharps A", [](DialogFields& d, int c, int* v) { return ReadSharpsFlatsField(d, c, 1, 0, v); },
      {{"8", 1, 8, 0}, {"9", 0, 0, -60}});
  RunTable(
      "sharps none",
      [](DialogFields& d, int c, int* v) { return ReadSharpsFlatsField(d, c, 0, 0, v); },
      {{"11", 1, 11, 0}, {"12", 0, 0, -60}});
  // With ruler 96, 1 and 16 pass while 3 and 32 give -51; with rulers 24 and 8, 16 fails with -120
  // instead, and ruler 32 accepts it.
  RunTable(
      "denominator ruler 96",
      [](DialogFields& d, int c, int* v) { return ReadDenominatorField(d, c, 96, v); },
      {{"3", 0, 0, -51}, {"16", 1, 16, 0}, {"1", 1, 1, 0}, {"32", 0, 0, -51}});
  RunTable(
      "denominator ruler 24",
      [](DialogFields& d, int c, int* v) { return ReadDenominatorField(d, c, 24, v); },
      {{"16", 0, 0, -120}, {"8", 1, 8, 0}});
  RunTable(
      "denominator ruler 32",
      [](DialogFields& d, int c, int* v) { return ReadDenominatorField(d, c, 32, v); },
      {{"16", 1, 16, 0}});
  RunTable(
      "denominator ruler 8",
      [](DialogFields& d, int c, int* v) { return ReadDenominatorField(d, c, 8, v); },
      {{"16", 0, 0, -120}});
  // The pitch field takes a name or a number, and an empty field or a bad name gives -35.
  RunTable("pitch", ReadPitchField,
           {{"C4", 1, 60, 0}, {"", 0, 0, -35}, {"H4", 0, 0, -35}, {"127", 1, 127, 0}});
}

// A song of 4 measures of 4/4 in track 1 (index 0) and 2 measures of 3/4 in track 2;
// the ruler has 4 measures.
class ShapeFake : public SongShape {
 public:
  // Track indexes 0 and 1 are the only real tracks; any other index reports -1 measures.
  int TrackMeasureCount(int track) override { return track == 0 ? 4 : track == 1 ? 2 : -1; }
  int SongMeasureCount() override { return 4; }
  // The measure argument is ignored, so every measure of track index 1 has three beats.
  int BeatsInMeasure(int track, int) override { return track == 1 ? 3 : 4; }
};

// The track argument counts from 1 (1 is index 0), and -2 checks against the song's 4 measures.
// Measure 0 gives -32, a measure past the count -116, a beat past the measure's beats -33, and a
// tick outside 1 to 96 -34; track 3 reaches index 2 with its count of -1 and fails as -116.
TEST(PositionFields, MeasureBeatTickChecks) {
  struct {
    int track, measure, beat, tick;
    int ok, error, control;
  } cases[] = {
      {1, 0, 1, 1, 0, -32, 1},  {1, 5, 1, 1, 0, -116, 1}, {2, 3, 1, 1, 0, -116, 1},
      {1, 4, 5, 1, 0, -33, 2},  {2, 2, 4, 1, 0, -33, 2},  {1, 4, 4, 97, 0, -34, 3},
      {1, 1, 1, 0, 0, -34, 3},  {1, 4, 4, 96, 1, 0, 0},   {-2, 4, 1, 1, 1, 0, 0},
      {-2, 5, 1, 1, 0, -116, 1}, {3, 1, 1, 1, 0, -116, 1},
  };
  ShapeFake song;
  for (auto c : cases) {
    ScopedFakePlatform platform;
    FakeDialog dialog;
    // The last three arguments are the measure, beat and tick controls that a failure focuses,
    // matched by the expected control 1, 2 or 3.
    EXPECT_EQ(CheckMeasureBeatTick(dialog, song, c.track, c.measure, c.beat, c.tick, 1, 2, 3), c.ok)
        << c.track << " " << c.measure << " " << c.beat << " " << c.tick;
    if (c.error) {
      EXPECT_EQ(platform.messages.Shown(), std::vector<int>{c.error});
      EXPECT_EQ(dialog.focused, c.control);
    }
  }
}

TEST(PositionFields, IndexAndRangeOrderChecks) {
  ShapeFake song;
  ScopedFakePlatform platform;
  FakeDialog dialog;
  // Measure indexes count from 0 here: for the 4-measure track, -1 shows -32, 4 shows -116 and 3
  // passes.
  EXPECT_EQ(CheckMeasureIndex(dialog, song, 0, -1, 5), 0);
  EXPECT_EQ(CheckMeasureIndex(dialog, song, 0, 4, 5), 0);
  EXPECT_EQ(CheckMeasureIndex(dialog, song, 0, 3, 5), 1);
  EXPECT_EQ(CheckMeasureIndex(dialog, song, 9, 50, 5), 1);  // no such track: passes
  EXPECT_EQ(CheckSongMeasureIndex(dialog, song, 4, 5), 0);
  // End must come strictly after start: a later start measure gives -32, a later start beat -33,
  // and equal ticks -34 with focus on the tick control; one tick later passes.
  EXPECT_EQ(CheckRangeOrder(dialog, 2, 1, 1, 1, 1, 1, 1, 2, 3), 0);
  EXPECT_EQ(CheckRangeOrder(dialog, 1, 2, 1, 1, 1, 1, 1, 2, 3), 0);
  EXPECT_EQ(CheckRangeOrder(dialog, 1, 1, 5, 1, 1, 5, 1, 2, 3), 0);
  EXPECT_EQ(dialog.focused, 3);
  EXPECT_EQ(CheckRangeOrder(dialog, 1, 1, 5, 1, 1, 6, 1, 2, 3), 1);
  // One platform serves the whole test, so the codes pile up in call order, and the passing calls
  // add none.
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{-32, -116, -116, -32, -33, -34}));
}

TEST(PositionFields, SelectionTimeAndPositionToFields) {
  ShapeFake song;
  FieldSelection sel;
  int track;
  FieldPosition start, end;
  // A default FieldSelection yields 0 and leaves the outputs alone.
  EXPECT_EQ(SelectionToFields(sel, song, 0, &track, &start, &end), 0);
  sel = {true, 0, 1, 100, 2, 3 * 96 + 95};
  // Measure indexes gain one, and ticks split into 96 per beat, both counted from 1: the start's
  // 100 ticks are 96 + 4, so beat 2, tick 5; the end's 383 are 3 * 96 + 95, so beat 4, tick 96.
  // Passing 1 keeps that end exact.
  ASSERT_EQ(SelectionToFields(sel, song, 1, &track, &start, &end), 1);
  EXPECT_EQ(start.measure, 2);
  EXPECT_EQ(start.beat, 2);
  EXPECT_EQ(start.tick, 5);
  EXPECT_EQ(end.measure, 3);
  EXPECT_EQ(end.beat, 4);
  EXPECT_EQ(end.tick, 96);
  // Rounded: tick 95 -> 96 -> next beat -> beat 4 of 4 -> next measure.
  ASSERT_EQ(SelectionToFields(sel, song, 0, &track, &start, &end), 1);
  EXPECT_EQ(end.measure, 4);
  EXPECT_EQ(end.beat, 1);
  EXPECT_EQ(end.tick, 1);

  FakeDialog dialog;
  // No one is added here: 5 whole measures of 4 beats, then 2 beats and 17 ticks, show as "5", "2"
  // and "17".
  TimeToFields(dialog, 1, 2, 3, 5 * 96 * 4 + 2 * 96 + 17, 4);
  EXPECT_EQ(dialog.text[1], "5");
  EXPECT_EQ(dialog.text[2], "2");
  EXPECT_EQ(dialog.text[3], "17");
  // PositionToFields, unlike TimeToFields, counts from 1: measure index 0 shows "1", and 191 ticks
  // is beat 2, tick 96.
  PositionToFields(dialog, 1, 2, 3, 0, 96 + 95);
  EXPECT_EQ(dialog.text[1], "1");
  EXPECT_EQ(dialog.text[2], "2");
  EXPECT_EQ(dialog.text[3], "96");
}

TEST(CompanionCheckBox, TypingTicksTheBoxAndKeepsTheSelection) {
  FakeDialog dialog;
  dialog.selection[100] = {2, 3};
  // The box is ticked by sending its command; the fake's click clears control 100's selection, so
  // the kept (2, 3) proves the routine saves and restores it.
  TickBoxOnEdit(dialog, kEditChanged, 100, 200);
  EXPECT_EQ(dialog.commands, std::vector<int>{200});
  EXPECT_EQ(dialog.selection[100], std::make_pair(2, 3));
  TickBoxOnEdit(dialog, kEditChanged, 100, 200);  // already checked: nothing
  TickBoxOnEdit(dialog, 0x0100, 100, 201);         // another notification: nothing
  EXPECT_EQ(dialog.commands.size(), 1u);
}

}  // namespace
}  // namespace nv
