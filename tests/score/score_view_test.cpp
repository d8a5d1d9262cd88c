// The Score View's state: the view mode and what changing it does, the track range, and
// following playback by note references.
#include "score/score_view.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "score/transcription.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

int g_invalidated = 0, g_renotated = 0, g_kept = -1;

class View : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetScoreView();
    ASSERT_EQ(NewSong(3), 0);
    g_invalidated = g_renotated = 0;
    g_kept = -1;
    SetScoreViewHooks({[] { ++g_invalidated; }, [] { return ++g_renotated, 0; },
                       [](bool page) { g_kept = page; }});
  }
  void TearDown() override {
    ResetScoreView();
    ResetSongGlobals();
  }
  ScopedFakePlatform platform;
};

TEST_F(View, ChangingTheModeScrollsHomeRenotatesAndKeepsIt) {
  ScoreView().firstBar = 7;
  ScoreView().firstTrackShown = 2;
  ScoreView().pageTop = 300;
  SetScoreOrPageView(1);
  EXPECT_TRUE(ScoreView().pageView);
  EXPECT_EQ(ScoreView().firstBar, 0u);
  EXPECT_EQ(ScoreView().firstTrackShown, 0);
  EXPECT_EQ(ScoreView().pageTop, 0);
  EXPECT_EQ(g_renotated, 1);
  EXPECT_EQ(g_invalidated, 1);
  EXPECT_EQ(g_kept, 1);
  // The same mode again changes nothing.
  ScoreView().pageTop = 40;
  SetScoreOrPageView(1);
  EXPECT_EQ(ScoreView().pageTop, 40);
  EXPECT_EQ(g_renotated, 1);
  SetScoreOrPageView(0);
  EXPECT_FALSE(ScoreView().pageView);
  EXPECT_EQ(g_kept, 0);
}

TEST_F(View, TrackRange) {
  struct Case {
    int first, last, tracks, shownFirst, shownLast;
  } cases[] = {
      {-1, -1, 5, 0, 4},          // all ones: no limit either side
      {2, -1, 5, 2, 4},
      {-1, 1, 5, 0, 1},
      {1, 9, 3, 1, 2},            // clipped to the song
      {4, 2, 6, 4, 2},            // empty
  };
  for (const Case& c : cases) {
    SetTrackRangeToDisplay(c.first, c.last);
    int f = 0, l = 0;
    GetTrackRangeToDisplay(&f, &l);
    EXPECT_EQ(f, c.first & 0xFFFF);
    EXPECT_EQ(l, c.last & 0xFFFF);
    ShownTrackRange(c.tracks, &f, &l);
    EXPECT_EQ(f, c.shownFirst);
    EXPECT_EQ(l, c.shownLast);
  }
}

TEST_F(View, FollowingLightsNotesByReference) {
  uint16_t bar2 = 0;
  MeasureByVoiceBar(0, 2, &bar2);
  uint8_t rec[30] = {};
  MakeNote(reinterpret_cast<NoteEvent*>(rec), 60, 0, 0, 96, 80, 64);
  uint16_t first = 0, second = 0;
  ASSERT_NE(InsertEvent(bar2, 0, rec, false, kLayerOrdinary, &first), kInsertFailed);
  MakeNote(reinterpret_cast<NoteEvent*>(rec), 64, 0, 96, 96, 80, 64);
  ASSERT_NE(InsertEvent(bar2, 96, rec, false, kLayerOrdinary, &second), kInsertFailed);
  uint32_t ref = static_cast<uint32_t>(bar2) << 16;
  EXPECT_EQ(FollowNoteReference(ref | 2), 2);
  EXPECT_EQ(ScoreView().sounding.count(static_cast<uint32_t>(bar2) << 16 | second), 1u);
  EXPECT_EQ(ScoreView().followBar, 2);
  // The note-off puts it out again.
  EXPECT_EQ(FollowNoteReference(ref | static_cast<uint16_t>(-2)), 2);
  EXPECT_TRUE(ScoreView().sounding.empty());
  // References to no note: an ordinal past the notes, 0, a missing measure.
  EXPECT_EQ(FollowNoteReference(ref | 3), -1);
  EXPECT_EQ(FollowNoteReference(ref), -1);
  EXPECT_EQ(FollowNoteReference(0xFFF00001u), -1);

  // A bar outside the shown ones scrolls the score view there; one inside does not.
  FollowBar(1, 0, 2);
  EXPECT_EQ(ScoreView().firstBar, 0u);
  FollowBar(5, 0, 2);
  EXPECT_EQ(ScoreView().firstBar, 5u);
  FollowNoteReference(ref | 1);
  StopFollowing();
  EXPECT_TRUE(ScoreView().sounding.empty());
  EXPECT_EQ(ScoreView().followBar, -1);
}

}  // namespace
}  // namespace nv
