// The recorder: records pushed through DM_MidiRecordEvent land as events of the song.
#include "sequencer/recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/platform.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "sequencer/punch_fields.h"
#include "sequencer/record_ring.h"
#include "sequencer/transport.h"
#include "shell/fake_dialog.h"
#include "shell/settings.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

struct Note {
  int bar, time, duration, pitch, channel, velocity;
  bool operator==(const Note& o) const {
    return bar == o.bar && time == o.time && duration == o.duration && pitch == o.pitch &&
           channel == o.channel && velocity == o.velocity;
  }
};
std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << "{bar " << n.bar << " t" << n.time << " d" << n.duration << " p" << n.pitch << " ch"
            << n.channel << " v" << n.velocity << "}";
}

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    ResetSettings();
    ResetTransport();
    ResetRecorder();
    TC_InitHeap();
    InstallTranscriptionHooks();
    ring = std::make_unique<RecordRing>();
    shared = std::make_unique<SequencerSharedState>();
    std::memset(ring.get(), 0, sizeof(RecordRing));
    std::memset(shared.get(), 0, sizeof(SequencerSharedState));
    SetRecordRing(ring.get(), shared.get());
    ASSERT_EQ(NewSong(2), 0);  // two bars of 4/4, one empty track
  }
  void TearDown() override {
    SetWaveTrackCount(0);
    FreeSysexBuffers();
    ResetRecordRing();
    ResetRecorder();
    ResetTransport();
    SetEventHooks(EventHooks{});
    SetCloseSongHook(nullptr);
    ResetTranscription();
    ResetSettings();
    ResetSongGlobals();
  }

  void Start() {
    ASSERT_EQ(PrepareRecorder(false), 0);
    Transport().recording = true;
  }
  // One record as the engine writes it; `length` 5 leaves data 2 out.
  void Push(uint8_t status, int32_t tick, uint8_t d1, uint8_t d2 = 0, int length = 0) {
    uint8_t rec[8] = {status,
                      static_cast<uint8_t>(tick >> 14 & 127),
                      static_cast<uint8_t>(tick >> 7 & 127),
                      static_cast<uint8_t>(tick & 127),
                      d1,
                      d2,
                      0,
                      0};
    DM_MidiRecordEvent(static_cast<uint16_t>(length ? length : RecordLength(status)), rec);
  }
  void Drain() { ASSERT_EQ(DrainRecordRing(), 0); }
  uint16_t Index(int offset) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<uint8_t*>(shared.get()) + offset, 2);
    return v;
  }

  // Sounding notes of a track (tie pieces left out), bar by bar.
  static std::vector<Note> NotesOf(int track) {
    std::vector<Note> out;
    for (int bar = 0; bar < static_cast<int>(Voices().barCount); ++bar) {
      uint16_t id = 0;
      if (!MeasureByVoiceBar(track, bar, &id)) continue;
      for (uint16_t off = kFirstEventOffset; off; off = NextEventOffset(id, off)) {
        const auto* n = reinterpret_cast<const NoteEvent*>(BLK_Ptr(id) + off);
        if (n->h.type != kEvNote || NoteHasAttr(n, kAttrTiedIn)) continue;
        out.push_back({bar, n->h.time, n->duration, n->pitch, n->channel, n->velocity});
      }
    }
    return out;
  }
  // Records of one type in a track: {bar, time, channel, data1, data2}.
  static std::vector<std::vector<int>> EventsOf(int track, int type) {
    std::vector<std::vector<int>> out;
    for (int bar = 0; bar < static_cast<int>(Voices().barCount); ++bar) {
      uint16_t id = 0;
      if (!MeasureByVoiceBar(track, bar, &id)) continue;
      for (uint16_t off = kFirstEventOffset; off; off = NextEventOffset(id, off)) {
        const auto* e = reinterpret_cast<const ChannelEvent*>(BLK_Ptr(id) + off);
        if (e->h.type != type) continue;
        out.push_back({bar, e->h.time, e->channel, e->data1,
                       e->h.cb >= 13 ? static_cast<int>(e->data2) : -1});
      }
    }
    return out;
  }

  ScopedFakePlatform platform;
  std::unique_ptr<RecordRing> ring;
  std::unique_ptr<SequencerSharedState> shared;
};

TEST_F(Recorder, NotesLandInTheEmptyCurrentTrackAndHeldNotesTieOverBarLines) {
  Start();
  EXPECT_EQ(VoiceCount(), 1) << "the empty current track takes the recording";
  Push(0x90, 10, 60, 100);
  Push(0x91, 20, 64, 90);   // channel 2
  Push(0x80, 106, 60, 40);  // off velocity 40
  Push(0x91, 300, 64, 0);   // velocity 0 ends the note like a note-off
  Push(0x90, 350, 67, 80);  // held over the bar line (384) ...
  Push(0x80, 900, 67, 0);   // ... and past the song's end (768): a bar is added
  Push(0x80, 901, 72, 0);   // nothing holds 72: dropped
  Drain();
  ASSERT_EQ(MergeRecording(), 0);
  EXPECT_EQ(NotesOf(0),
            (std::vector<Note>{
                {0, 10, 96, 60, 1, 100}, {0, 20, 280, 64, 2, 90}, {0, 350, 550, 67, 1, 80}}));
  const uint32_t bars = Voices().barCount;  // a packed field: copied before comparing
  EXPECT_EQ(bars, 3u);
  EXPECT_EQ(TheRecorderStats().droppedNoteOffs, 1u);
  // The held note sounds on in the bars after it as tie pieces; the last ends at 900.
  uint16_t bar2 = 0;
  MeasureByVoiceBar(0, 2, &bar2);
  const uint16_t piece = FindEvent(bar2, kFirstEventOffset, kEvNote, 67, 0);
  ASSERT_NE(piece, 0);
  const auto* p = reinterpret_cast<const NoteEvent*>(BLK_Ptr(bar2) + piece);
  EXPECT_TRUE(NoteHasAttr(p, kAttrTiedIn));
  EXPECT_EQ(p->duration, 900 - 768);
  EXPECT_NE(HeaderA().modified, 0u);
}

TEST_F(Recorder, EveryChannelMessageKindIsStored) {
  Start();
  Push(0xA2, 5, 61, 33);    // key aftertouch, channel 3
  Push(0xB0, 6, 7, 100);    // controller
  Push(0xC1, 7, 19);        // program change, 5 bytes
  Push(0xD0, 8, 70);        // channel aftertouch, 5 bytes
  Push(0xE0, 9, 5, 64);     // pitch bend 64 * 128 + 5
  Push(0xE0, 10, 9, 0, 5);  // pitch bend without data 2, another record behind it
  Push(0xB0, 11, 10, 20);
  Push(0xE3, 12, 3, 0, 5);  // without data 2, last in the ring
  Drain();
  EXPECT_EQ(EventsOf(0, kEvKeyAftertouch), (std::vector<std::vector<int>>{{0, 5, 3, 61, 33}}));
  EXPECT_EQ(EventsOf(0, kEvController),
            (std::vector<std::vector<int>>{{0, 6, 1, 7, 100}, {0, 11, 1, 10, 20}}));
  EXPECT_EQ(EventsOf(0, kEvProgram), (std::vector<std::vector<int>>{{0, 7, 2, 19, -1}}));
  EXPECT_EQ(EventsOf(0, kEvChanAftertouch), (std::vector<std::vector<int>>{{0, 8, 1, 70, -1}}));
  // Pitch bend keeps data 1 and data 2 (0 when the record had none).
  EXPECT_EQ(EventsOf(0, kEvPitchBend),
            (std::vector<std::vector<int>>{{0, 9, 1, 5, 64}, {0, 10, 1, 9, 0}, {0, 12, 4, 3, 0}}));
  EXPECT_EQ(Index(2), Index(4)) << "the drain read everything";
}

TEST_F(Recorder, AFullRingDropsTheRecordThatDoesNotFitAndTakesTheNextAfterADrain) {
  Start();
  for (int i = 0; i < 94; ++i) Push(0x90, 100 + i, 20 + i, 90);  // 564 bytes
  Push(0xC0, 200, 5);                                            // 569: 3 left
  Push(0x90, 201, 10, 90);                                       // 6 bytes: dropped
  EXPECT_EQ(Index(4), 569);
  Drain();
  EXPECT_EQ(TheRecorderStats().highWater, 569);
  // Room again; the first record runs into the slack behind the working size and wraps.
  Push(0x90, 202, 11, 90);
  EXPECT_EQ(Index(4), 0);
  Push(0x90, 203, 12, 90);
  Drain();
  ASSERT_EQ(MergeRecording(), 0);
  const std::vector<Note> notes = NotesOf(0);
  ASSERT_EQ(notes.size(), 96u);
  EXPECT_EQ(notes[94].pitch, 11);
  EXPECT_EQ(notes[95].pitch, 12);
  for (const Note& n : notes) EXPECT_NE(n.pitch, 10);
  EXPECT_EQ(EventsOf(0, kEvProgram).size(), 1u);
}

TEST_F(Recorder, SplitsSendInputToTracksByPitchAndChannel) {
  struct Case {
    bool byPitch, byChannel;
    int tracks;  // tracks after recording
    // Track each pitch landed in: 59 on channel 1, 60 on channel 1, 59 on channel 4.
    int track59ch1, track60ch1, track59ch4;
  };
  const Case cases[] = {
      {false, false, 1, 0, 0, 0},
      {true, false, 2, 1, 0, 1},  // below 60: the second row
      {false, true, 2, 0, 0, 1},  // by channel: a track per channel, made on demand
      {true, true, 3, 0, 1, 2},   // the first track made (row 1, channel 1) takes the empty one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.byPitch << " channel " << c.byChannel);
    TearDown();
    SetUp();
    TheSettings().splitByPitch = c.byPitch;
    TheSettings().splitByChannel = c.byChannel;
    Start();
    Push(0x90, 0, 59, 80);
    Push(0x90, 0, 60, 81);
    Push(0x93, 0, 59, 82);
    Push(0x80, 96, 59, 0);  // each note-off finds its note in the track it went to
    Push(0x80, 96, 60, 0);
    Push(0x83, 96, 59, 0);
    Drain();
    ASSERT_EQ(MergeRecording(), 0);
    ASSERT_EQ(VoiceCount(), c.tracks);
    auto where = [&](int pitch, int channel) {
      for (int t = 0; t < VoiceCount(); ++t)
        for (const Note& n : NotesOf(t))
          if (n.pitch == pitch && n.channel == channel) {
            EXPECT_EQ(n.duration, 96);
            return t;
          }
      return -1;
    };
    EXPECT_EQ(where(59, 1), c.track59ch1);
    EXPECT_EQ(where(60, 1), c.track60ch1);
    EXPECT_EQ(where(59, 4), c.track59ch4);
    if (c.byChannel) {
      EXPECT_EQ(VoiceByIndex(c.track59ch4, nullptr)->channel, 4);
    }
  }
}

TEST_F(Recorder, ASongWithNotesGetsANewTrackAndRecordedMeasuresGiveTheirRoomBack) {
  uint16_t m0 = 0;
  MeasureByVoiceBar(0, 0, &m0);
  NoteEvent n;
  MakeNote(&n, 72, 0, 0, 96, 90, 64);
  ASSERT_EQ(InsertEvent(m0, 0, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), 0);
  Start();
  ASSERT_EQ(VoiceCount(), 2);
  Push(0x90, 400, 60, 100);
  Drain();
  uint16_t id = 0;
  MeasureByVoiceBar(1, 1, &id);
  EXPECT_GE(BLK_Size(id), 10 * BlkRoundSize(kMeasureHeaderSize + 18)) << "grown ten times";
  Push(0x80, 500, 60, 0);
  Drain();
  ASSERT_EQ(MergeRecording(), 0);
  EXPECT_EQ(NotesOf(1), (std::vector<Note>{{1, 16, 100, 60, 1, 100}}));
  EXPECT_EQ(NotesOf(0).size(), 1u) << "the old track is untouched";
  const MeasureHeader* m = BLK_As<MeasureHeader>(id);
  EXPECT_LT(BLK_Size(id), m->bytesUsed + 6);
  EXPECT_EQ(m->flags & kMeasRetranscribe2, 0) << "notated at Stop";
}

// The song's wave tracks take no MIDI: with an empty wave track current, the recording goes
// into a new track; an empty MIDI track current behind them takes it.
TEST_F(Recorder, AnEmptyWaveTrackTakesNoRecording) {
  struct Case {
    int current, tracksAfter, destination;
  } cases[] = {{0, 4, 3}, {1, 4, 3}, {2, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    ASSERT_EQ(NewSong(2), 0);
    const uint16_t ruler = BLK_As<VoiceBlock>(HeaderB().voice)->rulerHeader;
    ASSERT_NE(AddVoice(ruler), 0);
    ASSERT_NE(AddVoice(ruler), 0);
    SetWaveTrackCount(2);
    SelectVoiceByIndex(c.current);
    Start();
    EXPECT_EQ(VoiceCount(), c.tracksAfter);
    Push(0x90, 10, 60, 100);
    Push(0x80, 106, 60, 0);
    Drain();
    ASSERT_EQ(MergeRecording(), 0);
    Transport().recording = false;
    SetWaveTrackCount(0);
    EXPECT_EQ(NotesOf(c.destination), (std::vector<Note>{{0, 10, 96, 60, 1, 100}}));
    for (int t = 0; t < 2; ++t) EXPECT_TRUE(NotesOf(t).empty()) << "wave track " << t;
  }
}

TEST_F(Recorder, PunchKeepsTheRangeAndEndsHeldNotesAtItsEnd) {
  ThePunchRange() = PunchRange{true, 400, 768};
  Start();
  Push(0x90, 100, 50, 90);  // before the range: dropped
  Push(0x80, 150, 50, 0);
  Push(0x90, 390, 60, 90);  // within the tolerance: kept
  Push(0x90, 500, 62, 90);
  Push(0x80, 600, 62, 0);
  Push(0x90, 700, 64, 90);  // still held when the range ends
  Push(0x80, 900, 64, 0);   // past the range: ends the punch, dropped itself
  Push(0x90, 950, 65, 90);
  Drain();
  ASSERT_EQ(MergeRecording(), 0);
  EXPECT_EQ(NotesOf(0),
            (std::vector<Note>{
                {1, 6, 378, 60, 1, 90}, {1, 116, 100, 62, 1, 90}, {1, 316, 68, 64, 1, 90}}));
  const uint32_t bars = Voices().barCount;
  EXPECT_EQ(bars, 2u) << "nothing past the range made bars";
}

TEST_F(Recorder, NotesHeldAtStopEndWhereRecordingStopped) {
  Start();
  Push(0x90, 10, 60, 100);
  Drain();
  const int32_t stop = 200;
  std::memcpy(reinterpret_cast<uint8_t*>(shared.get()) + 25, &stop, 4);
  Push(0x90, 20, 62, 100);  // still in the ring at Stop: the merge drains it first
  ASSERT_EQ(MergeRecording(), 0);
  EXPECT_EQ(NotesOf(0), (std::vector<Note>{{0, 10, 190, 60, 1, 100}, {0, 20, 180, 62, 1, 100}}));
}

TEST_F(Recorder, LargeSystemExclusiveSwitchesBuffersAndTheNextOneIsTaken) {
  TheSettings().filterSysEx = false;
  ASSERT_EQ(ReserveSysexBuffers(false), 0);
  Start();
  std::vector<uint8_t> msg(9000, 0x11);
  msg.front() = 0xF0;
  msg.back() = 0xF7;
  uint16_t block = 0;
  EXPECT_EQ(DM_MidiRecordSysexEvent(msg.data(), 9000, &block), 1);
  // The notices as the main window gets them: the message, then the switch it asks for.
  std::vector<FakeMachine::Notice> notices;
  notices.swap(platform.machine.notices);
  for (size_t i = 0; i < notices.size(); ++i) {
    RecorderNotice(notices[i].message, notices[i].wParam, notices[i].lParam);
    for (const auto& n : platform.machine.notices) notices.push_back(n);
    platform.machine.notices.clear();
  }
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{kSysexTooLarge}));  // string 65422
  EXPECT_TRUE(TheSettings().largeSysex);
  const uint16_t large = shared->largeSysex;
  EXPECT_EQ(large, 1);
  ASSERT_EQ(DM_MidiRecordSysexEvent(msg.data(), 9000, &block), 0);
  ASSERT_NE(block, 0);
  EXPECT_GE(BLK_Size(block), 58116);
  uint8_t rec[8] = {0xF0, 0, 0, 40, static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8),
                    0,    0};
  DM_MidiRecordEvent(8, rec);
  Drain();
  uint16_t m = 0;
  MeasureByVoiceBar(0, 0, &m);
  const uint16_t off = FindEvent(m, kFirstEventOffset, kEvSysex, -1, -1);
  ASSERT_NE(off, 0);
  const auto* e = reinterpret_cast<const SysexEvent*>(BLK_Ptr(m) + off);
  EXPECT_EQ(e->h.time, 40);
  ASSERT_EQ(e->dataBlock, block);
  const uint8_t* data = BLK_Ptr(block);
  EXPECT_EQ(data[0] | data[1] << 8, 9000);
  EXPECT_EQ(std::memcmp(data + 6, msg.data(), msg.size()), 0);
  // The refill notice gives the emptied slot a new block.
  RecorderNotice(kNoticeSysexRefill, 0, 0);
  uint16_t second = 0;
  EXPECT_EQ(DM_MidiRecordSysexEvent(msg.data(), 9000, &second), 0);
  uint16_t third = 0;
  EXPECT_EQ(DM_MidiRecordSysexEvent(msg.data(), 9000, &third), 0);
  EXPECT_NE(second, third);
}

TEST_F(Recorder, FilteredSystemExclusiveIsRefusedWithoutAMessage) {
  uint16_t block = 5;
  const uint8_t msg[3] = {0xF0, 0x7E, 0xF7};
  EXPECT_EQ(DM_MidiRecordSysexEvent(msg, 3, &block), 1);
  EXPECT_EQ(block, 0);
  EXPECT_TRUE(platform.machine.notices.empty());
}

TEST_F(Recorder, LowMemoryAfterADrainStopsWithTheOutOfMemoryMessage) {
  Start();
  Push(0x90, 10, 60, 100);
  platform.machine.memory = kRecordingMemoryFloor - 1;
  Drain();
  ASSERT_FALSE(platform.messages.entries.empty());
  EXPECT_EQ(platform.messages.entries.back().kind, RecordingMessages::Entry::OutOfMemory);
}

std::vector<RecordedEvent> g_stepEvents;
void TakeStep(const RecordedEvent& e) {
  g_stepEvents.push_back(e);
}

TEST_F(Recorder, StepRecordingHandsTheRingToStepEntryAndTouchesNoTrack) {
  g_stepEvents.clear();
  SetStepRecordInput(TakeStep);
  ASSERT_EQ(PrepareRecorder(true), 0);
  Transport().stepRecording = true;
  Push(0x90, 192, 64, 99);
  Push(0xE0, 192, 1, 0, 5);
  Push(0x80, 192, 64, 0);
  Drain();
  ASSERT_EQ(g_stepEvents.size(), 3u);
  EXPECT_EQ(g_stepEvents[0].status, 0x90);
  EXPECT_EQ(g_stepEvents[0].tick, 192);
  EXPECT_EQ(g_stepEvents[0].data1, 64);
  EXPECT_EQ(g_stepEvents[0].data2, 99);
  EXPECT_EQ(g_stepEvents[1].status, 0xE0);
  EXPECT_EQ(g_stepEvents[2].status, 0x80);
  EXPECT_EQ(Index(2), Index(4));
  EXPECT_TRUE(NotesOf(0).empty());
  const uint8_t posted = shared->recordPosted;
  EXPECT_EQ(posted, 0) << "the next record posts again";
}

// The main thread taking 0x402 the moment it is posted, before the engine's call returns:
// the order of posting and flagging must still let every later record post.
class DrainingMachine : public FakeMachine {
 public:
  explicit DrainingMachine(FakeMachine* usual) : usual_(usual) { SetMachineHooks(this); }
  ~DrainingMachine() override { SetMachineHooks(usual_); }
  void PostNotice(uint32_t m, uintptr_t w, intptr_t l) override {
    FakeMachine::PostNotice(m, w, l);
    if (m == kSqNoticeRecordData) DrainRecordRing();
  }

 private:
  FakeMachine* usual_;
};

// C, the chord E+G, then D: each record reaches the main thread through its own notice only.
TEST_F(Recorder, EveryRecordIsDrainedWhenTheNoticeIsTakenAtOnce) {
  DrainingMachine machine(&platform.machine);
  const int keys[][3] = {{0x90, 60, 90}, {0x80, 60, 40}, {0x90, 64, 80}, {0x90, 67, 70},
                         {0x80, 64, 0},  {0x80, 67, 0},  {0x90, 62, 99}, {0x80, 62, 0}};
  for (const bool step : {true, false}) {
    SCOPED_TRACE(step ? "step recording" : "recording");
    g_stepEvents.clear();
    SetStepRecordInput(TakeStep);
    ASSERT_EQ(PrepareRecorder(step), 0);
    Transport().stepRecording = step;
    Transport().recording = !step;
    int tick = 10;
    for (const auto& k : keys)
      Push(static_cast<uint8_t>(k[0]), tick += 24, static_cast<uint8_t>(k[1]),
           static_cast<uint8_t>(k[2]));
    EXPECT_EQ(Index(2), Index(4)) << "nothing left waiting in the ring";
    if (step) {
      EXPECT_EQ(g_stepEvents.size(), std::size(keys));
    }
    const uint8_t posted = shared->recordPosted;
    EXPECT_EQ(posted, 0);
  }
  ASSERT_EQ(MergeRecording(), 0);
  EXPECT_EQ(NotesOf(VoiceCount() - 1).size(), 4u) << "C, E, G and D recorded";
}

// A notice taken while step entry works (a nested message loop) finds the drain busy; the
// drain then clears the flag again, so the next key still posts.
std::vector<RecordedEvent> g_nestedEvents;
void TakeStepAndReceiveMore(const RecordedEvent& e) {
  g_nestedEvents.push_back(e);
  if (g_nestedEvents.size() == 1) {
    uint8_t off[6] = {0x80, 0, 1, 64, 60, 0};
    DM_MidiRecordEvent(6, off);
  }
}

TEST_F(Recorder, ANoticeTakenWhileStepEntryWorksLeavesTheNextKeyPosting) {
  DrainingMachine machine(&platform.machine);
  g_nestedEvents.clear();
  SetStepRecordInput(TakeStepAndReceiveMore);
  ASSERT_EQ(PrepareRecorder(true), 0);
  Transport().stepRecording = true;
  Push(0x90, 192, 60, 99);
  ASSERT_EQ(g_nestedEvents.size(), 2u);
  Push(0x90, 192, 62, 99);
  EXPECT_EQ(g_nestedEvents.size(), 3u) << "the key after the nested notice is drained";
}

TEST_F(Recorder, ARecordOfNoKnownKindEmptiesTheRingInsteadOfStalling) {
  Start();
  Push(0x90, 10, 60, 100);
  uint8_t junk[6] = {0x12, 0, 0, 0, 0, 0};
  DM_MidiRecordEvent(6, junk);
  Drain();
  EXPECT_EQ(Index(2), Index(4));
  EXPECT_EQ(NotesOf(0).size(), 1u);
}

TEST_F(Recorder, PunchDialogFieldsGiveTheRangeOfWholeMeasures) {
  const SongBars bars({{0, 4}, {384, 3}, {672, 4}});  // 4/4, 3/4, 4/4; later bars in 4/4
  struct Case {
    const char *in, *out;
    bool accepted;
    int32_t fromTick, toTick;
    int errorCode, errorControl;
  };
  const Case cases[] = {
      {"2", "3", true, 384, 672, 0, 0},
      {" 1 ", "6", true, 0, 672 + 3 * 384, 0, 0},  // past the song's end: its last meter
      {"3", "3", false, 0, 0, kErrMeasureRange, kPunchOutControl},
      {"0", "3", false, 0, 0, kErrMeasureRange, kPunchInControl},
      {"2x", "3", false, 0, 0, kErrInvalidParameter, kPunchInControl},
      {"1", "", false, 0, 0, kErrInvalidParameter, kPunchOutControl},
      {"1", "99999999", false, 0, 0, kErrInvalidParameter, kPunchOutControl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " .. " << c.out);
    platform.messages.Clear();
    FakeDialog d;
    d.checked[kPunchOnControl] = true;
    d.text[kPunchInControl] = c.in;
    d.text[kPunchOutControl] = c.out;
    PunchRange r;
    EXPECT_EQ(PunchFromFields(d, bars, &r), c.accepted ? 1 : 0);
    if (c.accepted) {
      EXPECT_TRUE(r.on);
      EXPECT_EQ(r.in, c.fromTick);
      EXPECT_EQ(r.out, c.toTick);
      FakeDialog back;
      PunchToFields(back, r, bars);
      EXPECT_EQ(back.text[kPunchInControl], std::to_string(std::atoi(c.in)));
      EXPECT_EQ(back.text[kPunchOutControl], c.out);
    } else {
      EXPECT_EQ(platform.messages.Shown(), std::vector<int>{c.errorCode});
      EXPECT_EQ(d.focused, c.errorControl);
      EXPECT_FALSE(r.on) << "a refused range is not taken";
    }
  }
}

TEST_F(Recorder, AStopWhoseLastRecordsCannotBeStoredStillEndsTheTake) {
  Start();
  Push(0x90, 10, 60, 100);
  Drain();
  Push(0x90, 500, 62, 100);  // bar 1: its measure cannot be reached any more
  uint16_t bar0 = 0;
  MeasureByVoiceBar(0, 0, &bar0);
  BLK_As<MeasureHeader>(bar0)->next = 0;
  EXPECT_EQ(MergeRecording(), 0);
  EXPECT_EQ(platform.messages.Shown(), std::vector<int>{65507});
  EXPECT_EQ(NotesOf(0).size(), 1u) << "the note before is kept, ended at Stop";
}

TEST_F(Recorder, AHeldNoteKeepsItsPlaceWhileItsMeasureIsNotated) {
  Start();
  Push(0x90, 10, 60, 100);
  Push(0x90, 20, 64, 100);
  Push(0x80, 50, 64, 0);
  Drain();
  // The Score View paints (and so notates) the measure while the note is still held.
  ASSERT_EQ(TranscribeSingleMeasure(0, 0), 0);
  Push(0x80, 100, 60, 0);
  Drain();
  ASSERT_EQ(MergeRecording(), 0);
  EXPECT_EQ(NotesOf(0), (std::vector<Note>{{0, 10, 90, 60, 1, 100}, {0, 20, 30, 64, 1, 100}}));
}

TEST_F(Recorder, ARecordingRestartedByALoopClosesTheTakeAndRecordsIntoANewTrack) {
  Start();
  Push(0x90, 10, 60, 100);  // still held when the song loops
  Push(0x90, 50, 62, 90);
  Push(0x80, 60, 62, 0);
  Drain();
  ASSERT_EQ(PrepareRecorder(false), 0);
  EXPECT_EQ(NotesOf(0), (std::vector<Note>{{0, 10, 50, 60, 1, 100}, {0, 50, 10, 62, 1, 90}}));
  EXPECT_EQ(VoiceCount(), 2);
  Push(0x90, 20, 64, 80);
  Push(0x80, 30, 64, 0);
  Drain();
  ASSERT_EQ(MergeRecording(), 0);
  EXPECT_EQ(NotesOf(1), (std::vector<Note>{{0, 20, 10, 64, 1, 80}}));
}

}  // namespace
}  // namespace nv
