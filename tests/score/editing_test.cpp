// Writing and changing the music: lengths, pitches under the staff, note and step entry, the
// selection, the clipboard song, paste, dragging, and the undo store.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/midi_import.h"
#include "prenta/prenta.h"
#include "score/hit_test.h"
#include "score/note_entry.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/event_records.h"
#include "song/integrity.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace nv {
namespace {

// Messages shown and the answers given to questions.
class Recorder : public MessageHooks {
 public:
  std::vector<int> shown;
  int answer = kAnswerYes;
  void ShowMessageId(uint16_t id) override { shown.push_back(id); }
  void ShowErrorCode(int) override {}
  int AskErrorCode(void*, int) override { return kAnswerOk; }
  int AskQuestion(uint16_t id, uint16_t, int) override {
    shown.push_back(id);
    return answer;
  }
  void ShowInternalError(const char*, int) override {}
  void OutOfMemory() override {}
};

class Editing : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    TC_InitHeap();
    InstallTranscriptionHooks();
    ApplyTranscriptionSettings();
    SetMessageHooks(&messages);
    ResetEntry();
    ClearSelection();
    UndoForget();
  }
  void TearDown() override {
    ClearSelection();
    UndoForget();
    ResetClipboard();
    SetMessageHooks(nullptr);
    SetEventHooks(EventHooks{});
    SetCloseSongHook(nullptr);
    ResetTranscription();
    ResetSongGlobals();
  }
  static void MakeSong(int bars, int tracks) {
    ASSERT_EQ(NewSong(bars), 0);
    HeaderA().rulerResolution = 16;
    for (int t = 1; t < tracks; ++t) ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
  }
  static uint16_t Measure(int track, int bar) {
    uint16_t id = 0;
    MeasureByVoiceBar(track, bar, &id);
    return id;
  }
  static void Note(int track, int bar, int start, int duration, int pitch) {
    NoteEvent n;
    MakeNote(&n, pitch, track, static_cast<uint16_t>(start), static_cast<uint16_t>(duration), 90,
             64);
    ASSERT_NE(InsertEvent(Measure(track, bar), static_cast<uint16_t>(start),
                          reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary),
              kInsertFailed);
  }
  // "pitch@tick/duration" for the sounding notes of a measure (tie pieces marked "^").
  static std::string Notes(int track, int bar) {
    std::string s;
    uint16_t id = Measure(track, bar);
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
         off = NextEventOffset(id, off)) {
      auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(id) + off);
      if (n->h.type != kEvNote) continue;
      if (!s.empty()) s += ' ';
      s += std::to_string(n->pitch) + "@" + std::to_string(n->h.time) + "/" +
           std::to_string(n->duration) + (NoteHasAttr(n, kAttrTiedIn) ? "^" : "");
    }
    return s;
  }
  static int CountNotes() {
    int count = 0;
    for (int t = 0; t < VoiceCount(); ++t)
      for (uint32_t b = 0; b < Voices().barCount; ++b) {
        uint16_t id = Measure(t, static_cast<int>(b));
        for (uint16_t off = kFirstEventOffset;
             id && off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
             off = NextEventOffset(id, off))
          count += reinterpret_cast<EventHead*>(BLK_Ptr(id) + off)->type == kEvNote;
      }
    return count;
  }
  // What the engine would receive for the whole song, one line a record.
  static std::vector<std::string> Feed() {
    std::vector<std::string> lines;
    ResetFeed();
    int32_t time = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      uint16_t asked = 8000, bytes = 0;
      SqHandle buffer = 0;
      int32_t start = time;
      int32_t result = DM_MidiDataRequest(&asked, &time, &bytes, &buffer, 1);
      OwnedFeedReply reply(buffer, bytes, true);
      FeedReader reader = reply.Reader(start);
      FeedRecord r;
      while (reader.Next(&r)) {
        char line[128];
        int n = std::snprintf(line, sizeof line, "%d %d %d", static_cast<int>(r.time),
                              static_cast<int>(r.track), r.status);
        for (int i = 0; i < r.count && i < static_cast<int>(sizeof r.data) && n > 0 && n < 120; ++i)
          n += std::snprintf(line + n, sizeof line - n, " %d", r.data[i]);
        lines.push_back(line);
      }
      if (result < 0 || result <= start) break;
      time = result;
    }
    ResetFeed();
    return lines;
  }
  // Every live block of the open song with its bytes, and the three records.
  static std::vector<uint8_t> SongBytes() {
    std::vector<uint8_t> out;
    auto add = [&](const void* p, size_t n) {
      out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    add(&HeaderB(), sizeof(SongHeader));
    add(&Voices(), sizeof(VoiceArea));
    for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) {
      add(&id, 2);
      add(BLK_Ptr(id), BLK_Size(id));
    }
    return out;
  }
  Recorder messages;
};

// --- lengths, palette and pitches ------------------------------------------------------

TEST_F(Editing, LengthsFollowValueDotTripletAndFill) {
  struct Case {
    int value;
    bool dot, triplet;
    int step;
  };
  for (Case c : {Case{kPalWhole, false, false, 384}, Case{kPalQuarter, true, false, 144},
                 Case{kPalEighth, false, true, 32}, Case{kPalThirtySecond, false, false, 12},
                 Case{kPalHalf, true, true, 192}})
    EXPECT_EQ(StepLengthOf(c.value, c.dot, c.triplet), c.step) << c.value;
  EXPECT_EQ(SlotTicks(144, 8), 288);  // a dotted quarter in 6/8
  EXPECT_EQ(SlotTicks(96, 4), 96);
  struct Fill {
    int percent, duration;
  };
  for (Fill f : {Fill{100, 95}, Fill{67, 64}, Fill{33, 31}})
    EXPECT_EQ(FilledDuration(96, f.percent), f.duration);
  EXPECT_EQ(FilledDuration(1, 33), 1);  // never a note of no length
  // Grid steps in ruler divisions.
  EXPECT_EQ(GridStepOf(kPalQuarter, false, false, 16), 4);
  EXPECT_EQ(GridStepOf(kPalQuarter, true, false, 16), 6);
  EXPECT_EQ(GridStepOf(kPalThirtySecond, false, false, 16), 1);
  EXPECT_EQ(GridStepOf(kPalThirtySecond, false, false, 24), 3);
  EXPECT_EQ(GridStepOf(kPalEighth, false, true, 24), 2);
}

TEST_F(Editing, PaletteSetsToolValueAndRefusesTripletsWithoutTripletGrid) {
  EXPECT_EQ(PressPalette(kPalTriplet, 16), kMsgNeedTripletRuler);
  EXPECT_FALSE(Entry().triplet);
  EXPECT_EQ(messages.shown, std::vector<int>{kMsgNeedTripletRuler});
  PressPalette(kPalDelete, 24);
  EXPECT_EQ(Entry().tool, kToolDelete);
  PressPalette(kPalEighth, 24);
  EXPECT_EQ(Entry().tool, kToolNoteAdd);  // a note value takes up the note tool
  EXPECT_EQ(PressPalette(kPalTriplet, 24), 0);
  EXPECT_TRUE(Entry().triplet);
  EXPECT_EQ(Entry().stepLength, 32);
  PressPalette(kPalTriplet, 24);
  PressPalette(kPalDot, 24);
  EXPECT_EQ(Entry().stepLength, 72);
  PressPalette(kPalDot, 24);
  EXPECT_EQ(Entry().stepLength, 48);
  PressPalette(kPalSharp, 24);
  EXPECT_EQ(Entry().accidental, kAccSharp);
}

TEST_F(Editing, PitchFromStaffStepClefAndKey) {
  struct Case {
    int step, clef, key, pitch;
  };
  for (Case c : {Case{0, 0, 13, 77},   // F5 on the treble top line in C major
                 Case{0, 0, 12, 78},   // F#5 in G major
                 Case{0, 9, 13, 77},   // the new-track treble clef
                 Case{3, 1, 13, 52},   // E3 three steps below the bass top line
                 Case{7, 0, 13, 65},   // an octave lower
                 Case{-2, 0, 13, 81},  // above the staff
                 Case{4, 0, 14, 70},   // B flat in F major
                 Case{0, 0, 30, 78},   // E minor: one sharp
                 Case{0, 6, 13, 89}, Case{0, 7, 13, 45}, Case{0, 0, 6, 78},  // seven sharps
                 Case{0, 0, 1, 79},    // twelve sharps: F doubly sharpened
                 Case{2, 3, 13, 60}})  // another clef
    EXPECT_EQ(PitchAtStep(c.step, c.clef, c.key), c.pitch)
        << "step " << c.step << " clef " << c.clef << " key " << c.key;
}

TEST_F(Editing, HitTestFindsStaffDivisionAndPitch) {
  MakeSong(2, 2);
  BLK_As<MeasureHeader>(Measure(1, 1))->clef = 1;
  ScoreUnits u;  // h = v = logicalH = 10
  DisplayList list;
  // Bar 1 from x 400 to 800, content from 440: division d stands at 440 + 40 + d * 20.
  list.bars = {{0, 0, 0, 400, 40}, {1, 0, 400, 800, 440}};
  list.staves = {{0, 0, 100, 1}, {1, 0, 200, 1}};
  struct Case {
    int x;
    bool found;
    int division;
  };
  for (Case c : {Case{480, true, 0}, Case{529, true, 2}, Case{531, true, 3}, Case{405, true, 0},
                 Case{781, true, 15}, Case{795, false, 0}, Case{900, false, 0}}) {
    TimeHit t;
    ASSERT_EQ(HitTime(list, u, 0, c.x, 16, &t), c.found) << c.x;
    if (c.found) {
      EXPECT_EQ(t.division, c.division) << c.x;
      EXPECT_EQ(t.tick, c.division * 24) << c.x;
    }
  }
  EXPECT_EQ(HitStaff(list, u, 60), 0);
  EXPECT_EQ(HitStaff(list, u, 175), 1);
  for (auto [y, step] :
       std::vector<std::pair<int, int>>{{100, 0}, {104, 1}, {98, 0}, {85, -3}, {130, 6}})
    EXPECT_EQ(StaffStepAt(100, y, u), step) << y;
  PointHit h;
  ASSERT_TRUE(HitPoint(list, u, 480, 215, 16, &h));  // three steps below the bass staff's top
  EXPECT_EQ(h.track, 1);
  EXPECT_EQ(h.bar, 1u);
  EXPECT_EQ(h.pitch, 52);
  EXPECT_EQ(h.measure, Measure(1, 1));
}

// --- note entry ------------------------------------------------------------------------

TEST_F(Editing, MouseEntryInsertsTheNoteWithTheTracksChannelAndTranscribes) {
  MakeSong(2, 1);
  VoiceByIndex(0, nullptr)->channel = 3;
  PressPalette(kPalQuarter, 16);
  Entry().fillPercent = 100;
  EntryResult r;
  ASSERT_EQ(EnterNote({0, 1, 96}, 67, 100, 40, &r), 0);
  EXPECT_EQ(Notes(0, 1), "67@96/95");
  auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(r.measure) + r.offset);
  EXPECT_EQ(n->channel, 3);
  EXPECT_EQ(n->velocity, 100);
  EXPECT_EQ(n->offVelocity, 40);
  EXPECT_NE(HeaderA().modified, 0u);
  // A note longer than the rest of the bar carries on as a tie piece.
  PressPalette(kPalHalf, 16);
  ASSERT_EQ(EnterNote({0, 0, 288}, 60, 100, 64, nullptr), 0);
  EXPECT_EQ(Notes(0, 1), "60@0/95^ 67@96/95");
  // A triplet eighth takes a third of a quarter, its sound filled like any other value.
  HeaderA().rulerResolution = 24;
  PressPalette(kPalEighth, 24);
  ASSERT_EQ(PressPalette(kPalTriplet, 24), 0);
  ASSERT_EQ(EnterNote({0, 0, 32}, 72, 100, 64, &r), 0);
  n = reinterpret_cast<NoteEvent*>(BLK_Ptr(r.measure) + r.offset);
  EXPECT_EQ(n->duration, 31);
  EXPECT_EQ(r.slot, 32);
  EXPECT_TRUE(n->h.flags & kEvfBit2);
}

TEST_F(Editing, EntryRefusesLoopMeasures) {
  MakeSong(3, 1);
  BLK_As<MeasureHeader>(Measure(0, 1))->kind = kKindLoopMeasure;
  EXPECT_EQ(EnterNote({0, 1, 0}, 60, 100, 64, nullptr), kMsgEditLoopMeasure);
  PressPalette(kPalHalf, 16);
  // Running past the bar line into the loop measure.
  EXPECT_EQ(EnterNote({0, 0, 288}, 60, 100, 64, nullptr), kMsgEditLoopMeasure);
  EXPECT_EQ(EnterNote({0, 0, 0}, 60, 100, 64, nullptr), 0);
  EXPECT_EQ(messages.shown, (std::vector<int>{kMsgEditLoopMeasure, kMsgEditLoopMeasure}));
  EXPECT_EQ(Notes(0, 0), "60@0/128");
}

TEST_F(Editing, StepEntryAdvancesMakesChordsRestsAndTies) {
  MakeSong(2, 1);
  PressPalette(kPalQuarter, 16);
  Entry().fromMidi = true;
  uint32_t pos = 0;
  ASSERT_EQ(StepEntry(0, &pos, StepKind::kNote, 60, 101, 50), 0);
  ASSERT_EQ(StepEntry(0, &pos, StepKind::kChordNote, 64, 90, 50), 0);
  EXPECT_EQ(pos, 96u);
  ASSERT_EQ(StepEntry(0, &pos, StepKind::kRest, 0, 0, 0), 0);
  EXPECT_EQ(pos, 192u);
  Entry().fromMidi = false;
  Entry().onVelocity = 77;
  ASSERT_EQ(StepEntry(0, &pos, StepKind::kNote, 62, 101, 50), 0);
  Entry().tieToLast = true;
  ASSERT_EQ(StepEntry(0, &pos, StepKind::kNote, 62, 101, 50), 0);  // joins the D
  ASSERT_EQ(StepEntry(0, &pos, StepKind::kNote, 62, 101, 50), 0);  // and over the bar line
  EXPECT_EQ(pos, 480u);
  EXPECT_EQ(Notes(0, 0),
            "64@0/64 60@0/64 62@192/256");  // the store puts a chord's later note first
  EXPECT_EQ(Notes(0, 1), "62@0/64^");
  auto* d = reinterpret_cast<NoteEvent*>(BLK_Ptr(Measure(0, 0)) +
                                         FindEvent(Measure(0, 0), 32, kEvNote, 62, -1));
  EXPECT_EQ(d->velocity, 77);
  // Past the song's end nothing is entered.
  pos = 768;
  EXPECT_NE(StepEntry(0, &pos, StepKind::kNote, 60, 100, 64), 0);
}

// --- selection and clipboard -----------------------------------------------------------

TEST_F(Editing, CopyTracksTwoAndFourPastesOnOneAndThree) {
  MakeSong(4, 5);
  Note(2, 1, 0, 96, 60);
  Note(4, 1, 96, 96, 64);
  EXPECT_EQ(CopySelection(), 1);  // nothing selected: no clipboard
  EXPECT_FALSE(ClipboardHasData());
  ASSERT_EQ(SelectTracks(2, 2, false), 0);
  ASSERT_EQ(SelectTracks(4, 4, true), 0);
  ASSERT_EQ(CopySelection(), 0);
  EXPECT_EQ(ClipboardTracks(), 3);
  EXPECT_EQ(ClipboardBars(), 1);
  ASSERT_EQ(PasteClipboard(1, 2, 0), 0);
  EXPECT_EQ(Notes(1, 2), "60@0/96");
  EXPECT_EQ(Notes(2, 2), "");
  EXPECT_EQ(Notes(3, 2), "64@96/96");
  // An empty selection keeps the clipboard.
  ClearSelection();
  EXPECT_EQ(CopySelection(), 1);
  EXPECT_EQ(ClipboardTracks(), 3);
}

TEST_F(Editing, PasteOnTheLastTrackAppendsTracksAndBars) {
  MakeSong(2, 3);
  Note(0, 0, 0, 96, 60);
  Note(1, 1, 0, 96, 62);
  Note(2, 0, 192, 96, 64);
  ASSERT_EQ(SelectAll(), 3);
  ASSERT_EQ(CopySelection(), 0);
  ASSERT_EQ(PasteClipboard(2, 1, 96), 0);
  EXPECT_EQ(VoiceCount(), 5);
  EXPECT_EQ(static_cast<uint32_t>(Voices().barCount), 3u);
  EXPECT_EQ(Notes(2, 1), "60@96/96");
  EXPECT_EQ(Notes(3, 2), "62@96/96");
  EXPECT_EQ(Notes(4, 1), "64@288/96");
}

TEST_F(Editing, PasteRefusedWhenItWouldReachALoopMeasure) {
  MakeSong(4, 2);
  Note(0, 0, 0, 96, 60);
  Note(0, 1, 0, 96, 62);
  ASSERT_EQ(SelectMeasures(1, 2, false, nullptr), 0);
  ASSERT_EQ(CopySelection(), 0);
  BLK_As<MeasureHeader>(Measure(0, 3))->kind = kKindLoopMeasure;
  std::vector<uint8_t> before = SongBytes();
  EXPECT_EQ(PasteClipboard(0, 2, 0), kMsgPasteIntoLoop);
  EXPECT_EQ(SongBytes(), before);
  EXPECT_EQ(messages.shown, std::vector<int>{kMsgPasteIntoLoop});
  EXPECT_EQ(PasteClipboard(0, 1, 0), 0);  // ends before the loop
  // A track holding a loop cannot be selected.
  EXPECT_EQ(SelectTracks(0, 1, false), kMsgLoopTrack);
}

TEST_F(Editing, SelectMeasuresChecksItsFields) {
  MakeSong(6, 2);
  Note(0, 4, 0, 96, 60);
  Note(1, 2, 0, 96, 62);
  int field = 0;
  EXPECT_EQ(SelectMeasures(5, 3, false, &field), kMsgMeasureOutOfRange);
  EXPECT_EQ(field, 531);
  EXPECT_EQ(SelectMeasures(0, 3, false, &field), kMsgMeasureOutOfRange);
  EXPECT_EQ(field, 530);
  EXPECT_EQ(SelectMeasures(7, 9, false, &field), kMsgMeasureOutOfRange);
  ASSERT_EQ(SelectMeasures(3, 99, false, &field), 0);  // "to" lowered to the last measure
  EXPECT_EQ(Selection().size(), 2u);
  ASSERT_EQ(SelectMeasures(5, 5, false, &field), 0);
  EXPECT_EQ(Selection().size(), 1u);
  SelBounds b;
  ASSERT_TRUE(SelectionBounds(&b));
  EXPECT_EQ(b.startBar, 4u);
  EXPECT_EQ(b.startTime, 4u * 384);
}

TEST_F(Editing, RangeSelectionAndDraggingMoveNotesWithTheirTiePieces) {
  MakeSong(4, 1);
  Note(0, 0, 288, 192, 60);  // ties into bar 1
  Note(0, 0, 0, 96, 72);
  EXPECT_EQ(Notes(0, 1), "60@0/96^");
  ASSERT_EQ(SelectRange(0, 0, 200, 384, 50, 70, false), 1);
  ASSERT_EQ(MoveSelection(384 * 2, 2), 0);
  EXPECT_EQ(Notes(0, 0), "72@0/96");
  EXPECT_EQ(Notes(0, 1), "");
  EXPECT_EQ(Notes(0, 2), "62@288/192");
  EXPECT_EQ(Notes(0, 3), "62@0/96^");
  // A drag past the song's end changes nothing.
  ASSERT_EQ(SelectRange(0, 0, 0, 96, 0, 127, false), 1);
  EXPECT_EQ(MoveSelection(384 * 9, 0), kMsgEditLoopMeasure);
  EXPECT_EQ(Notes(0, 0), "72@0/96");
}

// Splice paste: bars of the clipboard's signatures go in first, the later music moves right.
TEST_F(Editing, SplicePasteInsertsBarsAndMovesTheLaterMusic) {
  ASSERT_EQ(NewSong(0), 0);
  HeaderA().rulerResolution = 16;
  uint16_t ruler = HeaderB().rulerHeader;
  ASSERT_NE(AppendBar(ruler, 3, 4), 0u);
  ASSERT_NE(AppendBar(ruler, 4, 4), 0u);
  ASSERT_NE(AppendBar(ruler, 4, 4), 0u);
  ASSERT_NE(AddVoice(ruler), 0u);
  BLK_As<MeasureHeader>(Measure(1, 2))->clef = 1;
  Note(0, 0, 0, 96, 60);
  Note(0, 1, 96, 96, 62);
  Note(1, 2, 0, 384, 40);
  ASSERT_EQ(RenotateSong(), 0);
  std::vector<uint8_t> before = SongBytes();
  ASSERT_EQ(SelectMeasures(1, 1, false, nullptr), 0);
  ASSERT_EQ(CopySelection(), 0);
  ASSERT_TRUE(UndoSaveOrAsk(UndoKind::kPaste));
  ASSERT_EQ(SplicePasteClipboard(0, 2, 0), 0);
  ASSERT_EQ(static_cast<uint32_t>(Voices().barCount), 4u);
  EXPECT_EQ(CheckDataIntegrity(), "");
  struct Bar {
    int start, numerator;
    bool change;
  };
  std::vector<Bar> want = {{0, 3, true}, {288, 4, true}, {672, 3, true}, {960, 4, true}};
  for (int b = 0; b < 4; ++b) {
    RulermarkHeader* r = RulermarkByBar(b, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(static_cast<int>(r->startTick), want[b].start) << b;
    EXPECT_EQ(r->numerator, want[b].numerator) << b;
    EXPECT_EQ((r->sigBits & kMarkSigChange) != 0, want[b].change) << b;
  }
  EXPECT_EQ(Notes(0, 2), "60@0/96");
  EXPECT_EQ(Notes(0, 1), "62@96/96");
  EXPECT_EQ(Notes(1, 2), "");
  EXPECT_EQ(Notes(1, 3), "40@0/384");
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, 2))->clef, 1);  // the new measure keeps the clef
  std::vector<std::string> sound = Feed();
  EXPECT_NE(std::find(sound.begin(), sound.end(), "960 1 145 40 90"), sound.end());  // moved right
  EXPECT_NE(std::find(sound.begin(), sound.end(), "672 0 144 60 90"), sound.end());  // pasted
  // At the song's start too; Undo gives the song back whole.
  ASSERT_EQ(SplicePasteClipboard(1, 0, 0), 0);
  EXPECT_EQ(CheckDataIntegrity(), "");
  EXPECT_EQ(Notes(1, 0), "60@0/96");
  EXPECT_EQ(Notes(0, 1), "60@0/96");
  EXPECT_EQ(static_cast<int>(RulermarkByBar(4, nullptr)->startTick), 1248);
  ASSERT_EQ(UndoRestore(), kUndoOk);
  EXPECT_EQ(SongBytes(), before);
  // A song holding a loop is not spliced.
  BLK_As<MeasureHeader>(Measure(0, 2))->kind = kKindLoopMeasure;
  EXPECT_EQ(SplicePasteClipboard(0, 1, 0), kMsgEditLoopMeasure);
  EXPECT_EQ(static_cast<uint32_t>(Voices().barCount), 3u);
}

TEST_F(Editing, SpliceCutTakesTheBarsOutAndEndsNotesAtTheCut) {
  MakeSong(5, 2);
  Note(0, 0, 288, 192, 60);  // sounds into bar 1
  Note(0, 1, 0, 96, 62);
  Note(0, 2, 288, 300, 64);  // sounds into bar 3
  Note(0, 3, 96, 96, 65);
  Note(1, 4, 0, 96, 67);
  ASSERT_EQ(RenotateSong(), 0);
  std::vector<uint8_t> before = SongBytes();
  ASSERT_EQ(SelectMeasures(2, 3, false, nullptr), 0);
  ASSERT_EQ(SpliceCutSelection(), 0);
  EXPECT_EQ(CheckDataIntegrity(), "");
  ASSERT_EQ(static_cast<uint32_t>(Voices().barCount), 3u);
  EXPECT_EQ(ClipboardBars(), 2);
  EXPECT_EQ(Notes(0, 0), "60@288/96");
  EXPECT_EQ(Notes(0, 1), "65@96/96");
  EXPECT_EQ(Notes(1, 2), "67@0/96");
  EXPECT_EQ(static_cast<int>(RulermarkByBar(2, nullptr)->startTick), 768);
  int ons = 0, offs = 0;
  for (const std::string& line : Feed()) {
    int t, track, status;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &t, &track, &status), 3);
    ons += (status & 0xF0) == 0x90;
    offs += (status & 0xF0) == 0x80;
  }
  EXPECT_EQ(ons, 3);
  EXPECT_EQ(offs, 3);
  ASSERT_EQ(UndoRestore(), kUndoOk);
  EXPECT_EQ(SongBytes(), before);
  // The first bars, and never every bar.
  ASSERT_EQ(SelectMeasures(1, 2, false, nullptr), 0);
  ASSERT_EQ(SpliceCutSelection(), 0);
  EXPECT_EQ(CheckDataIntegrity(), "");
  EXPECT_EQ(static_cast<uint32_t>(Voices().barCount), 3u);
  EXPECT_EQ(Notes(0, 0), "64@288/300");  // bars 3 to 5 stay whole, ties and all
  EXPECT_EQ(Notes(0, 1), "64@0/204^ 65@96/96");
  EXPECT_EQ(DeleteBars(0, 2), 1);
}

TEST_F(Editing, ASelectionTheSongMovedUnderDeletesNothingElse) {
  MakeSong(1, 1);
  Note(0, 0, 96, 96, 64);
  ASSERT_EQ(SelectAll(), 1);
  Note(0, 0, 0, 96, 60);  // goes in front: the selected offset now holds this note
  SelBounds b;
  EXPECT_FALSE(SelectionBounds(&b));
  EXPECT_EQ(CopySelection(), 1);
  EXPECT_EQ(DeleteSelection(), 0);
  EXPECT_EQ(Notes(0, 0), "60@0/96 64@96/96");
}

TEST_F(Editing, CutTakesNotesWithTheirPiecesAndUndoBringsTheSongBackExactly) {
  MakeSong(4, 2);
  Note(0, 0, 288, 500, 60);  // over two bar lines
  Note(1, 2, 0, 96, 64);
  ASSERT_EQ(MakeText(Measure(1, 1), 10, "la", 1), 0);
  ASSERT_EQ(MakeController(Measure(0, 3), 5, 0, 7, 100), 0);
  ASSERT_EQ(RenotateSong(), 0);
  std::vector<uint8_t> original = SongBytes();
  std::vector<std::string> sound = Feed();
  ASSERT_EQ(SelectAll(), 6);  // the note, its two pieces, a note, the lyric, the controller
  ASSERT_EQ(CutSelection(), 0);
  EXPECT_EQ(CountNotes(), 0);
  EXPECT_TRUE(Selection().empty());
  EXPECT_TRUE(UndoAvailable());
  EXPECT_EQ(ClipboardTracks(), 2);
  EXPECT_EQ(ClipboardBars(), 4);
  ASSERT_EQ(UndoRestore(), kUndoOk);
  EXPECT_EQ(SongBytes(), original);
  EXPECT_EQ(Feed(), sound);
  // A second Undo redoes the cut; pasting the clipboard gives the sound back too.
  ASSERT_EQ(UndoRestore(), kUndoOk);
  EXPECT_EQ(CountNotes(), 0);
  ASSERT_EQ(PasteClipboard(0, 0, 0), 0);
  EXPECT_EQ(Feed(), sound);
}

TEST_F(Editing, UndoKeepsACopyAndAnEmptyCutChangesNothing) {
  MakeSong(1, 1);
  Note(0, 0, 0, 96, 60);
  EXPECT_TRUE(UndoSaveOrAsk(UndoKind::kNoteEntry));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_GT(UndoBytes(), SongBytes().size());
  UndoForget();
  EXPECT_EQ(UndoRestore(), kUndoFailed);
  // An empty selection cuts nothing and keeps the song.
  EXPECT_EQ(CutSelection(), 1);
  EXPECT_EQ(CountNotes(), 1);
}

// The whole round through real songs: Select All and Cut leave no note; Undo gives back the
// same blocks and the same sound.
TEST_F(Editing, CorpusSongsCutAndUndoneSoundAsBefore) {
  std::vector<std::string> files;
  if (std::filesystem::exists(NV_CORPUS))
    for (const auto& e : std::filesystem::directory_iterator(NV_CORPUS))
      if (e.path().extension() == ".mid") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    ASSERT_EQ(ImportMidiFile(files[i].c_str()), 0);
    ASSERT_GT(CountNotes(), 0);
    std::vector<uint8_t> original = SongBytes();
    std::vector<std::string> sound = Feed();
    SelectAll();
    ASSERT_EQ(CutSelection(), 0);
    EXPECT_EQ(CountNotes(), 0);
    EXPECT_EQ(CheckDataIntegrity(), "");
    for (const std::string& line : Feed()) {
      int t, track, status;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &t, &track, &status), 3);
      EXPECT_NE(status & 0xF0, 0x90) << line;
    }
    ASSERT_EQ(UndoRestore(), kUndoOk);
    EXPECT_EQ(SongBytes(), original);
    EXPECT_EQ(Feed(), sound);
    EXPECT_EQ(CheckDataIntegrity(), "");
    UndoForget();
  }
}

}  // namespace
}  // namespace nv
