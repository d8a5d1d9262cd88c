// The transport against a fake engine: the command sequences it sends, its state, the
// Rewind and FF holds, the engine's notices, the metronome options, loop preparation.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "feed_fixture.h"
#include "sequencer/loop_prep.h"
#include "sequencer/track_setup.h"
#include "sequencer/transport.h"
#include "shell/settings.h"

namespace nv {
namespace {

// 8 bars: 4/4 x 4, then 3/4 x 4.
SongBars TestBars() {
  std::vector<BarInfo> b;
  int32_t t = 0;
  for (int i = 0; i < 8; ++i) {
    const int beats = i < 4 ? 4 : 3;
    b.push_back({t, beats});
    t += beats * kTicksPerBeat;
  }
  return SongBars(b);
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTransport();
    ResetSettings();
    sent_.clear();
    errors_.clear();
    viewsAt_.clear();
    fail_.clear();
    ticks_ = firstTicks_ = 0;
    onTick_ = nullptr;
    reacquireResult_ = 0;
    std::memset(&shared_, 0, sizeof shared_);
    std::memset(&played_, 0, sizeof played_);
    SetTransportBuffers(&shared_, &played_);
    TransportHooks& h = TheTransportHooks();
    h.changeState = [this](const SequencerRequest& r) {
      sent_.push_back(r);
      auto it = fail_.find(r.command);
      return it == fail_.end() ? 0 : it->second;
    };
    h.showError = [this](int code) { errors_.push_back(code); };
    h.bars = [] { return TestBars(); };
    h.reacquire = [this] { return reacquireResult_; };
    h.holdTick = [this](bool first) {
      firstTicks_ += first;
      ++ticks_;
      return onTick_ ? onTick_(ticks_) : false;
    };
    h.locateViews = [this](int32_t p) { viewsAt_.push_back(p); };
  }
  void TearDown() override { ResetTransport(); }

  std::vector<uint16_t> Commands() const {
    std::vector<uint16_t> c;
    for (const SequencerRequest& r : sent_) c.push_back(r.command);
    return c;
  }
  const SequencerRequest* Last(uint16_t command) const {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
      if (it->command == command) return &*it;
    return nullptr;
  }
  int Count(uint16_t command) const {
    int n = 0;
    for (const SequencerRequest& r : sent_) n += r.command == command;
    return n;
  }
  void EngineAt(int32_t tick) { shared_.songPosition = tick; }
  void SongEnded() {
    shared_.stopPosition = -1;
    shared_.stopNoticePending = 1;
    TransportNotice(kSqNoticeStopped, 0, 0);
  }

  SequencerSharedState shared_;
  PlayedNoteRing played_;
  std::vector<SequencerRequest> sent_;
  std::map<uint16_t, int> fail_;
  std::vector<int> errors_;
  std::vector<int32_t> viewsAt_;
  int reacquireResult_ = 0;
  int ticks_ = 0, firstTicks_ = 0;
  std::function<bool(int)> onTick_;
};

TEST_F(TransportTest, PlayLocatesFromTheCounterWithTheBeatsLeftInTheMeasure) {
  struct Case {
    int32_t position;  // counter position before Play
    int32_t located;   // engine position sent
    int beatsLeft;     // bits 3..6 of byte 26
  } cases[] = {
      {0, 0, 0},                        // a bar start
      {96 * 2 + 40, 96 * 2, 2},         // bar 1 beat 3 (inside a beat: the beat's start)
      {384 * 4 + 96, 384 * 4 + 96, 2},  // bar 5 (3/4) beat 2
      {384 * 4 + 288 * 4 + 500, 384 * 4 + 288 * 3 + 192, 1},  // past the end: last beat
  };
  for (const Case& c : cases) {
    SetUp();
    Transport().position = c.position;
    ASSERT_EQ(TransportCommand(kCodePlay), 0);
    EXPECT_TRUE(Transport().playing);
    EXPECT_EQ(Transport().buttons[kButtonPlay], kDown);
    const SequencerRequest* options = Last(kSqOptions);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ((options->options26 >> 3) & 15, c.beatsLeft) << c.position;
    EXPECT_EQ(Last(kSqLocate)->position, c.located) << c.position;
    EXPECT_EQ(Transport().startPosition, c.located);
    EXPECT_EQ(Commands().back(), kSqPlay);
    // Track setups only for a start at the song's beginning.
    EXPECT_EQ(Count(kSqTrackSetupBegin), c.located == 0 ? 1 : 0);
  }
}

TEST_F(TransportTest, ReadyCheckRefusesWithoutADriverOrWithDevicesInUse) {
  TheSettings().interfaceType = kInterfaceNone;
  for (int code : {kCodePlay, kCodeRecord, kCodeStep, kCodeStepPlay, kCodeStepRecord}) {
    EXPECT_EQ(TransportCommand(code), 1) << code;
  }
  EXPECT_EQ(errors_, std::vector<int>(5, kErrNoDriver));
  EXPECT_TRUE(sent_.empty());
  // A driver chosen but no engine running (start-up ended before it): no silent "playing".
  TheSettings().interfaceType = kInterfaceMultimedia;
  TheTransportHooks().engineAvailable = [] { return false; };
  EXPECT_EQ(TransportCommand(kCodePlay), 1);
  EXPECT_FALSE(Transport().playing);
  EXPECT_EQ(errors_.back(), kErrNoDriver);
  TheTransportHooks().engineAvailable = nullptr;

  // Released devices: Play re-acquires them first, or shows "already in use".
  TheSettings().interfaceType = kInterfaceMultimedia;
  errors_.clear();
  ASSERT_EQ(SetMidiDevicesActive(false), 0);
  EXPECT_EQ(Commands().back(), kSqReleaseDevices);
  EXPECT_TRUE(Transport().devicesReleased);
  reacquireResult_ = kSqErrDeviceInUse;
  sent_.clear();
  EXPECT_EQ(TransportCommand(kCodePlay), 1);
  EXPECT_EQ(errors_, std::vector<int>{kErrDeviceInUse});
  EXPECT_FALSE(Transport().playing);
  EXPECT_TRUE(sent_.empty());
  reacquireResult_ = kSqErrNoInputDevice;  // outputs alone are enough to play
  EXPECT_EQ(TransportCommand(kCodePlay), 0);
  EXPECT_FALSE(Transport().devicesReleased);
  EXPECT_TRUE(Transport().playing);
  EXPECT_GE(Count(kSqTrackSetupBegin), 1) << "re-acquiring re-sends the track setups";
  // Deactivating while playing stops first; a second release changes nothing.
  ASSERT_EQ(SetMidiDevicesActive(false), 0);
  EXPECT_FALSE(Transport().playing);
  const size_t n = sent_.size();
  SetMidiDevicesActive(false);
  EXPECT_EQ(sent_.size(), n);
}

TEST_F(TransportTest, HoldsEndOnTheRightEvents) {
  // Rewind at 0 ends at once: no repeat is waited for, the engine is located at 0.
  EXPECT_EQ(TransportCommand(kCodeRewind), 0);
  EXPECT_EQ(ticks_, 0);
  EXPECT_EQ(Last(kSqLocate)->position, 0);
  EXPECT_EQ(Transport().buttons[kButtonRewind], kUp);

  // A Rewind hold moves one beat at once and one per repeat; Play inside it only ends it.
  Transport().position = 384 * 2;
  sent_.clear();
  onTick_ = [](int tick) {
    if (tick == 3) TransportCommand(kCodePlay);
    return true;
  };
  TransportCommand(kCodeRewind);
  EXPECT_EQ(firstTicks_, 1);
  EXPECT_EQ(Transport().position, 384 * 2 - 3 * 96);
  EXPECT_FALSE(Transport().rewinding);
  EXPECT_FALSE(Transport().playing);
  EXPECT_EQ(Count(kSqPlay), 0);
  EXPECT_EQ(Last(kSqLocate)->position, 384 * 2 - 3 * 96);
  EXPECT_EQ(viewsAt_.back(), 384 * 2 - 3 * 96);

  // Right click: Rewind to start, also the start position.
  Transport().startPosition = 500;
  TransportCommand(kCodeRewind, true);
  EXPECT_EQ(Transport().position, 0);
  EXPECT_EQ(Transport().startPosition, 0);

  // FF while idle stops two bars before the song's end, then steps back one beat.
  ticks_ = 0;
  onTick_ = [](int) { return true; };
  TransportCommand(kCodeFastForward);
  const int32_t limit = TestBars().BarStart(6);
  EXPECT_EQ(Transport().position, limit - 96);
  EXPECT_FALSE(Transport().fastForwarding);
}

TEST_F(TransportTest, FastForwardWhilePlayingDoublesTheTempoAndRestoresItExactly) {
  struct Case {
    uint16_t percent, doubled;
  } cases[] = {{100, 200}, {73, 146}, {600, 1000}};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(SetTempoPercent(0, c.percent), 0);
    ASSERT_EQ(TransportCommand(kCodePlay), 0);
    uint16_t during = 0;
    onTick_ = [&](int tick) {
      during = Transport().tempoPercent;
      return tick < 5;
    };
    TransportCommand(kCodeFastForward);
    EXPECT_EQ(during, c.doubled);
    EXPECT_EQ(Transport().tempoPercent, c.percent);
    EXPECT_EQ(Last(kSqTempoScale)->tempoPercent, c.percent);
    EXPECT_TRUE(Transport().playing);
  }
  // Keyboard + and - move it by one, within 1..1000.
  SetTempoPercent(0, 1);
  TransportCharacter('-');
  EXPECT_EQ(Transport().tempoPercent, 1);
  TransportCharacter('+');
  TransportCharacter('+');
  EXPECT_EQ(Transport().tempoPercent, 3);
}

// The wave library goes with the engine: armed at the located start before the engine
// starts, sounding after it started (or stopped when it refused), paused with it, started
// again from the engine's position when the tempo percent changes while playing.
TEST_F(TransportTest, WaveHooksFollowTheEngine) {
  std::vector<std::string> waves;
  auto commandsSoFar = [this] { return sent_.size(); };
  TransportHooks& h = TheTransportHooks();
  size_t armedAfter = 0;
  h.prepareWave = [&](int32_t at, bool record) {
    armedAfter = commandsSoFar();
    waves.push_back((record ? "record " : "play ") + std::to_string(at));
  };
  h.startWave = [&](bool started) { waves.push_back(started ? "start" : "refused"); };
  h.pauseWave = [&](bool paused) { waves.push_back(paused ? "pause" : "resume"); };
  h.relocateWave = [&](int32_t at) { waves.push_back("relocate " + std::to_string(at)); };
  h.stopWave = [&] { waves.push_back("stop"); };
  Transport().position = 96 * 2 + 40;
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  // Armed once the engine is located, before its play command.
  EXPECT_EQ(sent_[armedAfter].command, kSqPlay);
  EngineAt(500);
  SetTempoPercent(0, 150);
  SetTempoPercent(0, 150);  // no change: nothing to do
  TransportCommand(kCodePause);
  SetTempoPercent(0, 120);  // paused: the audio waits with the engine
  TransportCommand(kCodePause);
  TransportCommand(kCodeStop);
  fail_[kSqPlay] = -1;
  TransportCommand(kCodePlay);
  EXPECT_EQ(waves, (std::vector<std::string>{"play 192", "start", "relocate 500", "pause",
                                             "resume", "stop", "play 192", "refused"}));
}

// Waves that sound past the song's last event play out: the song's end stops only when the
// wave library reports its playback ended (or the user stops).
TEST_F(TransportTest, SongEndWaitsForSoundingWaves) {
  bool sounding = true;
  TheTransportHooks().wavesSounding = [&] { return sounding; };
  for (bool userStops : {false, true}) {
    ASSERT_EQ(TransportCommand(kCodePlay), 0);
    const int stops = Count(kSqStop);
    SongEnded();
    EXPECT_TRUE(Transport().playing);
    EXPECT_EQ(Count(kSqStop), stops);
    if (userStops) {
      TransportCommand(kCodeStop);
      WavesFinished();  // late: nothing more happens
    } else {
      WavesFinished();
    }
    EXPECT_FALSE(Transport().playing);
    EXPECT_FALSE(Transport().waitingForWaves);
  }
  // Nothing sounding: the song's end stops at once.
  sounding = false;
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  SongEnded();
  EXPECT_FALSE(Transport().playing);
}

TEST_F(TransportTest, RefusalsLeaveTheStateAlone) {
  // Stop when idle only releases the Stop button.
  Transport().position = 700;
  TransportCommand(kCodeStop);
  EXPECT_EQ(Transport().position, 700);
  for (uint8_t b : Transport().buttons) EXPECT_EQ(b, kUp);
  EXPECT_TRUE(errors_.empty());

  // Record while playing does nothing; FF while recording does nothing.
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  sent_.clear();
  TransportCommand(kCodeRecord);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(Transport().recording);
  TransportCommand(kCodeStop);
  ASSERT_EQ(TransportCommand(kCodeRecord), 0);
  EXPECT_TRUE(Transport().recording);
  sent_.clear();
  TransportCommand(kCodeFastForward);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(ticks_, 0);

  // MIDI input disabled: Record and step record refused with -128.
  TransportCommand(kCodeStop);
  errors_.clear();
  shared_.inputDisabled = kSqInputDisabledMark;
  EXPECT_EQ(TransportCommand(kCodeRecord), 1);
  EXPECT_EQ(TransportCommand(kCodeStepRecord), 1);
  EXPECT_EQ(errors_, (std::vector<int>{kErrInputDisabled, kErrInputDisabled}));

  // A refused play start resets the buttons and shows the engine's error.
  shared_.inputDisabled = 0;
  errors_.clear();
  fail_[kSqPlay] = kSqErrCannotPlay;
  EXPECT_EQ(TransportCommand(kCodePlay), 0);
  EXPECT_FALSE(Transport().playing);
  EXPECT_EQ(Transport().buttons[kButtonPlay], kUp);
  EXPECT_EQ(errors_, std::vector<int>{kSqErrCannotPlay});
}

TEST_F(TransportTest, StopAndSongEndPlaceTheCounter) {
  struct Case {
    bool autoRewind;
    bool songEnd;
    int32_t enginePosition;
    int32_t expected;
  } cases[] = {
      {true, false, 384 * 3, 384 + 96},              // back to where Play began
      {false, false, 384 * 3 + 17, 384 * 3 + 17},    // where the engine stopped
      {false, true, 5000, 384 * 4 + 288 * 3 + 192},  // song end: the last bar's last beat
      {true, true, 5000, 384 + 96},
  };
  int followingStopped = 0;
  for (const Case& c : cases) {
    SetUp();
    TheSettings().autoRewind = c.autoRewind;
    followingStopped = 0;
    TheTransportHooks().stopFollowing = [&] { ++followingStopped; };
    Transport().position = 384 + 96;
    ASSERT_EQ(TransportCommand(kCodePlay), 0);
    EngineAt(c.enginePosition);
    if (c.songEnd)
      SongEnded();
    else
      TransportCommand(kCodeStop);
    EXPECT_FALSE(Transport().playing);
    EXPECT_EQ(Transport().position, c.expected) << c.autoRewind << c.songEnd;
    EXPECT_EQ(followingStopped, 1) << "the views stop following";
    EXPECT_EQ(+shared_.stopNoticePending, 0);
    for (uint8_t b : Transport().buttons) EXPECT_EQ(b, kUp);
  }
  // A song list goes on to its next song at a song's end.
  int next = 0;
  TheTransportHooks().songListPlaying = [] { return true; };
  TheTransportHooks().nextSong = [&] { ++next; };
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  SongEnded();
  EXPECT_EQ(next, 1);
  // The user's Stop (button or Esc) ends the list; the song's own end does not.
  int listStops = 0;
  TheTransportHooks().stopSongList = [&] { ++listStops; };
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  SongEnded();
  EXPECT_EQ(listStops, 0);
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  TransportCommand(kCodeStop);
  EXPECT_EQ(listStops, 1);
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  TransportCharacter(27);
  EXPECT_EQ(listStops, 2);
}

TEST_F(TransportTest, PauseStepAndEscape) {
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  TransportCommand(kCodePause);
  EXPECT_TRUE(Transport().paused);
  EXPECT_EQ(Transport().buttons[kButtonPause], kDown);
  TransportCharacter(27);  // Esc: stops, and leaves pause
  EXPECT_FALSE(Transport().playing);
  EXPECT_FALSE(Transport().paused);
  EXPECT_EQ(Count(kSqPause), 2);

  // Step mode: Play becomes step play; Stop leaves step mode.
  TransportCommand(kCodeStep);
  EXPECT_TRUE(Transport().stepMode);
  EXPECT_EQ(Transport().buttons[kButtonPlay], kStepUp);
  sent_.clear();
  TransportCommand(kCodePlay);
  EXPECT_EQ(Commands(), (std::vector<uint16_t>{kSqLocate, kSqStepPlay}));
  TransportCommand(kCodePlay);
  EXPECT_EQ(Commands().back(), kSqStepPlay);
  EXPECT_EQ(Count(kSqLocate), 1) << "locate only before the first step after a move";
  TransportCommand(kCodeStep);
  EXPECT_FALSE(Transport().stepMode);
  EXPECT_EQ(Transport().buttons[kButtonPlay], kUp);

  // Space plays when idle and stops while playing.
  TransportCharacter(' ');
  EXPECT_TRUE(Transport().playing);
  TransportCharacter(' ');
  EXPECT_FALSE(Transport().playing);
}

TEST_F(TransportTest, NoticesReachTheirTargets) {
  // Played notes go to the views the options name, and the read index catches up.
  std::vector<std::pair<uint16_t, int>> score, list;
  TheTransportHooks().followScore = [&](uint16_t m, int o) { score.push_back({m, o}); };
  TheTransportHooks().followList = [&](uint16_t m, int o) { list.push_back({m, o}); };
  TheSettings().followNotes = true;
  TheSettings().followEvents = false;
  shared_.playedRead = kPlayedNoteEntries - 1;  // the entries wrap
  played_.entries[kPlayedNoteEntries - 1] = (7u << 16) | 1;
  played_.entries[0] = (7u << 16) | 0xFFFF;  // the note-off of ordinal 1
  shared_.playedWrite = 1;
  shared_.playedPosted = 1;
  TransportNotice(kSqNoticePlayedNotes, 0, 0);
  EXPECT_EQ(score, (std::vector<std::pair<uint16_t, int>>{{7, 1}, {7, -1}}));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(+shared_.playedRead, 1);
  EXPECT_EQ(shared_.playedPosted, 0);

  // Tempo, program change, lamps.
  shared_.currentTempo = 96;
  shared_.tempoPosted = 1;
  TransportNotice(kSqNoticeTempo, 0, 0);
  EXPECT_EQ(Transport().displayTempo, 96);
  EXPECT_EQ(shared_.tempoPosted, 0);
  TransportNotice(kSqNoticeProgramChange, 3 | 41 << 8, 0);
  const SequencerRequest* pc = Last(kSqSendMessage);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->message[0], 0xC3);
  EXPECT_EQ(pc->message[1], 41);
  EXPECT_EQ(pc->message[2], 0xFF);
  std::vector<bool> lamps;
  TheTransportHooks().lamp = [&](bool input) { lamps.push_back(input); };
  shared_.outputPosted = 1;
  TransportNotice(kSqNoticeOutputActivity, 0, 0);
  TransportNotice(kSqNoticeInputActivity, 0, 0);
  EXPECT_EQ(lamps, (std::vector<bool>{false, true}));
  EXPECT_EQ(shared_.outputPosted, 0);

  // Loop restart plays again from where the last Play began.
  Transport().position = 384;
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  Transport().position = 3000;
  sent_.clear();
  TransportNotice(kSqNoticeLoopRestart, 3000, 0);
  EXPECT_TRUE(Transport().playing);
  EXPECT_EQ(Last(kSqLocate)->position, 384);
  EXPECT_EQ(Commands().back(), kSqPlay);
}

TEST_F(TransportTest, QuickMidiResetClearsThenResetsAndReportsEitherFailure) {
  EXPECT_EQ(ResetMidiOutputs(), 0);
  EXPECT_EQ(Commands(), (std::vector<uint16_t>{kSqClearSongState, kSqResetOutputs}));
  fail_[kSqClearSongState] = kSqErrNotInitialized;
  sent_.clear();
  EXPECT_EQ(ResetMidiOutputs(), 1);
  EXPECT_EQ(Commands(), (std::vector<uint16_t>{kSqClearSongState, kSqResetOutputs}))
      << "the reset is sent even when the clear failed";
  EXPECT_EQ(errors_, std::vector<int>{kSqErrNotInitialized});
}

TEST_F(TransportTest, MetronomeAndLeadInOptions) {
  Settings& s = TheSettings();
  s.metronomeEnabled = true;
  s.metronomePlay = true;
  s.leadInEnabled = true;
  s.leadInMeasures = 2;
  SyncTransportFromSettings();
  EXPECT_EQ(Transport().leadInMeasures, 2);
  EXPECT_EQ(shared_.clickChannel, s.metronomeChannel);
  EXPECT_EQ(shared_.accentPitch, s.pitchAccent);

  // Metronome off with a stored lead-in count: lead-in off too, byte 27 = 0.
  ToggleMetronome();
  EXPECT_FALSE(s.metronomeEnabled);
  EXPECT_FALSE(s.leadInEnabled);
  const SequencerRequest* o = Last(kSqOptions);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->leadInMeasures, 0);
  EXPECT_EQ(o->options26 & (kOpt26MetronomeOn | kOpt26ClickWhilePlaying), 0);

  // Lead-in on with a stored count switches the metronome on again.
  ToggleLeadIn();
  EXPECT_TRUE(s.metronomeEnabled);
  EXPECT_EQ(Last(kSqOptions)->leadInMeasures, 2);
  EXPECT_NE(Last(kSqOptions)->options26 & kOpt26MetronomeOn, 0);

  // Lead-in on with no stored count: the count becomes 1.
  ToggleLeadIn();
  s.leadInMeasures = 0;
  ToggleLeadIn();
  EXPECT_EQ(s.leadInMeasures, 1);
  EXPECT_EQ(Last(kSqOptions)->leadInMeasures, 1);
  // Play hands the options over before it starts.
  ASSERT_EQ(TransportCommand(kCodePlay), 0);
  EXPECT_EQ(Last(kSqOptions)->leadInMeasures, 1);
}

class LoopTest : public FeedTest {};

TEST_F(LoopTest, AnEndlessLoopFillsTheSongWithLoopMeasuresThatPlayItsNotes) {
  MakeSong(10, 2);
  // Track 1 loops bars 1..4 (index 0..3): one note per bar, pitch 60 + bar.
  for (int bar = 0; bar < 4; ++bar) Note(1, bar, 0, 96, 60 + bar);
  VoiceBlock* v = Voice(1);
  v->loopByte = 0;
  v->loopField = kEndlessRepeat;
  v->field39 = 3;
  // Bar 9 (index 8) already is a loop measure of bar 2: it stays.
  const uint16_t kept = Measure(1, 8);
  {
    MeasureHeader* m = BLK_As<MeasureHeader>(kept);
    m->kind = kKindLoopMeasure;
    uint16_t t = Measure(1, 1);
    std::memcpy(reinterpret_cast<uint8_t*>(m) + 24, &t, 2);
    m->eventCount = 0;
    m->bytesUsed = kMeasureHeaderSize;
  }
  ASSERT_TRUE(SongHasEndlessLoop());
  ASSERT_EQ(PrepareLoops(), 0);
  const int expectTemplate[10] = {-1, -1, -1, -1, 0, 1, 2, 3, 1, 1};
  for (int bar = 4; bar < 10; ++bar) {
    const MeasureHeader* m = BLK_As<MeasureHeader>(Measure(1, bar));
    ASSERT_EQ(m->kind, kKindLoopMeasure) << bar;
    EXPECT_EQ(LoopTemplateId(m), Measure(1, expectTemplate[bar])) << bar;
  }
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(0, 6))->kind, kKindMeasure) << "other tracks stay";
  EXPECT_EQ(PrepareLoops(), 0) << "a second preparation changes nothing";

  // Through the feed: the loop sounds in every bar of the song, in order.
  std::vector<int> pitches;
  for (int32_t t = 0; t >= 0;) {
    Reply r = Request(kDataElevenMeasures, t);
    for (const FeedRecord& rec : Channel(r))
      if ((rec.status & 0xF0) == 0x90 && rec.track == 1) pitches.push_back(rec.data[0]);
    if (r.result < 0 || r.result <= t) break;
    t = r.result;
  }
  EXPECT_EQ(pitches, (std::vector<int>{60, 61, 62, 63, 60, 61, 62, 63, 61, 61}));
}

TEST_F(LoopTest, TrackSetupsCarryEveryTracksSettingsAndItsEndlessLoop) {
  MakeSong(2, 3);
  VoiceBlock* a = Voice(0);
  a->channel = 3;
  a->program = 40;
  a->port = 1;
  a->volume = 90;
  a->pan = 20;
  a->reverb = 50;
  a->bank = (2 << 7) | 5;  // MSB 2, LSB 5
  VoiceBlock* b = Voice(1);
  b->loopByte = 0;
  b->loopField = kEndlessRepeat;
  b->playState = kPlayStateMuted;
  std::vector<SequencerRequest> sent;
  ASSERT_EQ(SendTrackSetups([&](const SequencerRequest& r) {
              sent.push_back(r);
              return 0;
            }),
            0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].command, kSqTrackSetupBegin);
  EXPECT_EQ(sent[0].setupTrackCount, 3);
  std::vector<SequencerRequest> setups, messages;
  for (const SequencerRequest& r : sent) {
    if (r.command == kSqTrackSetup) setups.push_back(r);
    if (r.command == kSqSendMessage) messages.push_back(r);
  }
  ASSERT_EQ(setups.size(), 3u);
  EXPECT_EQ(setups[0].trackChannel, 3);
  EXPECT_EQ(setups[0].trackProgram, 40);
  EXPECT_EQ(setups[0].trackPort, 1);
  EXPECT_EQ(setups[0].trackVolume, 90);
  EXPECT_EQ(setups[0].setupFlags, 0);
  EXPECT_EQ(setups[1].setupTrack, 1);
  EXPECT_EQ(setups[1].setupFlags, kSetupFlagEndlessLoop);
  EXPECT_EQ(setups[1].setupPlayState, kPlayStateMuted);
  EXPECT_EQ(setups[1].trackChannel, kSqUnsetU8);
  // Track 0's controllers on its channel and port: bank MSB, LSB, pan, reverb; none for the
  // tracks without a channel.
  std::vector<std::vector<int>> want = {
      {0xB2, 0, 2}, {0xB2, 32, 5}, {0xB2, 10, 20}, {0xB2, 91, 50}};
  std::vector<std::vector<int>> got;
  for (const SequencerRequest& r : messages) {
    EXPECT_EQ(r.trackForMessage, 0);
    got.push_back({r.message[0], r.message[1], r.message[2]});
  }
  EXPECT_EQ(got, want);
}

TEST(SongBarsTest, CounterOfPositions) {
  const SongBars bars = TestBars();
  struct Case {
    int32_t position;
    int measure, beat;
  } cases[] = {{0, 0, 0},       {95, 0, 0},
               {96, 0, 1},      {384, 1, 0},
               {384 * 4, 4, 0}, {384 * 4 + 288 + 200, 5, 2},
               {-50, 0, 0},     {100000, 7 + (100000 - 2400) / 288, (100000 - 2400) % 288 / 96}};
  for (const Case& c : cases) {
    const CounterValue v = bars.Counter(c.position);
    EXPECT_EQ(v.measure, c.measure) << c.position;
    EXPECT_EQ(v.beat, c.beat) << c.position;
  }
  EXPECT_EQ(bars.SongEnd(), 384 * 4 + 288 * 4);
}

}  // namespace
}  // namespace nv
