// Transcription into the song store: what a measure holds after TranscribeMeasure and the
// passes, the whole-measure rest, tie pieces, the gates, and the beam pass.
#include "score/transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "prenta/prenta.h"
#include "score/notation_fields.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

class Transcribe : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    ASSERT_EQ(NewSong(4), 0);
    HeaderA().rulerResolution = 16;
    TC_InitHeap();
    TC_InitRulerResolution(24, 0);
    TC_InitTuningVariables(15, 24, 65, 0, 0);
    for (int b = 0; b < 4; ++b) MeasureByVoiceBar(0, b, &bars[b]);
  }
  void TearDown() override {
    ResetTranscription();
    ResetSongGlobals();
  }
  void AddNote(int bar, int pitch, int start, int duration, std::vector<uint8_t> attrs = {}) {
    uint8_t rec[40] = {};
    auto* n = reinterpret_cast<NoteEvent*>(rec);
    MakeNote(n, pitch, 0, static_cast<uint16_t>(start), static_cast<uint16_t>(duration), 80, 64);
    for (size_t i = 0; i < attrs.size(); ++i) {
      if (i >= 2) n->h.cb = static_cast<uint8_t>(n->h.cb + 1);
      rec[28 + i] = attrs[i];
    }
    n->attrBits = static_cast<uint16_t>(attrs.size() << 13);
    ASSERT_NE(InsertEvent(bars[bar], static_cast<uint16_t>(start), rec, false, kLayerOrdinary),
              kInsertFailed);
  }
  // "n72@0/192~" notes (pitch, notated start / duration, ~ attribute 0, ^ attribute 1,
  // * attribute 21) and "r@192/192" rests, in storage order.
  std::string Show(int bar) {
    std::string s;
    uint16_t id = bars[bar];
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
         off = NextEventOffset(id, off)) {
      auto* h = reinterpret_cast<EventHead*>(BLK_Ptr(id) + off);
      if (!s.empty()) s += ' ';
      if (h->type == kEvRest) {
        auto* r = reinterpret_cast<RestEvent*>(h);
        s += "r@" + std::to_string(r->duration10) + "/" + std::to_string(r->duration12);
      } else if (h->type == kEvNote) {
        auto* n = reinterpret_cast<NoteEvent*>(h);
        s += "n" + std::to_string(n->pitch) + "@" + std::to_string(n->notatedStart) + "/" +
             std::to_string(n->notatedDuration);
        if (NoteHasAttr(n, kAttrTiedIn)) s += "^";
        if (NoteHasAttr(n, kAttrTiesOut)) s += "~";
        if (NoteHasAttr(n, kAttrLate)) s += "*";
      }
    }
    return s;
  }
  int Renotate(int bar) {
    MeasureHeader* m = BLK_As<MeasureHeader>(bars[bar]);
    m->flags |= 0x80 | kMeasRetranscribe2;
    return TranscribeMeasure(bars[bar]);
  }
  ScopedFakePlatform platform;
  uint16_t bars[4] = {};
};

TEST_F(Transcribe, EmptyMeasureHoldsOneWholeMeasureRest) {
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "r@0/384");
  uint8_t* rest = BLK_Ptr(bars[0]) + kFirstEventOffset;
  EXPECT_EQ(rest[kFldRestSymbol], 0xC0);
  EXPECT_EQ(static_cast<int16_t>(rest[kFldVertical] | rest[kFldVertical + 1] << 8), -10);
  EXPECT_FALSE(BLK_As<MeasureHeader>(bars[0])->flags & kMeasRetranscribe2);
}

TEST_F(Transcribe, NotesGetTheirNotationAndRestsFillTheGaps) {
  AddNote(0, 72, 0, 96);
  AddNote(0, 74, 192, 192);
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "n72@0/96 r@96/96 n74@192/192");
  MeasureHeader* m = BLK_As<MeasureHeader>(bars[0]);
  EXPECT_TRUE(m->flags & kMeasTranscribed);
  EXPECT_FALSE(m->flags & (kMeasRetranscribe2 | kMeasHasNote));
  // A second run changes nothing.
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "n72@0/96 r@96/96 n74@192/192");
}

TEST_F(Transcribe, PitchAbove127IsLoweredInTheEvent) {
  AddNote(0, 72, 0, 384);
  auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(bars[0]) + kFirstEventOffset);
  n->pitch = 140;
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "n127@0/384");
}

TEST_F(Transcribe, TiePiecesInsideTheMeasureAreMadeOnceAndNotFedAgain) {
  AddNote(0, 72, 96, 144);  // beat 2 to the middle of beat 3: quarter tied to an eighth
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "r@0/96 n72@96/96~ n72@192/48^ r@240/48 r@288/96");
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "r@0/96 n72@96/96~ n72@192/48^ r@240/48 r@288/96");
}

TEST_F(Transcribe, NoteOverTheBarLineContinuesAsATiedPiece) {
  AddNote(0, 67, 192, 193, {kAttrTiesOut});          // sounds on past the bar line
  AddNote(1, 67, 0, 96, {kAttrTiedIn});              // its piece in the next bar
  ASSERT_EQ(Renotate(0), 0);
  ASSERT_EQ(Renotate(1), 0);
  EXPECT_EQ(Show(0), "r@0/192 n67@192/192~");
  EXPECT_EQ(Show(1), "n67@0/96^ r@96/96 r@192/192");
}

TEST_F(Transcribe, SilenceInTheNextMeasureLetsAPlayedMeasureEndInARest) {
  // Played, not entered: a half note, then a note as long as a quarter (or a detached half).
  AddNote(0, 67, 3, 185);
  AddNote(0, 69, 194, 96);
  AddNote(1, 71, 1, 90);  // the next measure starts on its downbeat
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "n67@0/192 n69@192/192");
  AddNote(2, 67, 3, 185);
  AddNote(2, 69, 194, 96);
  AddNote(3, 71, 96, 90);  // the next measure starts with a beat of silence
  ASSERT_EQ(Renotate(2), 0);
  EXPECT_EQ(Show(2), "n67@0/192 n69@192/96 r@288/96");
  // The voice's last measure has nothing after it: its last note is held as played.
  AddNote(3, 72, 194, 96);
  ASSERT_EQ(Renotate(3), 0);
  EXPECT_EQ(Show(3), "r@0/96 n71@96/96 n72@192/192");
}

TEST_F(Transcribe, APieceThatDoesNotSoundIsNoOnsetOfTheNextMeasure) {
  // The next measure holds a piece of duration 0 at its downbeat (a note released right at
  // the bar line) and its first sounding note a beat later: it starts in silence.
  AddNote(0, 67, 3, 185);
  AddNote(0, 69, 194, 96);
  AddNote(1, 69, 0, 0, {kAttrTiedIn});
  AddNote(1, 71, 96, 90);
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "n67@0/192 n69@192/96 r@288/96");
}

TEST_F(Transcribe, TheNeighbouringMeasuresTellHowLooselyThePlayerKeepsTime) {
  // Quarters, the second struck 14 ticks late: alone, the measure reads it as the sixteenth
  // after the beat.
  AddNote(2, 67, 2, 80);
  AddNote(2, 69, 110, 70);
  AddNote(2, 71, 190, 80);
  AddNote(2, 72, 289, 80);
  ASSERT_EQ(Renotate(2), 0);
  EXPECT_EQ(Show(2), "n67@0/96~ n67@96/24^ n69@120/72 n71@192/96 n72@288/96");
  // Around it the player strays as far from the eighths: the note meant the beat. Tie pieces
  // and notes that notation made are no onsets and are not handed over.
  const int scatter[] = {6, -5, 3, -7, 5, -4, 7, -6, -2, 4, -3, 5};
  int k = 0;
  for (int bar : {0, 1, 3})
    for (int i = 0; i < 8; ++i) AddNote(bar, 60 + i, std::max(0, i * 48 + scatter[k++ % 12]), 40);
  ASSERT_EQ(Renotate(2), 0);
  EXPECT_EQ(Show(2), "n67@0/96 n69@96/96 n71@192/96 n72@288/96");
}

TEST_F(Transcribe, ThePassageTellsHowDetachedThePlayerIs) {
  // Quarters held a third of their time: alone, the measure reads each as an eighth and a rest.
  for (int i = 0; i < 4; ++i) AddNote(2, 60 + i, i * 96, 32);
  ASSERT_EQ(Renotate(2), 0);
  EXPECT_EQ(Show(2), "n60@0/48 r@48/48 n61@96/48 r@144/48 n62@192/48 r@240/48 n63@288/48 r@336/48");
  // The bars around it are played just as detached: that is the player's touch, and the
  // quarters are the quarters the passage is made of.
  for (int bar : {0, 1, 3})
    for (int i = 0; i < 4; ++i) AddNote(bar, 60 + i, i * 96, 32);
  ASSERT_EQ(Renotate(2), 0);
  EXPECT_EQ(Show(2), "n60@0/96 n61@96/96 n62@192/96 n63@288/96");
}

TEST_F(Transcribe, LyricsAndWaveStartsArePlacedAgainstTheNewNotes) {
  AddNote(0, 72, 0, 96);
  AddNote(0, 74, 96, 96);
  AddNote(0, 76, 192, 192);
  ASSERT_EQ(MakeText(bars[0], 1, "Lie", 1), 0);   // behind the first note
  ASSERT_EQ(MakeText(bars[0], 97, "be", 1), 0);   // behind the second
  ASSERT_EQ(MakeText(bars[0], 98, "(c)", 0), 0);  // not a lyric: left alone
  ASSERT_EQ(MakeWave(bars[0], 200, "TAKE.WAV"), 0);
  // Horizontal positions as the layout left them.
  int16_t x = 100;
  auto fields = [&](EventType type) {
    std::vector<std::pair<int, int>> out;
    uint16_t id = bars[0];
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
         off = NextEventOffset(id, off)) {
      uint8_t* e = BLK_Ptr(id) + off;
      if (reinterpret_cast<EventHead*>(e)->type == type)
        out.push_back({static_cast<int16_t>(e[kFldVertical] | e[kFldVertical + 1] << 8),
                       static_cast<int16_t>(e[kFldHorizontal] | e[kFldHorizontal + 1] << 8)});
    }
    return out;
  };
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(bars[0])->bytesUsed;
       off = NextEventOffset(bars[0], off)) {
    uint8_t* e = BLK_Ptr(bars[0]) + off;
    if (reinterpret_cast<EventHead*>(e)->type != kEvNote) continue;
    e[kFldHorizontal] = static_cast<uint8_t>(x & 0xFF);
    e[kFldHorizontal + 1] = static_cast<uint8_t>(x >> 8);
    x = static_cast<int16_t>(x + 100);
  }
  Transcription().lyricStaffOffset = 5;
  ASSERT_EQ(Renotate(0), 0);
  using Fields = std::vector<std::pair<int, int>>;
  EXPECT_EQ(fields(kEvText), (Fields{{-85, 100}, {-85, 200}, {0, 0}}));
  EXPECT_EQ(fields(kEvWave), (Fields{{0, 300}}));  // the note written at tick 192
}

TEST_F(Transcribe, MeasureOfHiddenNotesShowsAWholeRest) {
  // A note played just before the bar line that sounds on: it belongs to the next measure.
  AddNote(0, 64, 382, 3, {kAttrTiesOut});
  ASSERT_EQ(Renotate(0), 0);
  EXPECT_EQ(Show(0), "r@0/384 n64@384/0~*");
}

TEST_F(Transcribe, FirstMeasureSeeksNoTiePartnerInTheLastOne) {
  // The first bar begins with a short piece continuing a note (as a hand-made song may), then
  // a half note played a little late.
  AddNote(0, 65, 0, 36, {kAttrTiedIn});
  AddNote(0, 67, 194, 150);
  ASSERT_EQ(Renotate(0), 0);
  const std::string alone = Show(0);
  // The voice's last bar ends with a note of that pitch tied out, written as a half note to
  // the bar line, or hidden: neither is the piece's partner, the chain does not wrap round.
  struct Case {
    int start, duration;
    const char* last;
  } cases[] = {{190, 230, "r@0/192 n65@192/192~"}, {382, 3, "r@0/384 n65@384/0~*"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    MeasureHeader* m = BLK_As<MeasureHeader>(bars[3]);
    while (uint16_t off = FindEvent(bars[3], kFirstEventOffset, kEvNote, -1, -1)) {
      std::memmove(BLK_Ptr(bars[3]) + off, BLK_Ptr(bars[3]) + off + BLK_Ptr(bars[3])[off],
                   m->bytesUsed - off - BLK_Ptr(bars[3])[off]);
      m->bytesUsed = static_cast<uint16_t>(m->bytesUsed - BLK_Ptr(bars[3])[off]);
      --m->eventCount;
    }
    AddNote(3, 65, c.start, c.duration, {kAttrTiesOut});
    ASSERT_EQ(Renotate(3), 0);
    ASSERT_EQ(Show(3), c.last);
    ASSERT_EQ(Renotate(0), 0);
    EXPECT_EQ(Show(0), alone);
  }
}

TEST_F(Transcribe, GatesAndLoopMeasures) {
  AddNote(0, 72, 0, 96);
  std::string before = Show(0);
  BLK_As<MeasureHeader>(bars[0])->flags &= static_cast<uint8_t>(~0x80);  // not in a pass
  EXPECT_EQ(TranscribeMeasure(bars[0]), 0);
  EXPECT_EQ(Show(0), before);
  MeasureHeader* m = BLK_As<MeasureHeader>(bars[1]);
  m->kind = kKindLoopMeasure;
  std::string loop = Show(1);
  EXPECT_EQ(RenotateSong(), 0);
  EXPECT_EQ(Show(1), loop);
  EXPECT_EQ(Show(0), "n72@0/96 r@96/96 r@192/192");
}

std::vector<int> g_percents;
TEST_F(Transcribe, SongPassReportsProgress) {
  g_percents.clear();
  Transcription().progress = [](const char* caption, int percent) {
    EXPECT_STREQ(caption, "Auto-Notating");
    g_percents.push_back(percent);
  };
  AddNote(2, 60, 0, 384);
  EXPECT_EQ(RenotateSong(), 0);
  EXPECT_EQ(g_percents, (std::vector<int>{0, 20, 40, 60}));  // (0..3) x 100 / 5
  EXPECT_EQ(Show(2), "n60@0/384");
}

TEST_F(Transcribe, TrackPassOnlyMarked) {
  AddNote(0, 60, 0, 384);
  AddNote(1, 62, 0, 384);
  for (int b = 1; b < 4; ++b) BLK_As<MeasureHeader>(bars[b])->flags &= static_cast<uint8_t>(~kMeasRetranscribe2);
  EXPECT_EQ(RenotateTrack(0, true), 0);
  EXPECT_EQ(Show(0), "n60@0/384");
  EXPECT_EQ(Show(1), "n62@0/384 r@384/384");  // untouched: the new bar's rest is still there
  // A marked measure takes the one before it along: that one reads where its notes begin.
  BLK_As<MeasureHeader>(bars[2])->flags |= kMeasRetranscribe2;
  EXPECT_EQ(RenotateTrack(0, true), 0);
  EXPECT_EQ(Show(1), "n62@0/384");
}

// Staff position and accidental code of the notes of a bar, in storage order.
std::vector<std::pair<int, int>> Heads(uint16_t id) {
  std::vector<std::pair<int, int>> out;
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
       off = NextEventOffset(id, off)) {
    uint8_t* e = BLK_Ptr(id) + off;
    auto* n = reinterpret_cast<NoteEvent*>(e);
    if (n->h.type != kEvNote) continue;
    out.emplace_back(static_cast<int16_t>(e[kFldVertical] | e[kFldVertical + 1] << 8), (n->notation >> 8) & 15);
  }
  return out;
}

TEST_F(Transcribe, NotesAreSpelledInTheKeyTheMusicAroundThemImplies) {
  // Marked F major, played in C major (B naturals throughout) with no key change: in bar 2 the
  // A major arpeggio's C# is written C# (not Db) and the B natural takes its natural sign.
  using Heads_ = std::vector<std::pair<int, int>>;
  const int bar0[] = {72, 71, 67, 64}, bar1[] = {65, 71, 74, 79}, bar2[] = {69, 73, 76, 71},
            bar3[] = {72, 67, 71, 72};
  const int* music[] = {bar0, bar1, bar2, bar3};
  for (int b = 0; b < 4; ++b) {
    BLK_As<MeasureHeader>(bars[b])->key = 14;
    for (int k = 0; k < 4; ++k) AddNote(b, music[b][k], k * 96, 96);
  }
  // Either order gives the same notation.
  for (int b = 3; b >= 0; --b) ASSERT_EQ(Renotate(b), 0);
  const Heads_ expected = {{-25, 15}, {-15, 3}, {-5, 15}, {-20, 2}};  // A4, C#5, E5, B4 natural
  EXPECT_EQ(Heads(bars[2]), expected);
  for (int b = 0; b < 4; ++b) ASSERT_EQ(Renotate(b), 0);
  EXPECT_EQ(Heads(bars[2]), expected);
}

TEST_F(Transcribe, ChromaticNoteAtTheBarLineFollowsTheNextBar) {
  // C major: E then C# at the end of bar 0, resolving up to D or down to C in bar 1.
  struct Case {
    int next, vertical, accidental;
  } cases[] = {{62, -50, 3}, {60, -45, 1}};  // C#4 / Db4
  for (const Case& c : cases) {
    for (int b = 0; b < 2; ++b) {
      auto* m = BLK_As<MeasureHeader>(bars[b]);
      m->bytesUsed = kFirstEventOffset;
      m->eventCount = 0;
    }
    AddNote(0, 64, 0, 192);
    AddNote(0, 61, 192, 192);
    AddNote(1, c.next, 0, 192);
    AddNote(1, 65, 192, 192);
    AddNote(1, 67, 192, 192);
    ASSERT_EQ(Renotate(0), 0);
    ASSERT_EQ(Heads(bars[0]).size(), 2u);
    EXPECT_EQ(Heads(bars[0])[1], std::make_pair(c.vertical, c.accidental)) << c.next;
  }
}

TEST_F(Transcribe, NoteTiedOverTheBarLineIsSpelledByTheNoteAfterIt) {
  // C# held from beat 3 into bar 1 and falling to C there: Db on both sides of the tie.
  AddNote(0, 64, 0, 192);
  AddNote(0, 61, 192, 288, {kAttrTiesOut});
  AddNote(1, 61, 0, 96, {kAttrTiedIn});
  AddNote(1, 60, 96, 288);
  ASSERT_EQ(Renotate(0), 0);
  ASSERT_EQ(Renotate(1), 0);
  ASSERT_EQ(Heads(bars[0]).size(), 2u);
  EXPECT_EQ(Heads(bars[0])[1], std::make_pair(-45, 1));
  ASSERT_FALSE(Heads(bars[1]).empty());
  EXPECT_EQ(Heads(bars[1])[0], std::make_pair(-45, 15));
}

class BeamPassTest : public Transcribe {
 protected:
  // Two beamed eighths with up stems: heads at x 0 and 20, vertical 0 and rise.
  void TwoEighths(int rise) {
    auto* m = BLK_As<MeasureHeader>(bars[0]);
    m->bytesUsed = kFirstEventOffset;  // only these two notes in the bar
    m->eventCount = 0;
    AddNote(0, 72, 0, 48);
    AddNote(0, 74, 48, 48);
    uint16_t off = kFirstEventOffset;
    int k = 0;
    while (off && off < BLK_As<MeasureHeader>(bars[0])->bytesUsed) {
      uint8_t* e = BLK_Ptr(bars[0]) + off;
      if (reinterpret_cast<EventHead*>(e)->type == kEvNote) {
        auto* n = reinterpret_cast<NoteEvent*>(e);
        int x = k * 20, v = k * rise;
        e[kFldHorizontal] = static_cast<uint8_t>(x), e[kFldHorizontal + 1] = 0;
        e[kFldVertical] = static_cast<uint8_t>(v), e[kFldVertical + 1] = 0;
        e[kFldStem] = 35;
        n->attrBits = static_cast<uint16_t>(k == 0 ? 0x10 : 0x01);  // right 1 / left 1
        offs[k++] = off;
      }
      off = NextEventOffset(bars[0], off);
    }
  }
  int Stem(int k) { return static_cast<int8_t>(BLK_Ptr(bars[0])[offs[k] + kFldStem]); }
  uint16_t offs[2] = {};
};

TEST_F(BeamPassTest, MeanSlopeOfTwoNotesIsHalfTheirSlope) {
  // Stem ends rise 10 over 20: slope 500, mean 250 (500 / 2); the higher head anchors.
  TwoEighths(10);
  BeamPass(bars[0]);
  EXPECT_EQ(Stem(1), 35);
  EXPECT_EQ(Stem(0), 41);  // 45 + (250 x -20 + 500) / 1000 = 41
}

TEST_F(BeamPassTest, SmallSlopeIsFlatOnScreenAndKeptOnPaper) {
  TwoEighths(4);  // slope 200, mean 100
  BeamPass(bars[0]);
  EXPECT_EQ(Stem(0), 39);  // flat: both ends at 39
  EXPECT_EQ(Stem(1), 35);
  TwoEighths(4);
  Transcription().layingOutForPrinter = true;
  BeamPass(bars[0]);
  EXPECT_EQ(Stem(0), 38);  // 39 + (100 x -20 + 500) / 1000 = 38
}

TEST(Stems, DefaultLengthByBeamCounts) {
  EXPECT_EQ(DefaultStemLength(0, 0), 35);
  EXPECT_EQ(DefaultStemLength(2, 2), 35);
  EXPECT_EQ(DefaultStemLength(3, 0), 40);
  EXPECT_EQ(DefaultStemLength(0, 3), 40);
  EXPECT_EQ(DefaultStemLength(4, 0), 50);
  EXPECT_EQ(DefaultStemLength(0, 4), 50);
}

}  // namespace
}  // namespace nv
