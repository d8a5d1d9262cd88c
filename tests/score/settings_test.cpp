// Ruler resolution choices and refusals; the Transcription Parameters logic.
#include "score/transcription_settings.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "prenta/prenta.h"
#include "prenta/tc_model.h"
#include "score/transcription.h"
#include "song/song_structure.h"

namespace nv {
namespace {

TEST(RulerResolution, TooLowForTheLargestDenominator) {
  EXPECT_TRUE(RulerResolutionTooLow(8, 16));    // "8th Notes" with a 16 denominator
  EXPECT_TRUE(RulerResolutionTooLow(12, 8));    // a triplet grid needs twice: 8 > 6
  EXPECT_FALSE(RulerResolutionTooLow(16, 16));
  EXPECT_FALSE(RulerResolutionTooLow(24, 8));
  EXPECT_TRUE(RulerResolutionTooLow(24, 16));
  EXPECT_EQ(RulerChoiceForStored(13).resolution, 16);  // not in the table: "16th Notes"
  EXPECT_EQ(RulerChoiceForStored(48).controlId, 628);
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    ASSERT_EQ(NewSong(2), 0);
    HeaderA().rulerResolution = 16;
    HeaderA().tuningPosition = 15;
    HeaderA().tuningRestRemoval = 24;
    HeaderA().tuningDuration = 65;
    applied = 0;
  }
  void TearDown() override { ResetSongGlobals(); }
  ScopedFakePlatform platform;
  static inline int applied = 0;
};

TEST_F(Settings, ChangeIsRefusedWhenTooLowAndAppliedOtherwise) {
  EXPECT_EQ(ChangeRulerResolution(16, {}), 0);  // unchanged: nothing happens
  EXPECT_EQ(HeaderA().modified, 0u);
  EXPECT_EQ(ChangeRulerResolution(48, {}), 0);
  EXPECT_EQ(HeaderA().rulerResolution, 48);
  EXPECT_NE(HeaderA().modified, 0u);
  // 4/4 everywhere: 8 is enough, 12 (triplets: 4 > 6? no) too.
  EXPECT_EQ(ChangeRulerResolution(12, {}), 0);
  // The level is stored beside the resolution, and both become the program's defaults.
  EXPECT_EQ(HdrU8(HeaderA(), kHdrRulerLevel), 4);
  EXPECT_EQ(HeaderDefaults().rulerResolution, 12);
  EXPECT_EQ(HdrU8(HeaderDefaults(), kHdrRulerLevel), 4);
  EXPECT_EQ(ChangeRulerResolution(96, {}), 0);
  EXPECT_EQ(HdrU8(HeaderA(), kHdrRulerLevel), 7);
  EXPECT_EQ(prenta::EngineSettings().tripletUnit, 16);  // 384 / 96 quarter ticks, 4 units each
}

TEST_F(Settings, NewSongsStartFromTheProgramsSoundDefaults) {
  ResetSongGlobals();
  ASSERT_EQ(NewSong(1), 0);
  // "Default" of each tuning value; Note Duration inside 25..100.
  EXPECT_EQ(HeaderA().tuningPosition, 15);
  EXPECT_EQ(HeaderA().tuningRestRemoval, 24);
  EXPECT_EQ(HeaderA().tuningDuration, 65);
  EXPECT_EQ(HeaderA().rulerResolution, 16);
  EXPECT_EQ(HdrU8(HeaderA(), kHdrRulerLevel), 4);
}

TEST_F(Settings, OkAppliesWhatTheTimerHasNotAndKeepsTheDefaults) {
  TuningDialog d([](const int*) { ++applied; });
  d.ChoosePreset(kNoteDuration, 2);  // "Shorten", 100
  d.Tick();                          // not settled yet
  EXPECT_EQ(applied, 0);
  d.Ok();
  EXPECT_EQ(applied, 1);  // the engine is not left one step behind
  EXPECT_EQ(HeaderA().tuningDuration, 100);
  EXPECT_EQ(HeaderDefaults().tuningDuration, 100);
  EXPECT_EQ(HeaderDefaults().tuningPosition, 15);
  EXPECT_NE(HeaderA().modified, 0u);
  d.Tick();
  d.Tick();
  EXPECT_EQ(applied, 1);  // nothing left pending
  // Settled values are not applied twice.
  TuningDialog e([](const int*) { ++applied; });
  e.Scroll(kRestRemoval, kPageDown);
  e.Tick();
  e.Tick();
  EXPECT_EQ(applied, 2);
  e.Ok();
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(HeaderDefaults().tuningRestRemoval, 33);  // 35 % x 96 / 100
}

TEST_F(Settings, AValueLeftAsItWasKeepsItsStoredValue) {
  // 15 shows as 15 %, which would be stored as 14: opening and closing must not wear it down.
  for (int round = 0; round < 3; ++round) {
    TuningDialog d(nullptr);
    d.Scroll(kNoteDuration, kLineDown);
    d.Ok();
  }
  EXPECT_EQ(HeaderA().tuningPosition, 15);
  EXPECT_EQ(HeaderA().tuningRestRemoval, 24);
  EXPECT_EQ(HeaderA().tuningDuration, 68);
  TuningDialog d(nullptr);
  d.Scroll(kNotePosition, kLineDown);
  d.Scroll(kNotePosition, kLineUp);
  d.Cancel();
  EXPECT_EQ(HeaderA().tuningPosition, 15);
}

TEST_F(Settings, PresetsAreCheckedOnlyOnExactValues) {
  TuningDialog d([](const int*) { ++applied; });
  EXPECT_EQ(d.Shown(kNotePosition), 15);  // 15 x 100 / 96
  EXPECT_EQ(d.CheckedPreset(kNotePosition), -1);
  EXPECT_EQ(d.Shown(kRestRemoval), 25);
  EXPECT_EQ(d.CheckedPreset(kRestRemoval), 1);
  EXPECT_EQ(d.CheckedPreset(kNoteDuration), 1);
  d.Scroll(kRestRemoval, kLineDown);
  EXPECT_EQ(d.CheckedPreset(kRestRemoval), -1);
  d.Scroll(kNoteDuration, kPageUp);
  d.Scroll(kNoteDuration, kThumb, 20);
  EXPECT_EQ(d.Shown(kNoteDuration), 25);
  d.Scroll(kNotePosition, kBottom);
  EXPECT_EQ(d.Shown(kNotePosition), 200);
}

TEST_F(Settings, ValuesSettleForAFullPeriodBeforeTheyApply) {
  TuningDialog d([](const int*) { ++applied; });
  d.Scroll(kNoteDuration, kLineDown);
  d.Tick();
  EXPECT_EQ(applied, 0);
  d.Scroll(kNoteDuration, kLineDown);  // changed again: the wait starts over
  d.Tick();
  EXPECT_EQ(applied, 0);
  d.Tick();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(HeaderA().tuningDuration, 67);
  d.Tick();
  EXPECT_EQ(applied, 1);
  d.Cancel();  // back to 65: applied again
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(HeaderA().tuningDuration, 65);
}

TEST_F(Settings, MovingAndMovingBackThenCancelReTranscribesNothing) {
  TuningDialog d([](const int*) { ++applied; });
  d.Scroll(kRestRemoval, kLineDown);
  d.Scroll(kRestRemoval, kLineUp);
  d.Tick();
  d.Tick();
  d.Cancel();
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(HeaderA().tuningRestRemoval, 24);
}

}  // namespace
}  // namespace nv
