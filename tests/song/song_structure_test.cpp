/*
 * Tests the song structure built from linked memory blocks. NewSong makes one voice of whole-bar
 * rests with a ruler of rulermarks, and AddVoice and AppendBar grow it. Each rulermark and the
 * measures under it are linked into an up/down ring, and each voice's measures into a next/prev
 * ring. The cursor functions select voices and bars through a voice cache, and CloseSong or
 * FreeVoice release the blocks. Song state lives in globals, so every test first needs the
 * fixture's reset and then a NewSong before it reads HeaderA, HeaderB or Voices. A final test
 * feeds random blocks to the walks and edits.
 */
#include "song/song_structure.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/platform.h"
#include "song/event_records.h"
#include "song/movable_memory.h"

namespace nv {
namespace {

class SongStructure : public ::testing::Test {
 protected:
  void SetUp() override { ResetSongGlobals(); }
  // The song is global, so each test starts and ends from the reset state. TearDown then fails any
  // test whose calls leave a movable allocation live after the reset.
  void TearDown() override {
    ResetSongGlobals();
    EXPECT_EQ(MovLiveCount(), 0u);
  }
  // A member, so the fake platform exists for the whole test body; tests set its memory limit and
  // read its shown messages through it.
  ScopedFakePlatform platform;

  // The callback answers true for each id, so the list holds every measure the walk reaches, in
  // voice order.
  static std::vector<uint16_t> MeasuresOf(uint16_t voiceId) {
    std::vector<uint16_t> ids;
    ForEachMeasure(voiceId, [&](uint16_t id) {
      ids.push_back(id);
      return true;
    });
    return ids;
  }
  static std::vector<uint16_t> Ruler(uint16_t rulerId) {
    std::vector<uint16_t> ids;
    ForEachRulermark(rulerId, [&](uint16_t id) {
      ids.push_back(id);
      return true;
    });
    return ids;
  }
};

TEST_F(SongStructure, NewSongHasOneVoiceOfWholeBarRests) {
  ASSERT_EQ(NewSong(8), 0);
  EXPECT_EQ(VoiceCount(), 1);
  EXPECT_EQ(LayoutElementCount(), 1);
  EXPECT_EQ(+Voices().barCount, 8u);
  EXPECT_EQ(+Voices().measureCount, 8u);
  EXPECT_EQ(+Voices().currentVoiceIndex, 0);
  EXPECT_EQ(CurrentVoiceIndex(), 0);

  uint16_t vid = HeaderB().voice;
  auto* v = BLK_As<VoiceBlock>(vid);
  ASSERT_NE(v, nullptr);
  // A 49-byte voice record takes a 54-byte block once the store rounds it.
  EXPECT_EQ(BLK_Size(vid), 54);  // 49 rounded
  EXPECT_EQ(+v->next, vid);
  EXPECT_EQ(+v->prev, vid);
  EXPECT_EQ(+v->volume, 100);
  EXPECT_EQ(+v->program, 128);
  EXPECT_EQ(+v->channel, 128);
  EXPECT_EQ(+v->pan, 128);
  EXPECT_EQ(+v->port, 128);
  EXPECT_EQ(+v->reverb, -128);
  EXPECT_EQ(+v->chorus, -128);
  EXPECT_EQ(+v->octave, -128);
  EXPECT_EQ(+v->velocityScale, 255);
  EXPECT_EQ(+v->loopByte, 128);
  EXPECT_EQ(+v->field43, 0xFFFFFFFFu);
  EXPECT_EQ(+v->measureCount, 8u);
  EXPECT_EQ(+HeaderA().voice, vid);
  EXPECT_EQ(+HeaderA().measure, +v->firstMeasure);
  EXPECT_EQ(+HeaderB().measure, +v->firstMeasure);
  EXPECT_EQ(+HeaderA().rulerHeader, +v->rulerHeader);

  auto* ruler = BLK_As<RulerHeader>(v->rulerHeader);
  EXPECT_EQ(+ruler->refCount, 1);
  std::vector<uint16_t> marks = Ruler(v->rulerHeader);
  std::vector<uint16_t> measures = MeasuresOf(vid);
  ASSERT_EQ(marks.size(), 8u);
  ASSERT_EQ(measures.size(), 8u);
  for (int bar = 0; bar < 8; ++bar) {
    auto* mark = BLK_As<RulermarkHeader>(marks[bar]);
    EXPECT_EQ(+mark->kind, kKindRulermark);
    EXPECT_EQ(+mark->numerator, 4);
    EXPECT_EQ(RulermarkDenominator(mark), 4);
    // Rulermarks start 384 ticks apart in this all-4/4 song, so bar 3 begins at tick 1152.
    EXPECT_EQ(+mark->startTick, 384u * bar);
    EXPECT_EQ(+mark->tempo, 1200);
    EXPECT_EQ(+mark->divisionsPerBeat, 4);
    EXPECT_EQ(BLK_Size(marks[bar]), BlkRoundSize(33 + 16 * 4));
    auto* ts = BLK_As<TimeSigRecord>(mark->timeSig);
    EXPECT_EQ(BLK_Size(mark->timeSig), 6);
    EXPECT_EQ(+ts->one, 1);
    EXPECT_EQ(+ts->numerator, 4);
    EXPECT_EQ(+ts->denominator, 4);
    auto* m = BLK_As<MeasureHeader>(measures[bar]);
    EXPECT_EQ(+m->kind, kKindMeasure);
    EXPECT_EQ(+m->numerator, 4);
    EXPECT_EQ(+m->byte24, 4);
    EXPECT_EQ(+m->clef, 9);
    EXPECT_EQ(+m->key, 0);
    // Mask 0x85 checks that bits 0x01 and 0x04 are set and bit 0x80 is clear.
    EXPECT_EQ(+m->flags & 0x85, 0x05);
    EXPECT_EQ(+m->eventCount, 1);
    // The 32-byte measure header is followed by the single 18-byte rest.
    EXPECT_EQ(+m->bytesUsed, 32 + 18);
    auto* rest = reinterpret_cast<RestEvent*>(reinterpret_cast<uint8_t*>(m) + 32);
    EXPECT_EQ(+rest->h.type, kEvRest);
    EXPECT_EQ(+rest->h.time, 0);
    // A whole 4/4 bar is 384 ticks, and the rest fills it.
    EXPECT_EQ(+rest->duration, 384);
    EXPECT_EQ(+rest->duration10, 384);
    EXPECT_EQ(+rest->five6, 5);
    // Ring: mark <-> measure.
    EXPECT_EQ(+mark->down, measures[bar]);
    EXPECT_EQ(+mark->up, measures[bar]);
    EXPECT_EQ(+m->down, marks[bar]);
  }
  // Of all eight bars, only bar 1 is checked for the 0x60 measure bits and the signature-change
  // mark bit.
  EXPECT_EQ(+BLK_As<MeasureHeader>(measures[0])->flags & 0x60, 0x60);
  EXPECT_EQ(+BLK_As<RulermarkHeader>(marks[0])->sigBits & kMarkSigChange, kMarkSigChange);
  // The last measure links back to the first, and the first back to the last, closing the voice
  // ring.
  EXPECT_EQ(+BLK_As<MeasureHeader>(measures[7])->next, measures[0]);
  EXPECT_EQ(+BLK_As<MeasureHeader>(measures[0])->prev, measures[7]);
}

TEST_F(SongStructure, VerticalRingsOfThreeVoicesHaveFourMembers) {
  ASSERT_EQ(NewSong(5), 0);
  uint16_t ruler = HeaderB().rulerHeader;
  ASSERT_NE(AddVoice(ruler), 0);
  ASSERT_NE(AddVoice(ruler), 0);
  // AppendBar runs after both AddVoice calls, so the new bar gets a measure in all three voices.
  ASSERT_NE(AppendBar(ruler, 6, 8), 0);  // a later bar reaches all three voices
  EXPECT_EQ(VoiceCount(), 3);
  EXPECT_EQ(+BLK_As<RulerHeader>(ruler)->refCount, 3);
  std::vector<uint16_t> marks = Ruler(ruler);
  ASSERT_EQ(marks.size(), 6u);
  for (uint16_t start : marks) {
    for (int dir = 0; dir < 2; ++dir) {
      int members = 0, kind1 = 0;
      uint16_t id = start;
      do {
        auto* m = BLK_As<MeasureHeader>(id);
        ASSERT_NE(m, nullptr);
        kind1 += m->kind == kKindRulermark;
        ++members;
        // dir 0 follows up links and dir 1 follows down links. The ASSERT_LE above stops the loop
        // if a broken ring never returns to start.
        id = dir ? m->down : m->up;
        ASSERT_LE(members, 4);
      } while (id != start);
      // Four members means the rulermark plus one measure for each of the three voices.
      EXPECT_EQ(members, 4);
      EXPECT_EQ(kind1, 1);
    }
  }
  // Across a bar, voices come in list order under the rulermark.
  std::vector<uint16_t> bar;
  // The bar walk begins at the rulermark, so bar[1..3] are the measures of voices 0, 1 and 2.
  ForEachInBar(marks[5], [&](uint16_t id) {
    bar.push_back(id);
    return true;
  });
  ASSERT_EQ(bar.size(), 4u);
  uint16_t v2 = 0;
  MeasureHeader* m = MeasureByVoiceBar(2, 5, &v2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(bar[3], v2);
  EXPECT_EQ(+m->numerator, 6);
  auto* mark = BLK_As<RulermarkHeader>(marks[5]);
  // The first five bars are 4/4, so bar 6 starts at 5 × 384 = 1920.
  EXPECT_EQ(+mark->startTick, 5u * 384);
  EXPECT_EQ(RulermarkDenominator(mark), 8);
  // 6 × 96 = 576 ticks for the 6/8 bar, the duration checked on its rest below.
  EXPECT_EQ(BarTicks(6), 576u);
  EXPECT_EQ(BarTicks384(6, 8), 1152u);
  // The whole-bar rest of a 6/8 bar lasts 6 x 96 ticks.
  EXPECT_EQ(+reinterpret_cast<RestEvent*>(reinterpret_cast<uint8_t*>(m) + 32)->duration, 576);
}

TEST_F(SongStructure, VoiceListIsCircularBothWays) {
  ASSERT_EQ(NewSong(2), 0);
  uint16_t ruler = HeaderB().rulerHeader;
  // Each AddVoice links its voice in before the first voice, so the ring runs a → b → c → a.
  uint16_t b = AddVoice(ruler), c = AddVoice(ruler);
  uint16_t a = HeaderB().voice;
  EXPECT_EQ(+BLK_As<VoiceBlock>(c)->next, a);
  EXPECT_EQ(+BLK_As<VoiceBlock>(a)->prev, c);
  EXPECT_EQ(+BLK_As<VoiceBlock>(a)->next, b);
  EXPECT_EQ(+BLK_As<VoiceBlock>(b)->prev, a);
}

TEST_F(SongStructure, CursorOperations) {
  ASSERT_EQ(NewSong(3), 0);
  uint16_t ruler = HeaderB().rulerHeader;
  uint16_t second = AddVoice(ruler);
  EXPECT_EQ(SelectVoiceByIndex(1), 0);
  EXPECT_EQ(+HeaderA().voice, second);
  EXPECT_EQ(CurrentVoiceIndex(), 1);
  EXPECT_EQ(+Voices().currentVoiceIndex, 1);
  EXPECT_EQ(+HeaderA().measure, +BLK_As<VoiceBlock>(second)->firstMeasure);
  // With two voices, index 2 and index -1 both answer -1, while an unknown id given to
  // SelectVoiceById answers 1.
  EXPECT_EQ(SelectVoiceByIndex(2), -1);
  EXPECT_EQ(SelectVoiceByIndex(-1), -1);
  EXPECT_EQ(SelectVoiceById(HeaderB().voice), 0);
  EXPECT_EQ(CurrentVoiceIndex(), 0);
  EXPECT_EQ(SelectVoiceById(4321), 1);
  uint16_t id = 0;
  EXPECT_EQ(VoiceByIndex(kCurrentIndex, &id), BLK_As<VoiceBlock>(HeaderB().voice));
  EXPECT_EQ(id, +HeaderB().voice);
  // A failed lookup returns nullptr and also zeroes the id out-parameter.
  EXPECT_EQ(VoiceByIndex(7, &id), nullptr);
  EXPECT_EQ(id, 0);
  RulermarkHeader* r = RulermarkByBar(2, &id);
  ASSERT_NE(r, nullptr);
  // Bar index 2 of a 3-bar song starts at 2 × 384 = 768, and bar index 3 does not exist.
  EXPECT_EQ(+r->startTick, 768u);
  EXPECT_EQ(RulermarkByBar(3, &id), nullptr);
  EXPECT_EQ(MeasureByVoiceBar(kCurrentIndex, kCurrentIndex, &id), BLK_As<MeasureHeader>(HeaderA().measure));
  // A broken voice list is reported, not followed.
  BLK_Free(second);
  // Invalidating the cache makes the next lookup walk the voice list again, where it meets the
  // freed block and returns -2.
  InvalidateVoiceCache();
  EXPECT_EQ(SelectVoiceByIndex(1), -2);
}

TEST_F(SongStructure, VoiceWithoutMeasuresWalksNothing) {
  // A song of zero bars has a voice with no first measure, and walking it returns 0 without
  // calling the callback.
  ASSERT_EQ(NewSong(0), 0);
  auto* v = BLK_As<VoiceBlock>(HeaderB().voice);
  EXPECT_EQ(+v->firstMeasure, 0);
  EXPECT_EQ(+v->measureCount, 0u);
  EXPECT_EQ(ForEachMeasure(HeaderB().voice, [](uint16_t) { return true; }), 0);
}

TEST_F(SongStructure, CloseSongReleasesEveryBlockAndResetsTheStore) {
  ASSERT_EQ(NewSong(20), 0);
  uint16_t m = HeaderA().measure;
  ASSERT_EQ(MakeText(m, 0, "la", 1), 0);
  const uint8_t sysex[] = {0x41, 0x10, 0xF7};
  ASSERT_EQ(MakeSysex(m, 0, sysex, 3), 0);
  AddVoice(HeaderB().rulerHeader);
  HeaderA().displayContext = 1234;
  HeaderA().modified = 1;
  CloseSong();
  EXPECT_EQ(VoiceCount(), 0);
  EXPECT_EQ(LayoutElementCount(), 0);
  EXPECT_EQ(+Voices().currentVoiceIndex, kNoVoiceIndex);
  // CloseSong clears the modified flag but keeps displayContext, and sets formatMark to 99.
  EXPECT_EQ(+HeaderA().displayContext, 1234u);
  EXPECT_EQ(+HeaderA().modified, 0u);
  EXPECT_EQ(+HeaderA().voice, 0);
  EXPECT_EQ(+HeaderB().voice, 0);
  EXPECT_EQ(+HeaderA().formatMark, 99);
  EXPECT_EQ(+BLK_Stats().capacity, 0);
  EXPECT_EQ(BLK_First(), kEndMark);
  EXPECT_EQ(MovLiveCount(), 1u);  // the emergency reserve only
  EXPECT_EQ(CurrentVoiceIndex(), kNoVoiceIndex);
}

TEST_F(SongStructure, FreeingVoicesReleasesEachBlockTheyOwn) {
  // Freeing voice by voice (without the store reset) must leave no live block but the
  // layout list.
  ASSERT_EQ(NewSong(4), 0);
  uint16_t ruler = HeaderB().rulerHeader;
  AddVoice(ruler);
  uint16_t m = HeaderA().measure;
  ASSERT_EQ(MakeText(m, 10, "word", 1), 0);
  ASSERT_EQ(MakeWave(m, 0, "take1.wav"), 0);
  const uint8_t data[] = {1, 2, 3};
  ASSERT_EQ(MakeNoodle(m, 0, 4, data, 3), 0);
  while (VoiceCount() > 0) FreeVoice(HeaderB().voice);
  std::vector<uint16_t> left;
  // Walks the store's block list from BLK_First to kEndMark to count the blocks still live.
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) left.push_back(id);
  // Layout element, its record list and the two layout records remain.
  EXPECT_EQ(left.size(), 4u);
  EXPECT_EQ(+HeaderB().voice, 0);
}

TEST_F(SongStructure, NewSongOutOfMemoryLeavesEmptySong) {
  // With one block already allocated and only 100 bytes of machine memory, NewSong(2000) fails
  // with 1. Afterwards not even the earlier block remains in the store.
  BLK_Alloc(1);
  platform.machine.memory = 100;
  ASSERT_EQ(NewSong(2000), 1);
  EXPECT_EQ(VoiceCount(), 0);
  EXPECT_EQ(BLK_First(), kEndMark);
}

TEST_F(SongStructure, ContextsKeepTheirSongs) {
  ASSERT_EQ(NewSong(3), 0);
  {
    // ScopedSongContext switches to context 1 for this scope and back to 0 at its end. Each
    // context keeps its own song.
    ScopedSongContext clip(1);
    EXPECT_EQ(VoiceCount(), 0);
    ASSERT_EQ(NewSong(7), 0);
    EXPECT_EQ(+Voices().barCount, 7u);
  }
  EXPECT_EQ(CurrentSongContext(), 0);
  EXPECT_EQ(+Voices().barCount, 3u);
  // Selecting by index after the switch reaches context 0's 3-bar voice, not the 7-bar voice left
  // cached in context 1.
  EXPECT_EQ(SelectVoiceByIndex(0), 0);  // the voice cache follows the context switch
  EXPECT_EQ(+BLK_As<VoiceBlock>(HeaderA().voice)->measureCount, 3u);
  SelectSongContext(1);
  EXPECT_EQ(SelectVoiceByIndex(0), 0);
  EXPECT_EQ(+BLK_As<VoiceBlock>(HeaderA().voice)->measureCount, 7u);
  SelectSongContext(0);
}

TEST_F(SongStructure, NormalizeVoiceClearsOutOfRangeSettings) {
  struct Case {
    uint8_t channel, program, pan, port;
    int8_t volume, reverb;
    uint8_t wantChannel, wantProgram, wantPan, wantPort;
    int8_t wantVolume, wantReverb;
    bool changed;
  } cases[] = {
      {10, 5, 64, 1, 90, 40, 10, 5, 64, 1, 90, 40, false},
      {0, 5, 64, 1, 90, 40, 128, 128, 64, 1, -128, 40, true},    // channel 0: three unset
      {17, 5, 64, 1, 90, 40, 128, 128, 64, 1, -128, 40, true},
      {3, 200, 255, 1, -5, -1, 3, 128, 128, 1, -128, -128, true},  // negatives unset
      {3, 5, 64, 4, 90, 40, 3, 5, 64, 128, 90, 40, true},         // port not below 4
      {3, 5, 64, 128, 90, 40, 3, 5, 64, 128, 90, 40, false},
  };
  for (const Case& c : cases) {
    VoiceBlock v{};
    v.channel = c.channel;
    v.program = c.program;
    v.pan = c.pan;
    v.port = c.port;
    v.volume = c.volume;
    v.reverb = c.reverb;
    v.chorus = 10;
    // 4 is the port limit: a port of 4 or more becomes 128. Channel 0 or 17 unsets the channel,
    // program and volume together, and negative volume or reverb becomes -128. Chorus is never
    // touched.
    EXPECT_EQ(NormalizeVoice(&v, 4), c.changed);
    EXPECT_EQ(+v.channel, c.wantChannel);
    EXPECT_EQ(+v.program, c.wantProgram);
    EXPECT_EQ(+v.pan, c.wantPan);
    EXPECT_EQ(+v.port, c.wantPort);
    EXPECT_EQ(+v.volume, c.wantVolume);
    EXPECT_EQ(+v.reverb, c.wantReverb);
    EXPECT_EQ(+v.chorus, 10);
  }
}

TEST_F(SongStructure, WalksStopAtMissingBlocks) {
  ASSERT_EQ(NewSong(4), 0);
  uint16_t voice = HeaderB().voice;
  uint16_t third = 0;
  MeasureByVoiceBar(0, 2, &third);
  // Freeing the third measure breaks the voice ring after two visits, and the walk returns -2.
  BLK_Free(third);
  int visited = 0;
  EXPECT_EQ(ForEachMeasure(voice, [&](uint16_t) { return ++visited, true; }), -2);
  EXPECT_EQ(visited, 2);
  // Bar index 3 lies past the freed measure, so the lookup gives nullptr.
  EXPECT_EQ(MeasureByVoiceBar(0, 3, nullptr), nullptr);
  uint16_t mark = 0;
  RulermarkByBar(1, &mark);
  BLK_Free(mark);
  EXPECT_EQ(ForEachRulermark(HeaderB().rulerHeader, [](uint16_t) { return true; }), -2);
  // The bar walk from the first rulermark returns 2, not the -2 the broken ruler walk gave above.
  EXPECT_EQ(ForEachInBar(BLK_As<RulerHeader>(HeaderB().rulerHeader)->firstRulermark,
                         [](uint16_t) { return true; }),
            2);
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

// Songs made of random bytes (as a damaged file would give): no operation of the structure
// or event code may crash, hang or read outside a block.
TEST(SongStructureDamage, RandomBlocksNeverBreakWalksOrEdits) {
  ScopedFakePlatform platform;
  uint32_t seed = 12345;
  // A fixed seed keeps the 2000 rounds the same on every run; values are 15 bits.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 2000; ++round) {
    ResetSongGlobals();
    const int blocks = 24;
    for (uint16_t id = 1; id <= blocks; ++id) {
      // Block ids 1 to 24 get sizes from 1 to 90 bytes, so many blocks are shorter than a 32-byte
      // measure header.
      int size = 1 + static_cast<int>(next() % 90);
      ASSERT_EQ(BLK_AllocAt(id, size), 0);
      uint8_t* p = BLK_Ptr(id);
      for (int i = 0; i < BLK_Size(id); ++i)  // mostly small values, so links hit blocks
        p[i] = static_cast<uint8_t>(next() % 4 == 0 ? next() : next() % (blocks + 2));
    }
    // Header ids from 0 to 24 may be zero or any allocated block.
    HeaderB().voice = static_cast<uint16_t>(next() % (blocks + 1));
    HeaderB().layoutElement = static_cast<uint16_t>(next() % (blocks + 1));
    HeaderB().rulerHeader = static_cast<uint16_t>(next() % (blocks + 1));
    HeaderA().voice = static_cast<uint16_t>(next() % (blocks + 1));
    HeaderA().measure = static_cast<uint16_t>(next() % (blocks + 1));
    HeaderA().rulerHeader = HeaderB().rulerHeader;
    Voices().voiceCount = static_cast<int16_t>(next() % 5);
    Voices().layoutCount = static_cast<int16_t>(next() % 3);
    Voices().barCount = next() % 6;
    // The voice counts were just overwritten, so the cache must be dropped before any lookup uses
    // them.
    InvalidateVoiceCache();

    ForEachVoice([](uint16_t v) {
      ForEachMeasure(v, [](uint16_t m) {
        ForEachInBar(m, [](uint16_t) { return true; });
        return true;
      });
      return true;
    });
    // Indices -1 to 4 cover negative, valid and past-the-end voices.
    for (int i = -1; i < 5; ++i) {
      SelectVoiceByIndex(i);
      MeasureByVoiceBar(i, static_cast<int>(next() % 5), nullptr);
      RulermarkByBar(i, nullptr);
    }
    CurrentVoiceIndex();
    for (uint16_t id = 1; id <= blocks; ++id) {
      FirstNoteOrRest(id);
      NextNoteOrRest(id, static_cast<uint16_t>(32 + next() % 40));
      FindEvent(id, 32, -1, -1, -1);
      MeasureHasOnlyRests(id);
      MeasureHasWave(id);
    }
    uint16_t target = static_cast<uint16_t>(1 + next() % blocks);
    NoteEvent n;
    MakeNote(&n, 60, 0, static_cast<uint16_t>(next() % 400), 96, 100, 64);
    // The note goes into a random block by time, in bulk or single mode, and then after a random
    // offset that may fall inside a record.
    InsertEvent(target, n.h.time, reinterpret_cast<uint8_t*>(&n), next() % 2 == 0, kLayerOrdinary);
    InsertEvent(target, static_cast<uint16_t>(32 + next() % 30), reinterpret_cast<uint8_t*>(&n),
                false, kInsertAfter);
    NumberPhraseMarks(HeaderB().voice);
    AppendBar(HeaderB().rulerHeader, 3, 4);
    AddVoice(HeaderB().rulerHeader);
    // Whatever the edits did, CloseSong must leave the store with no blocks.
    CloseSong();
    EXPECT_EQ(BLK_First(), kEndMark);
  }
  // No fixture runs here, so the globals are reset by hand for the tests that follow.
  ResetSongGlobals();
}

}  // namespace
}  // namespace nv
