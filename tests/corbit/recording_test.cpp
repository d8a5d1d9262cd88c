// Recording, thru, input filters, the metronome and the lead-in, in virtual time.
#include "corbit_fixture.h"

namespace corbit_test {
namespace {

using Bytes = std::vector<uint8_t>;

class Recording : public EngineHarness {
 protected:
  // 120 bpm in 4/4 with an end at tick 0, so recorded ticks come only from time.
  void EmptySong() {
    feed.song = {Tempo(0, 500000), Meter(0, 4)};
    feed.endTick = 0;
  }
};

TEST_F(Recording, InputLandsAsRingRecordsWithSongTicks) {
  EmptySong();
  Start();
  // System exclusive is recorded only after this command; the filter test shows it missing without
  // it.
  ASSERT_EQ(Command(kSqSysexBufferSize), 0);
  ASSERT_EQ(Command(kSqRecord), 0);
  // Times map at 500 ms per 96 ticks; each record is the status, the tick in three 7-bit bytes
  // with the highest first, then the data.
  Inject(500, {0x90, 60, 100});        // tick 96
  // Further ticks: 240 is 1 × 128 + 112, 288 is 2 × 128 + 32, 336 is 2 × 128 + 80, 384 is 3 × 128
  // + 0.
  Inject(1000, {0xC3, 5});             // tick 192 = 1 x 128 + 64
  Inject(1250, {0xD0, 50});            // channel aftertouch
  Inject(1500, {0xE1, 0, 64});         // pitch bend
  Inject(1750, {0xB0, 7, 100});        // controller
  Inject(2000, {0xA0, 60, 30});        // key aftertouch
  Inject(2100, {0xF8});                // clock: not recorded
  Inject(2200, {0xF2, 1, 2});          // song position: not recorded
  Inject(2500, {0xF0, 0x7E, 0x7F, 0xF7});  // tick 480
  Inject(100000, {0x80, 60, 0});       // tick 19200 = 1 x 16384 + 22 x 128 + 0
  std::vector<Bytes> expected = {
      {0x90, 0, 0, 96, 60, 100}, {0xC3, 0, 1, 64, 5},    {0xD0, 0, 1, 112, 50},
      {0xE1, 0, 2, 32, 0, 64},   {0xB0, 0, 2, 80, 7, 100}, {0xA0, 0, 3, 0, 60, 30},
      {0xF0, 0, 3, 96, 77, 0, 0, 0}, {0x80, 1, 22, 0, 60, 0}};
  EXPECT_EQ(recorder.calls, expected);
  EXPECT_EQ(recorder.Drain(), expected);
  // The sysex bytes go to the recorder's own store, whole and with their framing bytes.
  ASSERT_EQ(recorder.sysex.size(), 1u);
  EXPECT_EQ(recorder.sysex[0], (Bytes{0xF0, 0x7E, 0x7F, 0xF7}));
  EXPECT_EQ(notices.Count(kSqNoticeInputActivity), 1);
  EXPECT_EQ(notices.Count(kSqNoticeProgramChange), 1);
  // Start posts a tempo notice first.
  EXPECT_EQ(notices.All()[0].message, kSqNoticeTempo);
  for (const auto& n : notices.All()) {
    if (n.message == kSqNoticeProgramChange) {
      // The program-change notice carries the channel in its low byte and the program in the next.
      EXPECT_EQ(n.w, 3u | (5u << 8));
    }
  }
}

TEST_F(Recording, FiltersAndDisabledInputKeepMessagesOut) {
  struct Case {
    const char* name;
    uint16_t command;   // sent before recording (0: none)
    uint8_t inputMark;  // shared +50
    std::vector<uint8_t> recordedStatuses;
  };
  // The aftertouch filter drops both key (0xA0) and channel (0xD0) aftertouch; no case sends the
  // sysex buffer command, so 0xF0 is never recorded.
  for (const Case& c : {Case{"nothing filtered", 0, 0, {0x90, 0xA0, 0xD0, 0xE0}},
                        Case{"aftertouch filter", kSqAftertouchFilterOn, 0, {0x90, 0xE0}},
                        Case{"pitch-bend filter", kSqPitchBendFilterOn, 0, {0x90, 0xA0, 0xD0}},
                        Case{"MIDI input off", kSqMidiInputOff, 0, {}},
                        Case{"input disabled mark", 0, kSqInputDisabledMark, {}},
                        Case{"no system exclusive without 0x8002", 0, 0, {0x90, 0xA0, 0xD0,
                                                                         0xE0}}}) {
    SCOPED_TRACE(c.name);
    Reset();
    EmptySong();
    Start();
    ASSERT_EQ(Command(kSqRecord), 0);
    // The filter command follows the record command; inputDisabled is set after it too, since a
    // set mark refuses recording itself.
    if (c.command) Command(c.command);
    shared.inputDisabled = c.inputMark;
    Inject(100, {0x90, 60, 100});
    Inject(200, {0xA0, 60, 20});
    Inject(300, {0xD0, 20});
    Inject(400, {0xE0, 1, 2});
    Inject(500, {0xF0, 1, 0xF7});
    std::vector<uint8_t> statuses;
    for (const Bytes& r : recorder.calls) statuses.push_back(r[0]);
    EXPECT_EQ(statuses, c.recordedStatuses);
  }
}

TEST_F(Recording, RecordRefusedWithoutUsableInput) {
  EmptySong();
  Start();
  shared.inputDisabled = kSqInputDisabledMark;
  // Both a disabled mark and a closed input refuse record and step record.
  EXPECT_EQ(Command(kSqRecord), kSqErrCannotRecord);
  shared.inputDisabled = 0;
  engine->SetInputOpen(false);
  EXPECT_EQ(Command(kSqRecord), kSqErrCannotRecord);
  EXPECT_EQ(Command(kSqStepRecord), kSqErrCannotRecord);
}

TEST_F(Recording, ThruSendsInputToTheThruTrack) {
  EmptySong();
  Start(2);
  SequencerRequest rq{};
  rq.command = kSqSettings;
  // Thru output is set by the track fields: port 1, channel 3 (status nibble 2) and octave +1.
  rq.thruOn = 1;
  rq.trackPort = 1;
  rq.trackChannel = 3;
  rq.trackOctave = 1;
  rq.trackVelocityPercent = kSqUnsetPercent;
  ASSERT_EQ(Send(rq), 0);
  Inject(10, {0x90, 60, 100});   // idle: thru only
  Inject(20, {0xB5, 1, 2});
  // Key 60 is raised 12 to 72; the controller on channel 5 is moved to channel 2 with its data
  // unchanged.
  std::vector<Sent> expected = {{10, {0x92, 72, 100}, 1}, {20, {0xB2, 1, 2}, 1}};
  EXPECT_EQ(Output(), expected);
  EXPECT_TRUE(recorder.calls.empty()) << "nothing is recorded while idle";
}

TEST_F(Recording, AFullRingDropsAndLaterRecordsStillLand) {
  EmptySong();
  Start();
  ASSERT_EQ(Command(kSqRecord), 0);
  // Each note-on makes a 6-byte record.
  for (int i = 0; i < 100; ++i) Inject(10 + i, {0x90, static_cast<uint8_t>(i), 100});
  EXPECT_EQ(recorder.calls.size(), 100u) << "every message is offered";
  std::vector<Bytes> kept = recorder.Drain();
  // 95 × 6 = 570 fits in 572, and a 96th record would need 576.
  ASSERT_EQ(kept.size(), 95u) << "95 records of 6 bytes fit the 572-byte ring";
  EXPECT_EQ(kept.back()[4], 94);
  Inject(500, {0x90, 101, 100});
  std::vector<Bytes> later = recorder.Drain();
  ASSERT_EQ(later.size(), 1u);
  // Draining makes room again; 500 ms is tick 96.
  EXPECT_EQ(later[0], (Bytes{0x90, 0, 0, 96, 101, 100}));
}

TEST_F(Recording, StepRecordPutsInputAtThePosition) {
  EmptySong();
  Start();
  // Tick 192 is 1 × 128 + 64, the tick stamped below whatever the clock reads.
  Locate(192);
  ASSERT_EQ(Command(kSqStepRecord), 0);
  Inject(5000, {0x90, 62, 90});
  EXPECT_EQ(recorder.calls, (std::vector<Bytes>{{0x90, 0, 1, 64, 62, 90}}));
  Command(kSqStop);
  Inject(6000, {0x90, 62, 90});
  // After the stop, input is no longer recorded.
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(Recording, PausedRecordingStampsThePausedTick) {
  EmptySong();
  Start();
  Command(kSqRecord);
  RunUntil(500);
  // The pause at 500 ms holds the position at tick 96, so input at 3000 ms is stamped 96.
  Command(kSqPause);
  Inject(3000, {0x90, 60, 1});
  Command(kSqPause);
  // Play resumed at 3000; 500 ms later is 96 + 96 = 192, that is 1 × 128 + 64.
  Inject(3500, {0x90, 61, 1});
  std::vector<Bytes> expected = {{0x90, 0, 0, 96, 60, 1}, {0x90, 0, 1, 64, 61, 1}};
  EXPECT_EQ(recorder.calls, expected);
}

// Metronome: on every beat, accent on the first of each bar, from the shared settings.
class Metronome : public EngineHarness {
 protected:
  void ThreeFourSong() {
    // 3/4 at 120 bpm; the controller at tick 575 sits just before the end at 576, two bars of 3
    // beats lasting 3000 ms.
    feed.song = {Tempo(0, 500000), Meter(0, 3), Note(575, 0, 0xB0, 64, 0)};
    feed.endTick = 576;
  }
  // Keeps only messages on channel nibble 9, where the clicks are sent.
  std::vector<Sent> Clicks() {
    std::vector<Sent> out;
    for (const Sent& s : Output())
      if ((s.bytes[0] & 0x0F) == 9) out.push_back(s);
    return out;
  }
  // The first beat of each bar gets key 76 at velocity 120 and the others key 77 at 80; each click
  // ends a quarter beat after it starts.
  static std::vector<Sent> ExpectedClicks(int beats, int perBar, double msPerBeat, double at) {
    std::vector<Sent> out;
    for (int b = 0; b < beats; ++b) {
      bool accent = b % perBar == 0;
      uint8_t pitch = accent ? 76 : 77;
      double t = at + b * msPerBeat;
      out.push_back({t, {0x99, pitch, static_cast<uint8_t>(accent ? 120 : 80)}, 0});
      out.push_back({t + msPerBeat / 4, {0x89, pitch, 0}, 0});
    }
    return out;
  }
};

TEST_F(Metronome, ClicksOnEveryBeatWithTheAccentOnTheFirst) {
  struct Case {
    const char* name;
    uint8_t o25, o26;
    bool clicks;
  };
  for (const Case& c : {Case{"on, while playing", 0, kOpt26MetronomeOn | kOpt26ClickWhilePlaying,
                             true},
                        Case{"on, recording only", kOpt25ClickWhileRecording,
                             kOpt26MetronomeOn, false},
                        Case{"off", 0, kOpt26ClickWhilePlaying, false}}) {
    SCOPED_TRACE(c.name);
    Reset();
    ThreeFourSong();
    Start();
    Options(c.o25, c.o26, 0);
    Command(kSqPlay);
    RunUntil(5000);
    EXPECT_EQ(Clicks(), c.clicks ? ExpectedClicks(6, 3, 500, 0) : std::vector<Sent>());
    EXPECT_EQ(notices.Count(kSqNoticeStopped), 1);
  }
}

TEST_F(Metronome, StartingInsideABarKeepsTheBarGrid) {
  ThreeFourSong();
  Start();
  // The beats-left field tells the engine that two beats of the bar remain at the start position.
  Options(0, kOpt26MetronomeOn | kOpt26ClickWhilePlaying | (2 << kOpt26BeatsLeftShift), 0);
  Locate(96);  // beat 2 of bar 1: two beats left
  Command(kSqPlay);
  RunUntil(5000);
  std::vector<Sent> clicks = Clicks();
  ASSERT_GE(clicks.size(), 6u);
  EXPECT_EQ(clicks[0].bytes[1], 77);
  EXPECT_EQ(clicks[2].bytes[1], 77);
  // From tick 96 to bar 2 at tick 288 is 192 ticks, 1000 ms; the clicks before it are unaccented.
  EXPECT_EQ(clicks[4], (Sent{1000, {0x99, 76, 120}, 0})) << "bar 2 is accented";
}

TEST_F(Metronome, SpeakerClicksSendNoNotes) {
  ThreeFourSong();
  shared.soundSource = kSqSoundSpeaker;
  Start();
  Options(0, kOpt26MetronomeOn | kOpt26ClickWhilePlaying, 0);
  Command(kSqPlay);
  RunUntil(5000);
  EXPECT_TRUE(Clicks().empty());
  // With the speaker as sound source the six clicks go to the speaker and no channel 9 notes are
  // sent.
  EXPECT_EQ(capture->SpeakerClicks(), 6);
}

TEST_F(Metronome, LeadInMeasuresPrecedeRecording) {
  feed.song = {Tempo(0, 500000), Meter(0, 4)};
  feed.endTick = 0;
  Start();
  // Two lead-in measures of 4/4 are eight beats, 4000 ms.
  Options(0, kOpt26MetronomeOn, 2);  // no clicks while recording: only the count-in
  ASSERT_EQ(Command(kSqRecord), 0);
  Inject(1000, {0x90, 50, 100});     // during the count-in: not recorded
  RunUntil(3900);
  EXPECT_NE(+shared.engineState & kSqStateLeadIn, 0);
  Inject(4500, {0x90, 60, 100});     // a beat after the count-in: tick 96
  RunUntil(9000);
  EXPECT_EQ(Clicks(), ExpectedClicks(8, 4, 500, 0));
  // Only the input after the count-in is recorded; 4500 ms is 500 ms into recording, tick 96.
  EXPECT_EQ(recorder.calls, (std::vector<Bytes>{{0x90, 0, 0, 96, 60, 100}}));
  EXPECT_EQ(+shared.engineState & kSqStateLeadIn, 0);
  Command(kSqStop);
  // 9000 ms less the 4000 ms count-in leaves 5000 ms, 10 beats of 96 ticks, so 960.
  EXPECT_EQ(+shared.stopPosition, 960);  // 18 beats after the count-in began
}

TEST_F(Metronome, LeadInPrecedesPlaybackAtTheSongsOwnTempo) {
  // 3/4 at 240 bpm (250 ms a beat); lead-in counts in only when clicks sound while playing.
  struct Case {
    uint8_t o26;
    double noteAt;
    int clickBeats;
  } cases[] = {{kOpt26MetronomeOn | kOpt26ClickWhilePlaying, 750, 6}, {kOpt26MetronomeOn, 0, 0}};
  for (const Case& c : cases) {
    Reset();
    feed.song = {Tempo(0, 250000), Meter(0, 3), Note(0, 0, 0x90, 60, 100), Note(96, 0, 0x80, 60, 0),
                 Note(287, 0, 0xB0, 64, 0)};
    feed.endTick = 288;
    Start();
    Options(0, c.o26, 1);
    ASSERT_EQ(Command(kSqPlay), 0);
    RunUntil(3000);
    // Six clicks: three for the lead-in, then three for the song's single bar.
    EXPECT_EQ(Clicks(),
              c.clickBeats ? ExpectedClicks(c.clickBeats, 3, 250, 0) : std::vector<Sent>());
    std::vector<Sent> notes;
    for (const Sent& sent : Output())
      if (sent.bytes[0] == 0x90) notes.push_back(sent);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].ms, c.noteAt);
  }
}

TEST_F(Metronome, ClicksGoOnWhileRecordingPastTheSongEnd) {
  ThreeFourSong();
  Start();
  Options(kOpt25ClickWhileRecording, kOpt26MetronomeOn, 1);
  ASSERT_EQ(Command(kSqRecord), 0);
  // A one-bar lead-in of 1500 ms, then 12 beats of 500 ms; stopping 1 ms short leaves 15 clicks.
  RunUntil(1500 + 12 * 500 - 1);
  EXPECT_EQ(Clicks(), ExpectedClicks(15, 3, 500, 0)) << "one bar of 3 then 12 beats";
  // Recording does not stop at the song's end, as playback does.
  EXPECT_TRUE(engine->Running());
}

}  // namespace
}  // namespace corbit_test
