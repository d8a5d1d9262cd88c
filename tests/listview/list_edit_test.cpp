// Stepping values in place (wraps, carries into neighbouring measures and larger parts, tied
// notes that move as one), deleting events, and the insert dialogs' checks and events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "listview/event_insert.h"
#include "listview/list_edit.h"
#include "listview/list_lines.h"
#include "midi/midi_test_util.h"
#include "score/transcription.h"
#include "shell/fake_dialog.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Each test starts from a fresh four-measure song, with the fake platform recording every message
// shown.
class ListEditTest : public ::testing::Test {
 protected:
  // Globals and the insert dialogs' remembered values are reset before NewSong, so nothing carries
  // over from another test.
  void SetUp() override {
    ResetSongGlobals();
    ResetInsertMemory();
    InstallTranscriptionHooks();
    ASSERT_EQ(NewSong(4), 0);
  }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
    SetEventHooks({});
  }
  // The block id of measure bar of track 0, counting bars from 0.
  uint16_t M(int bar) { return miditest::Measure(0, bar); }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    // The text of every line the list view would show for track 0 with default options.
    for (const ListLine& l : CollectTrackLines(ListOptions{}, 0)) out.push_back(l.text);
    return out;
  }
  // The listed event of a type (the first), as the view would name it.
  EventRef Ref(int type, int nth = 0) {
    // Counts nth down on each line of the right type, so nth 0 takes the first. Returns track 0
    // with the measure index, block id and byte offset of the event.
    for (const ListLine& l : CollectTrackLines(ListOptions{}, 0))
      if (l.type == type && nth-- == 0) return {0, l.measureIndex, l.measureId, l.offset};
    // ADD_FAILURE marks the test failed without stopping it, and an empty reference is returned.
    ADD_FAILURE() << "no event of type " << type;
    return {};
  }
  void AddNote(int bar, int time, int pitch, int duration) {
    NoteEvent n;
    // Channel 0, on velocity 90, off velocity 64.
    MakeNote(&n, pitch, 0, static_cast<uint16_t>(time), static_cast<uint16_t>(duration), 90, 64);
    ASSERT_EQ(InsertEvent(M(bar), static_cast<uint16_t>(time), reinterpret_cast<uint8_t*>(&n),
                          false, kLayerOrdinary), kInsertOk);
  }
  // Makes bar `bar` a 3/4 bar (measure and rulermark).
  void ThreeFour(int bar) {
    // Both the measure header and its rulermark change, so measure and ruler agree.
    BLK_As<MeasureHeader>(M(bar))->numerator = 3;
    uint16_t id = 0;
    RulermarkByBar(bar, &id)->numerator = 3;
  }
  // Records the ids of the messages shown, read through platform.messages.Shown().
  ScopedFakePlatform platform;
};

TEST_F(ListEditTest, ValuesWrapAtTheirLimits) {
  // Each event sits at its own time, 0 to 3, so Ref finds exactly one of each type. Every value
  // starts at a limit, ready to wrap.
  ASSERT_EQ(MakeController(M(0), 0, 15, 127, 0), 0);
  ASSERT_EQ(MakeProgramChange(M(0), 1, 0, 127), 0);
  ASSERT_EQ(MakeKeyAftertouch(M(0), 2, 0, 127, 127), 0);
  AddNote(0, 3, 127, 10);
  struct Case {
    int type;
    ListField field;
    int direction;
    const char* want;
  } cases[] = {
      {kEvController, ListField::kChannel, +1, " [ 1] "},   // 16 -> 1
      {kEvController, ListField::kChannel, -1, " [16] "},   // and back
      {kEvController, ListField::kControllerNumber, +1, "   0  "},
      {kEvController, ListField::kValue, -1, " 127  "},
      {kEvProgram, ListField::kProgram, +1, "   0  "},
      {kEvKeyAftertouch, ListField::kKey, +1, "C-1     "},
      {kEvKeyAftertouch, ListField::kValue, +1, "   0  "},
      {kEvNote, ListField::kPitch, +1, "C-1     "},
      {kEvNote, ListField::kVelocityOn, -1, "  89  "},
      {kEvNote, ListField::kVelocityOff, +1, "  65  "},
      {kEvNote, ListField::kChannel, -1, " [16] "},
  };
  // The cases share the same events and run in order, so the second channel case starts from the [
  // 1] that the first produced.
  for (const Case& c : cases) {
    EventRef r = Ref(c.type);
    EXPECT_EQ(StepEventField(&r, c.field, c.direction, 1), kStepChanged);
    EXPECT_EQ(FieldText(r, c.field, false), c.want) << static_cast<int>(c.field);
  }
  // Any step that changed the song marks it modified.
  EXPECT_EQ(HeaderA().modified, 1u);
  // Wrapping is not an error, so no message is shown.
  EXPECT_TRUE(platform.messages.Shown().empty());
}

TEST_F(ListEditTest, HeldPitchBendSpeedsUp) {
  ASSERT_EQ(MakePitchBend(M(0), 0, 0, 16380), 0);
  EventRef r = Ref(kEvPitchBend);
  // The last argument counts how long the key has been held; later steps move by larger amounts.
  // 16380 + 520 = 16900, and 16900 - 16384 = 516.
  for (int step = 1; step <= 25; ++step) StepEventField(&r, ListField::kPitchBend, +1, step);
  // 10 x 1, 11 x 10, 4 x 100 from 16380, wrapping past 16383 to 0.
  EXPECT_EQ(FieldText(r, ListField::kPitchBend, false), " 516");
  // Reads the stored event: the 14-bit value is data2 * 128 + data1, here 4 * 128 + 4.
  const auto* c = reinterpret_cast<const ChannelEvent*>(BLK_Ptr(r.measureId) + r.offset);
  EXPECT_EQ(c->data2 * 128 + c->data1, 516);
}

TEST_F(ListEditTest, StartTimeCarriesIntoNeighbouringMeasures) {
  // With 96 ticks to a beat, 383 = 3 * 96 + 95. Ticks are shown from 1, so this is beat 4, tick
  // 96.
  ASSERT_EQ(MakeController(M(0), 383, 0, 7, 1), 0);  // beat 4, tick 96 of bar 1
  EventRef r = Ref(kEvController);
  // One tick more gives 384, the first tick of bar 2, so the event moves into the next measure.
  ASSERT_EQ(StepEventField(&r, ListField::kTick, +1, 1), kStepChanged);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Controller\t [ 1]\t   2\t: 1\t: 1\t   7\t\t   1"});
  // One beat back from bar 2, beat 1 lands on bar 1, beat 4.
  ASSERT_EQ(StepEventField(&r, ListField::kBeat, -1, 1), kStepChanged);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Controller\t [ 1]\t   1\t: 4\t: 1\t   7\t\t   1"});
  ASSERT_EQ(StepEventField(&r, ListField::kMeasure, +1, 1), kStepChanged);
  ASSERT_EQ(StepEventField(&r, ListField::kMeasure, +1, 1), kStepChanged);
  ASSERT_EQ(StepEventField(&r, ListField::kMeasure, +1, 1), kStepChanged);
  // Three steps from index 0 reach index 3, the last of the four measures.
  EXPECT_EQ(r.measureIndex, 3);
  // Past the last measure: the message, and the event stays.
  EXPECT_EQ(StepEventField(&r, ListField::kMeasure, +1, 1), kStepRefused);
  EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kErrMeasureMissing});
  EXPECT_EQ(Lines(), std::vector<std::string>{"Controller\t [ 1]\t   4\t: 4\t: 1\t   7\t\t   1"});
  // Into a shorter bar: the beat is kept inside it.
  ThreeFour(2);
  // From bar 4, beat 4, tick 1 (time 288), the move into the 3/4 bar keeps the time at its last
  // tick, 287, shown as beat 3, tick 96.
  ASSERT_EQ(StepEventField(&r, ListField::kMeasure, -1, 1), kStepChanged);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Controller\t [ 1]\t   3\t: 3\t:96\t   7\t\t   1"});
  // Bar 4 now holds only its rest.
  EXPECT_EQ(BLK_As<MeasureHeader>(M(3))->eventCount, 1);  // only its rest is left
}

TEST_F(ListEditTest, DurationCarriesAndTiedNotesMoveAsOne) {
  // 383 ticks = 0 bars, 3 beats, 95 ticks.
  AddNote(0, 0, 60, 383);  // 0:3:95
  EventRef r = Ref(kEvNote);
  // One tick more makes 384, a whole 4/4 bar, shown as 1:0:0.
  ASSERT_EQ(StepEventField(&r, ListField::kDurTicks, +1, 1), kStepChanged);
  EXPECT_EQ(Lines()[0], "Note\t [ 1]\t   1\t: 1\t: 1\t   1\t: 0\t: 0\tC4     \t  90\t  64");
  ASSERT_EQ(StepEventField(&r, ListField::kDurTicks, -1, 1), kStepChanged);
  // After stepping back to 383, one beat more gives 479, which is 1 bar and 95 ticks and so
  // crosses the bar line.
  ASSERT_EQ(StepEventField(&r, ListField::kDurBeats, +1, 1), kStepChanged);  // 0:3:95 -> 1:0:95
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "Note\t [ 1]\t   1\t: 1\t: 1\t   1\t: 0\t:95\tC4     \t  90\t  64"});
  // Now tied over the bar line: one line, pieces follow the first one.
  ASSERT_EQ(miditest::Notes(M(1)).size(), 1u);
  // Changes to the first part are copied to the part in bar 2: pitch 60 becomes 61 and off
  // velocity 64 becomes 63.
  ASSERT_EQ(StepEventField(&r, ListField::kPitch, +1, 1), kStepChanged);
  ASSERT_EQ(StepEventField(&r, ListField::kVelocityOff, -1, 1), kStepChanged);
  EXPECT_EQ(miditest::Notes(M(1))[0]->pitch, 61);
  EXPECT_EQ(miditest::Notes(M(1))[0]->offVelocity, 63);
  // Shorter again: the piece in bar 2 goes.
  ASSERT_EQ(StepEventField(&r, ListField::kDurMeasures, -1, 1), kStepChanged);
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "Note\t [ 1]\t   1\t: 1\t: 1\t   0\t: 0\t:95\tC#4     \t  90\t  63"});
  EXPECT_TRUE(miditest::Notes(M(1)).empty());
  // The ends hold: nothing below nothing.
  for (int i = 0; i < 96; ++i) StepEventField(&r, ListField::kDurTicks, -1, 1);
  EXPECT_EQ(FieldText(r, ListField::kDurTicks, false), ": 0  ");
  // Already at 0 measures, the step reports kStepNothing, neither a change nor a refusal.
  EXPECT_EQ(StepEventField(&r, ListField::kDurMeasures, -1, 1), kStepNothing);
  // Moving the start of a tied note takes the tie along.
  ASSERT_EQ(StepEventField(&r, ListField::kDurMeasures, +1, 1), kStepChanged);
  // From 0, one measure and one tick give 385, one tick into bar 2.
  ASSERT_EQ(StepEventField(&r, ListField::kDurTicks, +1, 1), kStepChanged);  // one tick over
  ASSERT_EQ(miditest::Notes(M(1)).size(), 1u);
  // Moving the start a bar later moves both parts: bar 1 empties, and bars 2 and 3 hold one each.
  ASSERT_EQ(StepEventField(&r, ListField::kMeasure, +1, 1), kStepChanged);
  EXPECT_TRUE(miditest::Notes(M(0)).empty());
  EXPECT_EQ(miditest::Notes(M(1)).size(), 1u);
  EXPECT_EQ(miditest::Notes(M(2)).size(), 1u);
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "Note\t [ 1]\t   2\t: 1\t: 1\t   1\t: 0\t: 1\tC#4     \t  90\t  63"});
}

TEST_F(ListEditTest, LoopTrackAndDeletion) {
  AddNote(0, 288, 64, 500);  // tied into bar 2
  const uint8_t sysex[] = {0x7E, 0xF7};
  ASSERT_EQ(MakeSysex(M(1), 10, sysex, 2), 0);
  // loopByte 0 puts the track in loop mode, and edits there are refused; kNoLoop restores editing.
  VoiceByIndex(0, nullptr)->loopByte = 0;
  EventRef r = Ref(kEvNote);
  EXPECT_EQ(StepEventField(&r, ListField::kPitch, +1, 1), kStepRefused);
  EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kErrLoopInTrack});
  VoiceByIndex(0, nullptr)->loopByte = kNoLoop;

  // The live block count before any deletion.
  const uint32_t blocks = BLK_Stats().liveBlocks;
  EventRef s = Ref(kEvSysex);
  ASSERT_EQ(DeleteEvent(s), 0);
  // The sysex data sits in a block of its own, freed with its event.
  EXPECT_EQ(BLK_Stats().liveBlocks, blocks - 1u);  // its data went with it
  // Deleting the tied note removes its part in the next bar as well.
  ASSERT_EQ(DeleteEvent(r), 0);
  EXPECT_TRUE(miditest::Notes(M(0)).empty());
  EXPECT_TRUE(miditest::Notes(M(1)).empty());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ListEditTest, InsertDialogChecksEveryField) {
  // Bar 2 becomes 3/4, so beat 4 there is out of range.
  ThreeFour(1);
  struct Case {
    InsertKind kind;
    std::vector<std::pair<int, std::string>> fields;
    int error;    // 0: inserted
    int focused;  // the field the failure selects
  } cases[] = {
      {InsertKind::kController, {{kCtlChannel, "0"}}, kErrChannelRange, kCtlChannel},
      {InsertKind::kController, {{kCtlChannel, "17"}}, kErrChannelRange, kCtlChannel},
      {InsertKind::kController, {{kCtlController, "128"}}, kErrMidiByteRange, kCtlController},
      {InsertKind::kController, {{kCtlValue, "-1"}}, kErrMidiByteRange, kCtlValue},
      {InsertKind::kController, {{kCtlMeasure, "0"}}, kErrMeasureRange, kCtlMeasure},
      {InsertKind::kController, {{kCtlMeasure, "5"}}, kErrMeasureMissing, kCtlMeasure},
      {InsertKind::kController, {{kCtlMeasure, "2"}, {kCtlBeat, "4"}}, kErrBeatRange, kCtlBeat},
      {InsertKind::kController, {{kCtlTick, "97"}}, kErrTickRange, kCtlTick},
      {InsertKind::kController, {{kCtlTick, ""}}, kErrTickRange, kCtlTick},
      {InsertKind::kPitchBend, {{kCtlValue, "16384"}}, kErrPitchBendRange, kCtlValue},
      {InsertKind::kNote, {{kCtlPitch, "G#9"}}, kErrPitchRange, kCtlPitch},
      {InsertKind::kNote, {{kCtlDurTicks, "96"}}, kErrTicksRange, kCtlDurTicks},
      {InsertKind::kNote, {{kCtlDurBeats, "4"}}, kErrBeatRange, kCtlDurBeats},
      {InsertKind::kNote, {{kCtlDurMeasures, "99"}}, kErrMeasureRange, kCtlDurMeasures},
      {InsertKind::kNote, {{kCtlVelocityOff, "128"}}, kErrVelocityRange, kCtlVelocityOff},
      {InsertKind::kNote, {{kCtlPitch, "C-1"}}, 0, 0},
      {InsertKind::kPitchBend, {{kCtlValue, "16383"}}, 0, 0},
  };
  for (const Case& c : cases) {
    FakeDialog d;
    // Every default is valid, and each case changes only the fields it names, so a refusal comes
    // from that field.
    d.text = {{kCtlMeasure, "1"}, {kCtlBeat, "2"},      {kCtlTick, "3"},         {kCtlChannel, "3"},
              {kCtlValue, "5"},   {kCtlController, "7"}, {kCtlPitch, "C4"},      {kCtlDurMeasures, "0"},
              {kCtlDurBeats, "1"}, {kCtlDurTicks, "0"},  {kCtlVelocityOn, "99"}, {kCtlVelocityOff, "64"}};
    for (const auto& [control, text] : c.fields) d.text[control] = text;
    platform.messages.entries.clear();
    // Returns 1 on refusal and 0 on insert; successful cases add events to track 0.
    const int r = InsertFromFields(d, c.kind, 0, &TheInsertMemory(), false);
    EXPECT_EQ(r, c.error ? 1 : 0) << d.text[c.focused];
    EXPECT_EQ(platform.messages.Shown(), c.error ? std::vector<int>{c.error} : std::vector<int>{});
    // Every case sets the focus: 0 after an insert, the failing field after a refusal.
    EXPECT_EQ(d.focused, c.focused);
    if (c.error) {
      // On refusal the failing field's text is also fully selected.
      EXPECT_EQ(d.selectedAll, c.focused);
    }
  }
  // A pitch bend goes before a note of its time.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "PitchBend\t [ 3]\t   1\t: 2\t: 3\t\t16383    ",
                         "Note\t [ 3]\t   1\t: 2\t: 3\t   0\t: 1\t: 0\tC-1     \t  99\t  64"}));
  // 16383 is stored as data1 127 and data2 127, since 127 * 128 + 127 = 16383.
  const auto* c = reinterpret_cast<const ChannelEvent*>(BLK_Ptr(Ref(kEvPitchBend).measureId) + Ref(kEvPitchBend).offset);
  EXPECT_EQ(c->data1, 127);
  EXPECT_EQ(c->data2, 127);
  // A failed check keeps the values read before the failing field.
  FakeDialog d;
  // Measure 4 and pitch G9 are read before the duration "x" fails.
  d.text = {{kCtlMeasure, "4"}, {kCtlBeat, "1"}, {kCtlTick, "1"}, {kCtlPitch, "G9"},
            {kCtlDurMeasures, "x"}};
  EXPECT_EQ(InsertFromFields(d, InsertKind::kNote, 0, &TheInsertMemory(), false), 1);
  EXPECT_EQ(TheInsertMemory().measure, 4);
  EXPECT_EQ(TheInsertMemory().pitch, 127);
  // The last successful note case set its duration ticks to 0.
  EXPECT_EQ(TheInsertMemory().durTicks, 0);  // from the last good note, not this one
}

// The Score View's note editor shows a note in the note dialog's fields and reads them back
// through the same checks (start tick counted from 1, a duration past 32767 ticks refused),
// leaving the insert dialogs' remembered values alone.
TEST_F(ListEditTest, NoteEditorFieldsShowANoteAndReadItBack) {
  ThreeFour(1);
  NoteEvent n;
  // Time 96 + 4 = 100 is beat 2, tick 5, since ticks are shown from 1. In a 3/4 bar, 288 + 192 + 7
  // ticks is 1 bar, 2 beats and 7 ticks. Channel 2 is shown as 3.
  MakeNote(&n, 61, 2, 96 + 4, 288 + 192 + 7, 90, 30);  // beat 2 tick 5; 1 bar 2 beats 7 ticks
  FakeDialog d;
  WriteNoteDialog(d, 1, 3, n);
  EXPECT_EQ(d.text, (std::map<int, std::string>{{kCtlPitch, "C#4"},
                                                {kCtlMeasure, "2"},
                                                {kCtlBeat, "2"},
                                                {kCtlTick, "5"},
                                                {kCtlDurMeasures, "1"},
                                                {kCtlDurBeats, "2"},
                                                {kCtlDurTicks, "7"},
                                                {kCtlVelocityOn, "90"},
                                                {kCtlVelocityOff, "30"},
                                                {kCtlChannel, "3"}}));
  // A copy, so the test can show that reading the dialog leaves the remembered values alone.
  const InsertMemory kept = TheInsertMemory();
  NoteDialogValues v;
  // Returns 1 on success and 0 on refusal, the opposite of InsertFromFields.
  ASSERT_EQ(ReadNoteDialog(d, 0, &v, nullptr), 1);
  EXPECT_EQ(v.measureIndex, 1);
  EXPECT_EQ(v.time, n.h.time);
  EXPECT_EQ(v.duration, n.duration);
  EXPECT_EQ(v.pitch, 61);
  EXPECT_EQ(v.velocityOn, 90);
  EXPECT_EQ(v.velocityOff, 30);
  // The channel is read back as the stored 2, not the shown 3.
  EXPECT_EQ(v.channel, 2);
  EXPECT_EQ(TheInsertMemory().measure, kept.measure);
  EXPECT_EQ(TheInsertMemory().pitch, kept.pitch);

  const struct {
    int control;
    const char* text;
    int error;
  } refusals[] = {
      {kCtlTick, "0", kErrTickRange},              // ticks of a start count from 1
      {kCtlDurBeats, "3", kErrBeatRange},          // a 3/4 bar has beats 0..2 to add
      {kCtlDurMeasures, "114", kErrMeasureRange},  // 114 bars of 3/4 are past 32767 ticks
      {kCtlDurTicks, "96", kErrTicksRange},
  };
  // 113 bars of 288 ticks are 32544, still allowed; 114 bars are 32832, past 32767.
  for (const auto& r : refusals) {
    // Each refusal starts from a copy of the good dialog with one field changed.
    FakeDialog bad = d;
    bad.text[r.control] = r.text;
    platform.messages.entries.clear();
    EXPECT_EQ(ReadNoteDialog(bad, 0, &v, nullptr), 0) << r.text;
    EXPECT_EQ(platform.messages.Shown(), std::vector<int>{r.error});
    EXPECT_EQ(bad.focused, r.control);
  }
}

TEST_F(ListEditTest, ProgramNumbersFromOne) {
  // With the last argument true, program numbers are shown from 1, so "0" is refused and "128" is
  // stored as 127.
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{{"0", false}, {"128", true}}) {
    FakeDialog d;
    d.text = {{kCtlMeasure, "1"}, {kCtlBeat, "1"}, {kCtlTick, "1"}, {kCtlChannel, "1"}, {kCtlValue, text}};
    EXPECT_EQ(InsertFromFields(d, InsertKind::kProgram, 0, &TheInsertMemory(), true), ok ? 0 : 1) << text;
  }
  EXPECT_EQ(TheInsertMemory().program, 127);
  EXPECT_EQ(Lines(), std::vector<std::string>{"ProgChng\t [ 1]\t   1\t: 1\t: 1\t\t 127"});
  FakeDialog d;
  // With the same flag, filling the fields shows the stored 127 as 128 again.
  FillInsertFields(d, InsertKind::kProgram, TheInsertMemory(), true);
  EXPECT_EQ(d.text[kCtlValue], "128");
}

TEST_F(ListEditTest, TempoFieldsFollowEachOtherByTheScale) {
  FakeDialog d;
  d.text = {{kCtlMeasure, "2"}, {kCtlBeat, "1"}, {kCtlTick, "1"}, {kCtlBaseTempo, "120"}};
  // With a scale of 50, base 120 gives adjusted 120 * 50 / 100 = 60.
  CoupleTempoFields(d, kCtlBaseTempo, 50);
  EXPECT_EQ(d.text[kCtlAdjustedTempo], "60");
  d.text[kCtlAdjustedTempo] = "90";
  // Going the other way, adjusted 90 gives base 90 * 100 / 50 = 180.
  CoupleTempoFields(d, kCtlAdjustedTempo, 50);
  EXPECT_EQ(d.text[kCtlBaseTempo], "180");
  ASSERT_EQ(InsertTempoFromFields(d, &TheInsertMemory(), 50, kCtlAdjustedTempo), 0);
  uint16_t id = 0;
  // Measure "2" is bar index 1, and base tempo 180 is stored there as 1800.
  EXPECT_EQ(RulermarkByBar(1, &id)->tempo, 1800);
  // A base tempo whose adjusted value leaves 20..480 is refused on the adjusted field.
  d.text[kCtlBaseTempo] = "30";
  // Base 30 scales to 15, below 20, so it is refused, and the focus goes to the adjusted field
  // even though the base field was the one changed.
  EXPECT_EQ(InsertTempoFromFields(d, &TheInsertMemory(), 50, kCtlBaseTempo), 1);
  EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kErrTempoRange});
  EXPECT_EQ(d.focused, kCtlAdjustedTempo);
}

}  // namespace
}  // namespace nv
