// Playback in virtual time through the capture backend: timing by the tempo map and tempo
// scale, track settings, stop, pause, locate, song end and loop restart, step play.
#include "corbit_fixture.h"

namespace corbit_test {
// Out-of-class definitions of the fakes' static current pointers, which start out null before any
// fake sets them.
FakeFeed* FakeFeed::current = nullptr;
FakeRecorder* FakeRecorder::current = nullptr;

namespace {

// Fixture that adds a twelve-beat song builder to the engine harness; tests fill feed.song and
// feed.endTick before Start().
class Playback : public EngineHarness {
 protected:
  // Eight beats at 120 bpm, then 60 bpm from tick 768: a note on every beat, 12 beats.
  void TwelveBeatSong() {
    // 500000 µs per beat is 120 bpm, so a beat of 96 ticks lasts 500 ms.
    feed.song.push_back(Tempo(0, 500000));
    for (int beat = 0; beat < 12; ++beat) {
      // Tick 768 is 8 × 96; the tempo record is pushed before beat 8's note so that at the shared
      // tick the tempo comes first, and 1000000 µs makes each later beat last 1000 ms.
      if (beat == 8) feed.song.push_back(Tempo(768, 1000000));
      // The reference keeps 10 in its high half and the 1-based note ordinal in its low half; the
      // matching note-off below uses 0x10000 − ordinal, so beat 0's off carries 0xFFFF, the
      // ordinal −1 in 16 bits.
      uint32_t ref = (10u << 16) | static_cast<uint32_t>(beat + 1);
      feed.song.push_back(Note(beat * 96, 0, 0x90, static_cast<uint8_t>(60 + beat), 100, ref));
      feed.song.push_back(Note(beat * 96 + 48, 0, 0x80, static_cast<uint8_t>(60 + beat), 64,
                               (10u << 16) | (0x10000u - (beat + 1))));
    }
    // 12 × 96 = 1152 ticks, so at 100 % the song ends at 8 × 500 + 4 × 1000 = 8000 ms.
    feed.endTick = 12 * 96;
  }
};

TEST_F(Playback, SendsTheFeedsMessagesAtTheTempoMapsTimesForEachTempoScale) {
  // Each case gives the expected ms per beat before and after the tempo change; 50 % doubles them
  // and 200 % halves them.
  struct Case { uint16_t percent; double msPerBeatBefore, msPerBeatAfter; };
  for (Case c : {Case{100, 500, 1000}, Case{50, 1000, 2000}, Case{200, 250, 500}}) {
    SCOPED_TRACE(c.percent);
    // Reset clears the feed, so the song is built again for each case.
    Reset();
    TwelveBeatSong();
    Start();
    ASSERT_EQ(TempoScale(c.percent), 0);
    ASSERT_EQ(Locate(0), 0);
    ASSERT_EQ(Command(kSqPlay), 0);
    // Twenty beats at the slower tempo runs well past the song's end; at 100 % that is 20000 ms
    // against an end at 8000 ms.
    RunUntil(20 * c.msPerBeatAfter);

    std::vector<Sent> expected;
    for (int beat = 0; beat < 12; ++beat) {
      // Example at 100 %: beat 9 starts at 8 × 500 + 1 × 1000 = 5000 ms.
      double on = beat < 8 ? beat * c.msPerBeatBefore
                           : 8 * c.msPerBeatBefore + (beat - 8) * c.msPerBeatAfter;
      // Each note-off lies half a beat after its note-on, 48 ticks: 250 ms before the change and
      // 500 ms after it at 100 %.
      double len = (beat < 8 ? c.msPerBeatBefore : c.msPerBeatAfter) / 2;
      uint8_t key = static_cast<uint8_t>(60 + beat);
      expected.push_back({on, {0x90, key, 100}, 0});
      expected.push_back({on + len, {0x80, key, 64}, 0});
    }
    EXPECT_EQ(Output(), expected);
    // The data came through the deferred protocol after the first direct request.
    EXPECT_EQ(feed.calls.front().first, kDataElevenMeasures);
    EXPECT_TRUE(std::any_of(feed.calls.begin(), feed.calls.end(),
                            [](auto& call) { return call.first == kDataCollect; }));
    // Reaching the song end leaves exactly one stopped notice, a stop position of −1 and a stopped
    // engine.
    EXPECT_EQ(notices.Count(kSqNoticeStopped), 1);
    EXPECT_EQ(+shared.stopPosition, -1);
    EXPECT_FALSE(engine->Running());
    EXPECT_EQ(memory.Live(), 0u) << "every buffer handed over is freed";
  }
}

TEST_F(Playback, ATempoScaleChangedWhilePlayingTakesEffectAtOnce) {
  TwelveBeatSong();
  Start();
  Command(kSqPlay);
  // At 100 % the note-off of key 62 falls exactly at 1250 ms, tick 240.
  RunUntil(1250);            // beat 2.5 at 100 %
  ASSERT_EQ(TempoScale(50), 0);
  RunUntil(4000);
  std::vector<Sent> notes = Notes();
  ASSERT_GE(notes.size(), 8u);
  EXPECT_EQ(notes[5], (Sent{1250, {0x80, 62, 64}, 0}));
  // Tick 288 is half a beat away; at 50 % a beat lasts 1000 ms, so the note comes 500 ms later at
  // 1750, and its off another 500 ms on.
  EXPECT_EQ(notes[6], (Sent{1750, {0x90, 63, 100}, 0})) << "half a beat at half speed";
  EXPECT_EQ(notes[7], (Sent{2250, {0x80, 63, 64}, 0}));
}

TEST_F(Playback, SendMessageGoesOutOnTheNamedTracksPort) {
  // Start's argument is left as is; the ports used below are 0 to 2.
  Start(3);
  // Track 4 gets port 2 and no channel, so 0xC3 keeps its own channel 3 on output.
  SetTrack(4, 0, kSqUnsetU8, kSqUnsetI8, kSqUnsetPercent, /*port*/ 2);
  SequencerRequest rq{};
  rq.command = kSqSendMessage;
  rq.message[0] = 0xC3;
  rq.message[1] = 9;
  // Program change takes one data byte, so message[2] is dropped and the output holds two bytes.
  rq.message[2] = 0xFF;
  rq.trackForMessage = 4;
  ASSERT_EQ(Send(rq), 0);
  rq.message[0] = 0xB3;
  rq.message[2] = 20;
  // Track 0xFFFF names no track; the message goes to port 0 unchanged, and message[1] still holds
  // 9 from the first send.
  rq.trackForMessage = 0xFFFF;
  ASSERT_EQ(Send(rq), 0);
  rq.message[0] = 0x12;  // not a status byte
  EXPECT_EQ(Send(rq), kSqErrInvalidParameter);
  std::vector<Sent> expected = {{0, {0xC3, 9}, 2}, {0, {0xB3, 9, 20}, 0}};
  EXPECT_EQ(Output(), expected);
}

TEST_F(Playback, TempoNoticeAndSharedTempoFollowTheSong) {
  TwelveBeatSong();
  Start();
  Command(kSqPlay);
  RunUntil(100);
  EXPECT_EQ(+shared.currentTempo, 120);
  // Clearing tempoPosted, as the program does after reading, lets the change at 4000 ms post a
  // second tempo notice.
  shared.tempoPosted = 0;  // the program read it
  RunUntil(4100);
  EXPECT_EQ(+shared.currentTempo, 60);
  EXPECT_EQ(notices.Count(kSqNoticeTempo), 2);
}

TEST_F(Playback, PlayedNotesGoToTheRingWithOneNotice) {
  TwelveBeatSong();
  Start();
  Command(kSqPlay);
  // By 1100 ms the ring holds on 1 at 0, off 1 at 250, on 2 at 500, off 2 at 750 and on 3 at 1000:
  // five entries.
  RunUntil(1100);  // notes of beats 0, 1, 2 on; 0, 1 off
  ASSERT_EQ(+shared.playedWrite, 5);
  EXPECT_EQ(played.entries[0], (10u << 16) | 1u);
  EXPECT_EQ(played.entries[1], (10u << 16) | 0xFFFFu);  // note-off of note 1: ordinal -1
  EXPECT_EQ(played.entries[4], (10u << 16) | 3u);
  // Five entries still give one notice, because playedPosted stays set until the program clears
  // it.
  EXPECT_EQ(notices.Count(kSqNoticePlayedNotes), 1);
  EXPECT_EQ(notices.Count(kSqNoticeOutputActivity), 1);
  // The program drains and clears the flag; the next note posts again.
  shared.playedRead = shared.playedWrite;
  shared.playedPosted = 0;
  RunUntil(1300);
  // Note 3's off at 1250 ms is the next entry, and it posts again because the flag was cleared.
  EXPECT_EQ(notices.Count(kSqNoticePlayedNotes), 2);
}

TEST_F(Playback, TrackSettingsAndPlayStatesShapeWhatSounds) {
  // Four tracks play the same beat; the table says which are heard and how.
  for (uint16_t t = 0; t < 4; ++t)
    feed.song.push_back(Note(0, t, 0x90, 60, 100));
  for (uint16_t t = 0; t < 4; ++t)
    feed.song.push_back(Note(48, t, 0x80, 60, 0));
  feed.endTick = 96;
  struct Case {
    const char* name;
    uint8_t states[4];
    std::vector<uint16_t> heard;
  };
  // The state values as used here: 0 normal, 1 and 4 heard, 2 solo, 3 and 7 muted; a muted solo
  // track is silent, and the other solo track is still heard.
  for (const Case& c : {Case{"all normal", {0, 0, 0, 0}, {0, 1, 2, 3}},
                        Case{"muted 3 and 7", {3, 0, 7, 0}, {1, 3}},
                        Case{"one solo", {0, 2, 0, 0}, {1}},
                        Case{"two solos, one muted", {2, 3, 2, 0}, {0, 2}},
                        Case{"record-enabled and empty play", {1, 4, 0, 0}, {0, 1, 2, 3}}}) {
    SCOPED_TRACE(c.name);
    // Reset empties the feed, so the shared song is saved and put back.
    std::vector<SongRec> song = feed.song;
    Reset();
    feed.song = song;
    feed.endTick = 96;
    Start(4);
    for (uint16_t t = 0; t < 4; ++t)
      SetTrack(t, c.states[t], static_cast<uint8_t>(t + 1), kSqUnsetI8, kSqUnsetPercent,
               static_cast<uint8_t>(t));
    Command(kSqPlay);
    RunUntil(1000);
    std::vector<Sent> expected;
    for (uint16_t t : c.heard)
      expected.push_back({0, {static_cast<uint8_t>(0x90 | t), 60, 100}, t});
    for (uint16_t t : c.heard)
      expected.push_back({250, {static_cast<uint8_t>(0x80 | t), 60, 0}, t});
    EXPECT_EQ(Output(), expected);
  }
}

TEST_F(Playback, ATrackFallingSilentWhilePlayingEndsItsNotesAtOnce) {
  // Tracks 0 and 1 hold a note for two beats (1000 ms), then play another at beat 2.
  for (uint16_t t = 0; t < 3; ++t) {
    feed.song.push_back(Note(0, t, 0x90, static_cast<uint8_t>(60 + t), 100));
    feed.song.push_back(Note(192, t, 0x80, static_cast<uint8_t>(60 + t), 0));
    feed.song.push_back(Note(192, t, 0x90, static_cast<uint8_t>(70 + t), 100));
    feed.song.push_back(Note(288, t, 0x80, static_cast<uint8_t>(70 + t), 0));
  }
  // A stable sort keeps each track's off-then-on order at tick 192, which the expected output
  // below follows.
  std::stable_sort(feed.song.begin(), feed.song.end(),
                   [](const SongRec& a, const SongRec& b) { return a.tick < b.tick; });
  feed.endTick = 384;
  struct Case {
    const char* name;
    uint16_t track;
    uint8_t state;
    std::vector<Sent> expected;  // what sounds from 300 ms on
  };
  for (const Case& c : {
           Case{"mute track 0",
                0,
                kPlayStateMuted,
                {{300, {0x80, 60, 0}, 0},
                 {1000, {0x81, 61, 0}, 0}, {1000, {0x91, 71, 100}, 0},
                 {1000, {0x82, 62, 0}, 0}, {1000, {0x92, 72, 100}, 0},
                 {1500, {0x81, 71, 0}, 0}, {1500, {0x82, 72, 0}, 0}}},
           Case{"solo track 2 silences 0 and 1",
                2,
                kPlayStateSolo,
                {{300, {0x80, 60, 0}, 0}, {300, {0x81, 61, 0}, 0},
                 {1000, {0x82, 62, 0}, 0}, {1000, {0x92, 72, 100}, 0},
                 {1500, {0x82, 72, 0}, 0}}},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<SongRec> song = feed.song;
    Reset();
    feed.song = song;
    feed.endTick = 384;
    Start();
    // Channel t + 1 makes track t sound on status nibble t.
    for (uint16_t t = 0; t < 3; ++t) SetTrack(t, kPlayStateNormal, static_cast<uint8_t>(t + 1));
    Command(kSqPlay);
    RunUntil(300);
    // Clearing the capture leaves only what follows the change in Output().
    capture->ClearSent();
    SetTrack(c.track, c.state, static_cast<uint8_t>(c.track + 1));
    RunUntil(3000);
    EXPECT_EQ(Output(), c.expected);
  }
}

TEST_F(Playback, ChannelOctaveAndVelocityPercentApplyToNotes) {
  feed.song = {Note(0, 0, 0x91, 60, 100), Note(0, 0, 0xB1, 7, 90), Note(96, 0, 0x81, 60, 0),
               Note(96, 1, 0x90, 120, 100), Note(192, 1, 0x80, 120, 0)};
  feed.endTick = 288;
  Start();
  // Channel 5 is status nibble 4; octave −1 lowers key 60 by 12 to 48; 50 % makes velocity 100
  // into 50.
  SetTrack(0, 0, /*channel*/ 5, /*octave*/ -1, /*velocity*/ 50);
  // Octave +2 makes 120 into 144 and 200 % makes 100 into 200; both are held at 127.
  SetTrack(1, 0, kSqUnsetU8, /*octave*/ 2, /*velocity*/ 200);
  Command(kSqPlay);
  RunUntil(2000);
  std::vector<Sent> expected = {
      {0, {0x94, 48, 50}, 0},     {0, {0xB4, 7, 90}, 0},  {500, {0x84, 48, 0}, 0},
      {500, {0x90, 127, 127}, 0}, {1000, {0x80, 127, 0}, 0}};
  EXPECT_EQ(Output(), expected);
}

TEST_F(Playback, StopInTheMiddleEndsSoundingNotesAndReportsThePosition) {
  feed.song = {Note(0, 0, 0x90, 60, 100), Note(0, 0, 0x90, 64, 100), Note(384, 0, 0x80, 60, 0),
               Note(384, 0, 0x80, 64, 0)};
  feed.endTick = 480;
  Start();
  Command(kSqPlay);
  RunUntil(750);
  capture->ClearSent();
  ASSERT_EQ(Command(kSqStop), 0);
  // Both sounding notes are ended at the stop, in the order they began.
  std::vector<Sent> expected = {{750, {0x80, 60, 0}, 0}, {750, {0x80, 64, 0}, 0}};
  EXPECT_EQ(Output(), expected);
  // 750 ms is 1.5 beats of 500 ms, so 1.5 × 96 = 144 ticks.
  EXPECT_EQ(+shared.stopPosition, 144);  // 750 ms at 120 bpm
  EXPECT_EQ(engine->Position(), 144);
  RunUntil(5000);
  EXPECT_EQ(Output(), expected) << "nothing sounds after the stop";
}

TEST_F(Playback, PauseHoldsTimeAndSilences) {
  TwelveBeatSong();
  Start();
  Command(kSqPlay);
  RunUntil(260);  // note 60 on at 0, off at 250
  ASSERT_EQ(Command(kSqPause), 0);
  // The second pause command at 1260 ms resumes play after 1000 ms on hold.
  EXPECT_EQ(+shared.engineState & kSqStatePaused, kSqStatePaused);
  RunUntil(1260);
  ASSERT_EQ(Command(kSqPause), 0);
  RunUntil(1800);
  std::vector<Sent> notes = Notes();
  ASSERT_GE(notes.size(), 3u);
  // Beat 1 was due at 500 ms; the 1000 ms pause moves it to 1500.
  EXPECT_EQ(notes[2], (Sent{1500, {0x90, 61, 100}, 0})) << "beat 1 moved by the pause";
}

TEST_F(Playback, LocateStartsFromThePosition) {
  TwelveBeatSong();
  Start();
  // Tick 480 is beat 5 (key 65), which sounds at 0 ms.
  ASSERT_EQ(Locate(5 * 96), 0);
  Command(kSqPlay);
  RunUntil(600);
  std::vector<Sent> expected = {
      {0, {0x90, 65, 100}, 0}, {250, {0x80, 65, 64}, 0}, {500, {0x90, 66, 100}, 0}};
  EXPECT_EQ(Output(), expected);
  // Locating while playing restarts there at once.
  capture->ClearSent();
  ASSERT_EQ(Locate(2 * 96), 0);
  RunUntil(800);
  std::vector<Sent> after = Notes();
  ASSERT_GE(after.size(), 2u);
  // Key 66 began at 500 and was due off at 750; the locate ends it at 600 with velocity 0 instead
  // of the song's 64.
  EXPECT_EQ(after[0], (Sent{600, {0x80, 66, 0}, 0})) << "the sounding note ends first";
  EXPECT_EQ(after[1], (Sent{600, {0x90, 62, 100}, 0}));
}

TEST_F(Playback, AnEndlessLoopSongAsksForARestartAndPlaysAgain) {
  feed.song = {Note(0, 0, 0x90, 60, 100), Note(96, 0, 0x80, 60, 0)};
  feed.endTick = 192;
  Start();
  // The last argument sets the endless-loop setup flag on track 0.
  SetTrack(0, 0, kSqUnsetU8, kSqUnsetI8, kSqUnsetPercent, kSqUnsetU8, kSetupFlagEndlessLoop);
  Command(kSqPlay);
  // The song's 192 ticks last 1000 ms; reaching the end posts a loop restart instead of a stop.
  RunUntil(2000);
  EXPECT_EQ(notices.Count(kSqNoticeLoopRestart), 1);
  EXPECT_EQ(notices.Count(kSqNoticeStopped), 0);
  // The transport answers with locate and play.
  Locate(0);
  Command(kSqPlay);
  RunUntil(3000);
  std::vector<Sent> expected = {{0, {0x90, 60, 100}, 0},
                                {500, {0x80, 60, 0}, 0},
                                {2000, {0x90, 60, 100}, 0},
                                {2500, {0x80, 60, 0}, 0}};
  EXPECT_EQ(Output(), expected);
  EXPECT_EQ(notices.Count(kSqNoticeLoopRestart), 2);
}

TEST_F(Playback, StepPlaySoundsOneBeatPerCommand) {
  TwelveBeatSong();
  Start();
  Locate(96);
  // A step from tick 96 sounds beat 1's note-on and leaves the stop position at the next beat,
  // tick 192.
  ASSERT_EQ(Command(kSqStepPlay), 0);
  std::vector<Sent> first = {{0, {0x90, 61, 100}, 0}};
  EXPECT_EQ(Output(), first);
  EXPECT_EQ(+shared.stopPosition, 192);
  // The clock moves to 3 ms, so the second step's messages carry that time.
  clock.Set(3 * kMs);
  ASSERT_EQ(Command(kSqStepPlay), 0);
  std::vector<Sent> both = {{0, {0x90, 61, 100}, 0}, {3, {0x80, 61, 0}, 0},
                            {3, {0x90, 62, 100}, 0}};
  EXPECT_EQ(Output(), both);
  EXPECT_EQ(memory.Live(), 0u);
}

TEST_F(Playback, SystemExclusiveIsSentWholeAndItsCopyFreed) {
  std::vector<uint8_t> message = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7};
  SqHandle copy = memory.Alloc(message);
  // The record is status 0xF0, a 16-bit length of 6, then the copy's handle in little-endian
  // order; at tick 96 it goes out at 500 ms.
  feed.song = {{96, 0, {0xF0, 6, 0, uint8_t(copy), uint8_t(copy >> 8), 0, 0}, 0},
               Note(96, 0, 0x90, 60, 1)};
  feed.endTick = 192;
  Start();
  Command(kSqPlay);
  RunUntil(3000);
  // The song ends right after the note: the engine ends it.
  std::vector<Sent> expected = {{500, message, 0}, {500, {0x90, 60, 1}, 0},
                                {500, {0x80, 60, 0}, 0}};
  EXPECT_EQ(Output(), expected);
  EXPECT_EQ(memory.Live(), 0u);
  // badFrees of 0 shows no buffer was freed twice or freed without being handed over.
  EXPECT_EQ(memory.badFrees, 0);
}

TEST_F(Playback, AFailedRequestIsRetriedAndCommandsWithoutDevicesFail) {
  TwelveBeatSong();
  // The feed hands out 96 ticks per request, so the song needs many requests, and one of them
  // fails.
  feed.chunkTicks = 96;
  Start();
  Command(kSqPlay);
  feed.failNext = 1;
  RunUntil(8000);
  // 12 beats of an on and an off each: all 24 arrive although a request failed.
  EXPECT_EQ(Notes().size(), 24u);

  // An engine with only the clock, shared state and ring configured has no output to play to.
  EngineConfig none;
  none.clock = &clock;
  none.shared = &shared;
  none.played = &played;
  Engine silent(none);
  SequencerRequest rq{};
  rq.command = kSqPlay;
  EXPECT_EQ(silent.ChangeState(rq), kSqErrCannotPlay);
  rq.command = 0x1234;
  EXPECT_EQ(silent.ChangeState(rq), kSqErrInvalidParameter);
  rq.command = kSqTempoScale;
  // A tempo percent of 0 is refused with its own error.
  rq.tempoPercent = 0;
  EXPECT_EQ(silent.ChangeState(rq), kSqErrTempoRange);
}

TEST_F(Playback, ResetOutputsSilencesEveryChannel) {
  Start(2);
  ASSERT_EQ(Command(kSqResetOutputs), 0);
  std::vector<Sent> out = Output();
  // Two ports times 16 channels times two controller messages give 64.
  ASSERT_EQ(out.size(), 64u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0xB0, 123, 0}));
  // Controller 123 (all notes off) opens the run on port 0 channel 0, and controller 121 (reset
  // all controllers) closes it on port 1 channel 15.
  EXPECT_EQ(out[63].bytes, (std::vector<uint8_t>{0xBF, 121, 0}));
  EXPECT_EQ(out[63].port, 1);
}

}  // namespace
}  // namespace corbit_test
